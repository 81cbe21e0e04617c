// The main of every test program that has none of its own: it sits in the helpers' static library,
// so the linker takes it only when nothing else defines main.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
