#include "platform/os/Module.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>

namespace postern::platform {
namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Module, TheExecutableAndItsOwnCode) {
    std::string exe = GetExecutablePath();
    EXPECT_TRUE(EndsWith(exe, "/platform_tests")) << exe;
    EXPECT_EQ(exe, GetModuleFileName(nullptr));
    ModuleHandle self = ThisModule();
    ASSERT_NE(nullptr, self);
    EXPECT_EQ(self, ModuleFromAddress(reinterpret_cast<const void*>(&GetExecutablePath)));
    EXPECT_EQ(exe, GetModuleFileName(self)) << "linked statically, the code belongs to the executable";
    EXPECT_EQ(nullptr, ModuleFromAddress(nullptr));
}

TEST(Module, LoadedLibraryHasItsOwnHandleAndPath) {
    DynamicModule library;
    ASSERT_TRUE(library.Open(POSTERN_BINARY_DIR "/lib/libpostern.so")) << library.LastError();
    ModuleHandle handle = library.Handle();
    ASSERT_NE(nullptr, handle);
    EXPECT_NE(ThisModule(), handle);
    // The link names the versioned file, which is what the loader holds.
    EXPECT_TRUE(EndsWith(GetModuleFileName(handle), "/lib/libpostern.so.1")) << GetModuleFileName(handle);
    EXPECT_EQ(nullptr, library.Symbol("NoSuchSymbolAnywhere"));

    DynamicModule moved = std::move(library);
    EXPECT_FALSE(library.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    moved.Close();
    EXPECT_EQ(nullptr, moved.Handle());
}

TEST(Module, MissingFileFailsWithAReason) {
    DynamicModule missing;
    EXPECT_FALSE(missing.Open("/nonexistent/libnothing.so"));
    EXPECT_FALSE(missing.LastError().empty());
    EXPECT_EQ(nullptr, missing.Symbol("anything"));
}

TEST(Module, OnlyAbsolutePathsAreLoaded) {
    // Each of these names a library the loader would find (on its search path, or from the current
    // folder): code comes only from where the caller knows it to be.
    std::string relative = std::filesystem::relative(POSTERN_BINARY_DIR "/lib/libpostern.so").string();
    for (const std::string& path : {std::string("libc.so.6"), std::string("libz.so.1"), relative}) {
        DynamicModule module;
        EXPECT_FALSE(module.Open(path)) << path;
        EXPECT_NE(std::string::npos, module.LastError().find("absolute")) << path;
    }
}

} // namespace
} // namespace postern::platform
