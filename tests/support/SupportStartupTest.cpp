/*
 * Tests the support start-up and shut-down path through a SupportResources object whose hook calls
 * are counted. StartSupport refuses any other interface version, and on success it initialises the
 * module context, opens a log unless it is disabled, and seeds the generator behind RandomBetween.
 * StopSupport writes its message, forgets the packages and drops the logger. The logger is global
 * state, so each test starts support before using GetLogger or RandomBetween and stops it at the
 * end.
 */
#include "support/SupportStartup.h"

#include "platform/os/Clock.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Module.h"
#include "support/Logger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>

namespace postern {
namespace {

class RecordingResources : public SupportResources {
public:
    void InitModuleContext(platform::ModuleHandle module) override {
        ++inits;
        lastModule = module;
    }
    void RemoveAllPackages() override { ++removals; }
    int inits = 0;
    int removals = 0;
    // Starts non-null, so the null expected after a start shows that InitModuleContext really
    // stored its argument.
    platform::ModuleHandle lastModule = reinterpret_cast<platform::ModuleHandle>(1);
};

TEST(StartSupport, RefusesAnotherInterfaceVersion) {
    RecordingResources resources;
    SupportConfig config{};
    config.logName = "never";
    // Both a lower and a much higher version are refused, before any resource hook runs or any log
    // opens.
    EXPECT_FALSE(StartSupport(InterfaceVersion - 1, nullptr, &config, resources));
    EXPECT_FALSE(StartSupport(InterfaceVersion + 0x100, nullptr, &config, resources));
    EXPECT_EQ(0, resources.inits) << "the module context stays empty";
    EXPECT_EQ(nullptr, GetLogger());
}

TEST(StartSupport, OpensTheLogAndStopClosesItAndForgetsPackages) {
    RecordingResources resources;
    // The process id in the name keeps parallel test runs from writing the same log file.
    std::string name = "supporttest_" + std::to_string(getpid());
    SupportConfig config{};
    // Nonzero on purpose: a successful start must reset it to 0.
    config.logOpened = 7;
    config.logName = name.c_str();
    ASSERT_TRUE(StartSupport(InterfaceVersion, nullptr, &config, resources, "starting"));
    EXPECT_EQ(1, resources.inits);
    EXPECT_EQ(nullptr, resources.lastModule);
    EXPECT_EQ(0u, config.logOpened);
    ASSERT_NE(nullptr, GetLogger());
    // Read before stopping, because no logger is left afterwards.
    std::string path = GetLogger()->CurrentPath();
    EXPECT_TRUE(StopSupport("stopping"));
    EXPECT_EQ(1, resources.removals);
    // A second stop still succeeds but must not call RemoveAllPackages again.
    EXPECT_TRUE(StopSupport());
    EXPECT_EQ(1, resources.removals) << "a second stop has nothing left to forget";
    EXPECT_EQ(nullptr, GetLogger());

    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile(path, text));
    // Removed before the checks, so a failing expectation does not leave the file behind.
    unlink(path.c_str());
    EXPECT_NE(std::string::npos, text.find("] starting\n"));
    EXPECT_NE(std::string::npos, text.find("2.5.771"));
    EXPECT_NE(std::string::npos, text.find("] stopping\n"));
}

TEST(StartSupport, WithTheLogDisabledNothingIsWritten) {
    RecordingResources resources;
    SupportConfig config{};
    config.logDisabled = 1;
    config.logName = "disabled";
    ASSERT_TRUE(StartSupport(InterfaceVersion, nullptr, &config, resources));
    EXPECT_EQ(nullptr, GetLogger());
    // With no logger this must simply do nothing.
    LogMessage(Trace, "nowhere");
    // The file a log named "disabled" would get beside the executable must not appear.
    EXPECT_FALSE(
        platform::FileExists(platform::DirectoryOf(platform::GetExecutablePath()) + "disabled_0.log"));
    EXPECT_TRUE(StopSupport());
}

// The generator is seeded with the millisecond tick count at start-up and steps as
// seed := seed * 214013 + 2531011, each value being low + (high - low) * (seed >> 16) / 65535. The
// first values must come from one seed between the tick counts read before and after the start.
TEST(RandomBetween, StaysInRangeAndFollowsTheSeed) {
    RecordingResources resources;
    SupportConfig config{};
    config.logDisabled = 1;
    // The two tick readings bracket the moment the seed is taken.
    const uint32_t before = platform::GetTickCount();
    ASSERT_TRUE(StartSupport(InterfaceVersion, nullptr, &config, resources));
    const uint32_t after = platform::GetTickCount();
    float first[4];
    for (float& value : first)
        value = RandomBetween(0, 10);
    bool matched = false;
    // Unsigned differences keep this right across a wrap of the 32-bit tick count: before
    // 0xFFFFFFFE and after 1 give after - before = 3, so the candidates are 0xFFFFFFFE,
    // 0xFFFFFFFF, 0 and 1.
    for (uint32_t candidate = before; !matched && candidate - before <= after - before; ++candidate) {
        uint32_t seed = candidate;
        matched = true;
        for (float value : first) {
            seed = seed * 214013u + 2531011u;
            // For example, seed >> 16 = 32767 gives 10 * 32767 / 65535 ≈ 4.99992; the tolerance
            // absorbs the float rounding of the returned value.
            matched = matched && std::abs(value - 10.0 * (seed >> 16) / 65535.0) < 1e-5;
        }
    }
    EXPECT_TRUE(matched) << "no seed in the ticks " << before << ".." << after << " gives " << first[0]
                         << ", " << first[1] << ", " << first[2] << ", " << first[3];

    // Equal bounds leave (high - low) = 0, so every draw is exactly the bound.
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(1.0f, RandomBetween(1, 1));
    float lowest = 10, highest = 0;
    // seed >> 16 spans 0..65535, so both ends are reachable; getting below 0.01 needs seed >> 16 <
    // 66, and 200000 draws make that near certain.
    for (int i = 0; i < 200000; ++i) {
        float value = RandomBetween(0, 10);
        ASSERT_GE(value, 0.0f);
        ASSERT_LE(value, 10.0f);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_LT(lowest, 0.01f);
    EXPECT_GT(highest, 9.99f);
    // Stopped so that the next test's start begins from nothing.
    StopSupport();
}

} // namespace
} // namespace postern
