// The helpers every test program relies on: its main clears the caller's settings, and randomised
// tests take their seed from one place.
#include "common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using testing_support::ClearPosternSettings;
using testing_support::TestSeed;

TEST(TestEnvironment, SettingsAreClearedAndTestControlsKept) {
    // The shared main has already run the clean-up; a setting made now shows what it removes.
    setenv("POSTERN_CIPHER_KEY", "odd", 1);
    setenv("POSTERN_SOME_FUTURE_SETTING", "odd", 1);
    setenv("POSTERN_TEST_MARKER", "kept", 1);
    setenv("POSTERNX", "kept", 1);
    ClearPosternSettings();
    EXPECT_EQ(nullptr, std::getenv("POSTERN_CIPHER_KEY"));
    EXPECT_EQ(nullptr, std::getenv("POSTERN_SOME_FUTURE_SETTING"));
    ASSERT_NE(nullptr, std::getenv("POSTERN_TEST_MARKER"));
    EXPECT_STREQ("kept", std::getenv("POSTERN_TEST_MARKER"));
    EXPECT_STREQ("kept", std::getenv("POSTERNX"));
    unsetenv("POSTERN_TEST_MARKER");
    unsetenv("POSTERNX");
}

TEST(TestEnvironment, TheSeedVariableReplaysARun) {
    const char* saved = std::getenv("POSTERN_TEST_SEED");
    std::string savedValue = saved ? saved : "";
    setenv("POSTERN_TEST_SEED", "18446744073709551615", 1);
    EXPECT_EQ(18446744073709551615ull, TestSeed());
    setenv("POSTERN_TEST_SEED", "42", 1);
    EXPECT_EQ(42u, TestSeed());
    if (saved)
        setenv("POSTERN_TEST_SEED", savedValue.c_str(), 1);
    else
        unsetenv("POSTERN_TEST_SEED");
}

} // namespace
