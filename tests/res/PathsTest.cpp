/*
 * Checks the path helpers: joining relative names onto a base, the module and base folders,
 * resolving names for the disk, and wildcard file search. CombinePath is tried both with a
 * caller's 260-byte buffer and without one, and the two results must match. Tests that depend on
 * folder state first call InitModuleContext(nullptr), which puts the module and base folders back
 * at the executable's folder, and then usually point the base at a temporary directory.
 */
#include "res/Paths.h"

#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>

namespace postern {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Each case gives a relative name, the base folder and the expected result.
struct CombineCase {
    const char* relative;
    const char* base;
    const char* expected;
};

TEST(CombinePath, JoinRules) {
    const CombineCase cases[] = {
        {"a\\..\\b\\c.txt", "x\\y\\", "x\\y\\b\\c.txt"},
        {"..\\..\\c", "x\\", "..\\c"},                    // the second ".." climbs above the base and stays
        {"\\img\\a.png", "C:\\data\\", "C:\\img\\a.png"}, // a leading separator keeps only the drive
        {"d:\\z", "x\\y\\", "d:\\z"},
        {"a/b", "base", "base/a/b"},
        {"a/./b.png", "/skins/", "/skins/a/b.png"},
        {"../b.png", "/skins/blue/", "/skins/b.png"},
        {"../../b.png", "/skins/", "b.png"}, // the root counts as one empty component and goes too
        {"a/b", "", "a/b"},                  // empty base: only separators are made uniform
        {"a\\b", "", "a\\b"},
        {"a/b", "x\\", "x\\a\\b"},            // any backslash makes the result use backslashes
        {"../../x", "..\\", "..\\..\\..\\x"}, // a ".." component of the base is kept and extended
        {"file.txt", "C:", "C:file.txt"},
        {"sub/", "/base/", "/base/sub/"},
    };
    for (const auto& c : cases) {
        char out[260];
        // The first call writes into the caller's buffer and the second uses the function's own
        // storage; both must produce the same text.
        EXPECT_STREQ(c.expected, CombinePath(c.relative, c.base, out)) << c.relative << " onto " << c.base;
        EXPECT_STREQ(c.expected, CombinePath(c.relative, c.base)) << c.relative << " onto " << c.base;
    }
}

TEST(CombinePath, DrivePathIsReturnedAsGivenAndBufferUntouched) {
    char out[260] = "untouched";
    const char* relative = "d:\\z";
    // A relative name that carries a drive comes back as the very same pointer, and nothing is
    // written to the buffer.
    EXPECT_EQ(relative, CombinePath(relative, "x\\", out));
    EXPECT_STREQ("untouched", out);
}

TEST(CombinePath, LongResultIsCutToTheBuffer) {
    std::string longName(400, 'n');
    char out[260];
    CombinePath(longName.c_str(), "/base/", out);
    // A 400-character name on a 260-byte buffer is cut to 259 characters plus the terminator, and
    // the base is still at the front.
    EXPECT_EQ(259u, std::strlen(out));
    EXPECT_EQ(0, std::string(out).rfind("/base/nnn", 0));
}

TEST(ModuleContext, StartsFromTheExecutableFolder) {
    InitModuleContext(nullptr);
    // This test program is built into the build tree's bin folder.
    const std::string folder = std::string(POSTERN_BINARY_DIR) + "/bin/";
    EXPECT_EQ(folder, GetModuleDirectory());
    EXPECT_EQ(folder, GetBaseDirectory());
    // With a null module handle no library module is recorded.
    EXPECT_EQ(nullptr, GetLibraryModule());
}

TEST(SetBaseDirectory, AcceptsOnlyExistingAbsoluteFolders) {
    InitModuleContext(nullptr);
    TempDir dir;
    std::string withSlashes = dir.Path() + "//";
    // Trailing slashes, doubled or not, become a single slash in the stored base.
    EXPECT_TRUE(SetBaseDirectory(withSlashes.c_str()));
    EXPECT_EQ(dir.Path() + "/", GetBaseDirectory());

    std::string backslashed = dir.Path() + "\\";
    EXPECT_TRUE(SetBaseDirectory(backslashed.c_str()));
    // A trailing backslash is stored as a forward slash.
    EXPECT_EQ(dir.Path() + "/", GetBaseDirectory());

    WriteFile(dir / "file", "x");
    // A relative path, a drive path, a missing folder and a plain file are each refused, and the
    // base is left as it was.
    const std::string refused[] = {"relative/dir", "C:\\skins", dir / "missing", dir / "file"};
    for (const auto& r : refused) {
        EXPECT_FALSE(SetBaseDirectory(r.c_str())) << r;
        EXPECT_EQ(dir.Path() + "/", GetBaseDirectory()) << "unchanged after " << r;
    }

    // An empty base is accepted, and ResolvePath then returns the name unchanged.
    EXPECT_TRUE(SetBaseDirectory(""));
    EXPECT_STREQ("", GetBaseDirectory());
    EXPECT_STREQ("x.png", ResolvePath("x.png"));
    // A null base puts the base back at the module folder.
    EXPECT_TRUE(SetBaseDirectory(nullptr));
    EXPECT_STREQ(GetModuleDirectory(), GetBaseDirectory());
    EXPECT_TRUE(SetBaseDirectory("/"));
    EXPECT_STREQ("/", GetBaseDirectory());
}

TEST(ResolvePath, AbsoluteIgnoresBaseAndSeparatorsBecomeNative) {
    InitModuleContext(nullptr);
    TempDir dir;
    ASSERT_TRUE(SetBaseDirectory(dir.Path().c_str()));
    EXPECT_STREQ("/x/y", ResolvePath("/x/y"));
    // An absolute name ignores the base, and its backslashes become slashes.
    EXPECT_STREQ("/x/y", ResolvePath("\\x\\y"));
    EXPECT_EQ(dir.Path() + "/skin/a.png", ResolvePath("skin\\a.png"));
    std::string longName(400, 'n');
    // A resolved name longer than the buffer is cut to 259 characters.
    EXPECT_EQ(259u, std::strlen(ResolvePath(longName.c_str())));
}

TEST(ResolveAgainstBase, JoinsOntoTheBaseFolder) {
    InitModuleContext(nullptr);
    TempDir dir;
    ASSERT_TRUE(SetBaseDirectory(dir.Path().c_str()));
    char out[260];
    EXPECT_STREQ((dir.Path() + "/b.png").c_str(), ResolveAgainstBase("a/../b.png", out));
    // The form without a buffer gives the same text as the buffered call before it.
    EXPECT_STREQ(out, ResolveAgainstBase("a/../b.png"));
}

TEST(FindNextFileName, ListsMatchingFilesButNeverFolders) {
    InitModuleContext(nullptr);
    TempDir dir;
    ASSERT_TRUE(SetBaseDirectory(dir.Path().c_str()));
    WriteFile(dir / "one.png", "1");
    WriteFile(dir / "Two.PNG", "2");
    WriteFile(dir / "three.jpg", "3");
    // The folder matches the mask but is left out, since only files are listed.
    mkdir((dir / "folder.png").c_str(), 0700);

    std::set<std::string> found;
    for (const char* name = FindNextFileName("*.png"); name; name = FindNextFileName(nullptr))
        found.insert(name);
    EXPECT_EQ((std::set<std::string>{"one.png", "Two.PNG"}), found);
    // Once the last name has been returned, the next call gives null.
    EXPECT_EQ(nullptr, FindNextFileName(nullptr)) << "the search closes after its last entry";

    std::set<std::string> all;
    for (const char* name = FindNextFileName("*"); name; name = FindNextFileName(nullptr))
        all.insert(name);
    EXPECT_EQ((std::set<std::string>{"one.png", "Two.PNG", "three.jpg"}), all);

    EXPECT_EQ(nullptr, FindNextFileName("*.gif"));
    EXPECT_EQ(nullptr, FindNextFileName(nullptr));
    // A mask whose folder part does not exist finds nothing.
    EXPECT_EQ(nullptr, FindNextFileName("missing-folder/*"));
}

// The design's search: only '*' and '?' are wildcards, letter case does not matter, a mask ending
// in ".*" also takes names without an extension and a leading dot is an ordinary character.
TEST(FindNextFileName, MatchesAsTheDesignsSearchDoes) {
    InitModuleContext(nullptr);
    TempDir dir;
    ASSERT_TRUE(SetBaseDirectory(dir.Path().c_str()));
    for (const char* name : {"README", ".hidden", "b[1].txt", "b1.txt", "Notes.TXT", "a.b.c", "x"})
        WriteFile(dir / name, "");
    struct Case {
        const char* mask;
        std::set<std::string> expected;
    } cases[] = {
        {"*.*", {"README", ".hidden", "b[1].txt", "b1.txt", "Notes.TXT", "a.b.c", "x"}},
        {"*", {"README", ".hidden", "b[1].txt", "b1.txt", "Notes.TXT", "a.b.c", "x"}},
        {"b[1].txt", {"b[1].txt"}},
        {"b?.txt", {"b1.txt"}},
        {"*.txt", {"b[1].txt", "b1.txt", "Notes.TXT"}},
        {"readme.*", {"README"}},
        {".*", {".hidden"}},
        {"*.c", {"a.b.c"}},
        {"?", {"x"}},
        {"NOTES.txt", {"Notes.TXT"}},
        {"*[*", {"b[1].txt"}},
    };
    for (const Case& c : cases) {
        std::set<std::string> found;
        // A new mask starts a new search each time, and passing null fetches the next match until
        // the search runs out.
        for (const char* name = FindNextFileName(c.mask); name; name = FindNextFileName(nullptr))
            found.insert(name);
        EXPECT_EQ(c.expected, found) << c.mask;
    }
}

} // namespace
} // namespace postern
