/*
 * Keeps a test program's environment predictable. ClearPosternSettings strips the caller's
 * POSTERN_* settings but spares the test controls that IsTestControlVariable names. PinCodePage
 * sets the code page, overwriting any value. TestSeed hands each test a seed that can be replayed,
 * printed and recorded as a test property.
 */
#include "common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

namespace {

constexpr const char* Prefix = "POSTERN_";
constexpr const char* SeedVariable = "POSTERN_TEST_SEED";

} // namespace

bool IsTestControlVariable(const char* name) {
    // 13 is the length of "POSTERN_TEST_", so "POSTERN_TEST_SEED" matches while "POSTERN_TESTX"
    // does not.
    return std::strncmp(name, "POSTERN_TEST_", 13) == 0 || std::strcmp(name, "POSTERN_SHARED_TESTDATA") == 0;
}

void ClearPosternSettings() {
    // Collect first: unsetenv changes the array being walked.
    std::vector<std::string> names;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        // An entry without '=' counts as a name in full.
        std::string name =
            equals ? std::string(*entry, static_cast<size_t>(equals - *entry)) : std::string(*entry);
        if (name.compare(0, std::strlen(Prefix), Prefix) == 0 && !IsTestControlVariable(name.c_str()))
            names.push_back(name);
    }
    for (const std::string& name : names)
        unsetenv(name.c_str());
}

void PinCodePage() {
    setenv("POSTERN_CODEPAGE", PinnedCodePage, 1);
}

uint64_t TestSeed() {
    uint64_t seed = 0;
    if (const char* fixed = std::getenv(SeedVariable)) {
        char* end = nullptr;
        // Cleared first so that an out-of-range value is caught through the ERANGE it leaves.
        errno = 0;
        seed = std::strtoull(fixed, &end, 10);
        // An empty value, trailing characters or overflow only record a failure; the test goes on
        // with whatever strtoull returned.
        if (*fixed == '\0' || *end != '\0' || errno != 0)
            ADD_FAILURE() << SeedVariable << " must be a decimal number, not \"" << fixed << "\"";
    } else {
        std::random_device device;
        // Two draws make one 64-bit seed: one fills the high 32 bits, the other the low ones.
        seed = (static_cast<uint64_t>(device()) << 32) | device();
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "(no test)";
    std::printf("[   SEED   ] %s: %s=%llu\n", name.c_str(), SeedVariable,
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    // Outside a running test there is no test to attach the property to, and the printed name is
    // "(no test)".
    if (test)
        testing::Test::RecordProperty("seed", std::to_string(seed));
    return seed;
}

} // namespace testing_support
