#include "app/PluginModule.h"

#include "platform/os/Module.h"

#include <gtest/gtest.h>

#include <string>

using namespace postern;

namespace {

const std::string Folder = std::string(POSTERN_TEST_MODULES) + "/plugins";

// The module's call counters, read through a handle of the test's own that keeps the module (and
// its counters) loaded while the record loads and unloads it.
class PluginModuleTest : public ::testing::Test {
protected:
    int* Counters(const char* module) {
        handles_.emplace_back(std::make_unique<platform::DynamicModule>());
        if (!handles_.back()->Open(Folder + "/" + module))
            return nullptr;
        auto counters = reinterpret_cast<int* (*)()>(handles_.back()->Symbol("PluginTestCounters"));
        return counters != nullptr ? counters() : nullptr;
    }
    std::vector<std::unique_ptr<platform::DynamicModule>> handles_;
};

} // namespace

TEST_F(PluginModuleTest, ACompleteModuleGivesItsObjectAndUnloadsInOrder) {
    int* calls = Counters("test-plugin-complete.so"); // init, exit, create, release
    ASSERT_NE(calls, nullptr);
    {
        PluginModule plugin;
        ASSERT_TRUE(plugin.LoadFrom(Folder, "test-plugin-complete.so"));
        ASSERT_NE(plugin.object, nullptr);
        EXPECT_EQ(7u, plugin.object->Identity());
        EXPECT_EQ((std::vector<int>{1, 0, 1, 0}), std::vector<int>(calls, calls + 4));

        // Loading again first releases the old object, runs exit and unloads.
        ASSERT_TRUE(plugin.LoadFrom(Folder, "test-plugin-complete.so"));
        EXPECT_EQ((std::vector<int>{2, 1, 2, 1}), std::vector<int>(calls, calls + 4));
        plugin.Unload();
        EXPECT_EQ((std::vector<int>{2, 2, 2, 2}), std::vector<int>(calls, calls + 4));
        EXPECT_FALSE(plugin.IsLoaded());
        EXPECT_EQ(nullptr, plugin.object);
        ASSERT_TRUE(plugin.LoadFrom(Folder, "test-plugin-complete.so"));
    }
    // The record's destructor unloads what it still holds.
    EXPECT_EQ((std::vector<int>{3, 3, 3, 3}), std::vector<int>(calls, calls + 4));
}

TEST_F(PluginModuleTest, AModuleWithoutItsCreateEntryIsUnloadedAgain) {
    int* calls = Counters("test-plugin-without-create.so");
    ASSERT_NE(calls, nullptr);
    PluginModule plugin;
    EXPECT_FALSE(plugin.LoadFrom(Folder, "test-plugin-without-create.so"));
    EXPECT_FALSE(plugin.IsLoaded());
    EXPECT_EQ(nullptr, plugin.object);
    EXPECT_EQ(nullptr, plugin.init);
    EXPECT_EQ(0, calls[0]) << "init runs only when all three entry points are there";
    EXPECT_EQ(1, calls[1]) << "exit runs as the module is let go";
}

TEST_F(PluginModuleTest, OnlyBareNamesInAnAbsoluteFolder) {
    PluginModule plugin;
    for (const char* name :
         {"", "../plugins/test-plugin-complete.so", "plugins/test-plugin-complete.so", "..", "missing.so"})
        EXPECT_FALSE(plugin.LoadFrom(Folder, name)) << name;
    EXPECT_FALSE(plugin.LoadFrom(Folder, nullptr));
    EXPECT_FALSE(plugin.LoadFrom("relative/plugins", "test-plugin-complete.so"));
    EXPECT_FALSE(plugin.IsLoaded());
    // The library's own plug-in folder holds no browser module yet: its absence is no error.
    EXPECT_FALSE(plugin.Load("libpostern-browser.so"));
    EXPECT_NE(std::string::npos, PluginModule::Folder().find("postern/plugins/"));
}
