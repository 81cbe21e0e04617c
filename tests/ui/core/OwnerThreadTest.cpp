// User-interface-only areas name a stray thread in the sanitizer builds.
#include "res/OwnerThread.h"

#include <gtest/gtest.h>

#include <thread>

namespace postern::testing {
namespace {

TEST(OwnerThread, AnotherThreadIsReportedInTheCheckedBuilds) {
    if (!OwnerThreadChecks)
        GTEST_SKIP() << "the checks are on in the sanitizer builds";
    OwnerThread area;
    area.Check("test area");
    area.Check("test area");
    EXPECT_TRUE(area.IsOwnerOrUnset());
    bool otherIsOwner = true;
    std::thread([&] { otherIsOwner = area.IsOwnerOrUnset(); }).join();
    EXPECT_FALSE(otherIsOwner);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([&] { area.Check("test area"); }).join(), "test area used from thread");
}

} // namespace
} // namespace postern::testing
