// The main of every test program: the caller's POSTERN_* settings are cleared and the code page is
// pinned before any test runs (see common/TestEnvironment.h).
#include "common/TestEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing_support::ClearPosternSettings();
    testing_support::PinCodePage();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
