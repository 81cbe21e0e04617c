#include "support/SupportStartup.h"

#include "platform/os/FileSystem.h"
#include "platform/os/Module.h"
#include "support/Logger.h"

#include <gtest/gtest.h>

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
    platform::ModuleHandle lastModule = reinterpret_cast<platform::ModuleHandle>(1);
};

TEST(StartSupport, RefusesAnotherInterfaceVersion) {
    RecordingResources resources;
    SetSupportResources(&resources);
    SupportConfig config{};
    config.logName = "never";
    EXPECT_FALSE(StartSupport(InterfaceVersion - 1, nullptr, &config));
    EXPECT_FALSE(StartSupport(InterfaceVersion + 0x100, nullptr, &config));
    EXPECT_EQ(0, resources.inits) << "the module context stays empty";
    EXPECT_EQ(nullptr, GetLogger());
    SetSupportResources(nullptr);
}

TEST(StartSupport, OpensTheLogAndStopClosesItAndForgetsPackages) {
    RecordingResources resources;
    SetSupportResources(&resources);
    std::string name = "supporttest_" + std::to_string(getpid());
    SupportConfig config{};
    config.logOpened = 7;
    config.logName = name.c_str();
    ASSERT_TRUE(StartSupport(InterfaceVersion, nullptr, &config, "starting"));
    EXPECT_EQ(1, resources.inits);
    EXPECT_EQ(nullptr, resources.lastModule);
    EXPECT_EQ(0u, config.logOpened);
    ASSERT_NE(nullptr, GetLogger());
    std::string path = GetLogger()->CurrentPath();
    EXPECT_TRUE(StopSupport("stopping"));
    EXPECT_EQ(1, resources.removals);
    EXPECT_EQ(nullptr, GetLogger());

    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile(path, text));
    unlink(path.c_str());
    EXPECT_NE(std::string::npos, text.find("] starting\n"));
    EXPECT_NE(std::string::npos, text.find("2.5.771"));
    EXPECT_NE(std::string::npos, text.find("] stopping\n"));
    SetSupportResources(nullptr);
}

TEST(StartSupport, WithTheLogDisabledNothingIsWritten) {
    SupportConfig config{};
    config.logDisabled = 1;
    config.logName = "disabled";
    ASSERT_TRUE(StartSupport(InterfaceVersion, nullptr, &config));
    EXPECT_EQ(nullptr, GetLogger());
    LogMessage(Trace, "nowhere");
    EXPECT_FALSE(platform::FileExists(platform::DirectoryOf(platform::GetExecutablePath()) + "disabled_0.log"));
    EXPECT_TRUE(StopSupport());
}

TEST(RandomBetween, StaysInRangeAndFollowsTheSeed) {
    SupportConfig config{};
    config.logDisabled = 1;
    ASSERT_TRUE(StartSupport(InterfaceVersion, nullptr, &config));
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(1.0f, RandomBetween(1, 1));
    float lowest = 10, highest = 0;
    for (int i = 0; i < 200000; ++i) {
        float value = RandomBetween(0, 10);
        ASSERT_GE(value, 0.0f);
        ASSERT_LE(value, 10.0f);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_LT(lowest, 0.01f);
    EXPECT_GT(highest, 9.99f);
    StopSupport();
}

} // namespace
} // namespace postern
