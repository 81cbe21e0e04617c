/*
 * Tests of the INI-style profile functions: string reads with their parsing, trimming and
 * duplicate rules, and truncation of values and of name lists to the caller's buffer. Integer
 * reads are covered too. Writes are checked for keeping all other lines, deleting keys and
 * sections, creating files with mode 0600 through a replaced file, and refusing names or values
 * that would change the file's structure. One case re-runs this test binary as an unprivileged
 * child to show that a file the writer cannot read is not replaced; a FIFO is neither waited on
 * nor replaced.
 */
#include "platform/store/ProfileFile.h"

#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

using namespace postern::platform;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Fills the buffer with a non-NUL byte so a missing terminator shows, then checks that the
// returned count is below the buffer size and that a NUL follows the text.
std::string Read(const std::string& file, const char* section, const char* key, const char* def = "",
                 uint32_t size = 256) {
    std::string out(size, '\x7f');
    uint32_t n = GetPrivateProfileString(section, key, def, out.data(), size, file.c_str());
    EXPECT_LT(n, size);
    EXPECT_EQ('\0', out[n]);
    return out.substr(0, n);
}

} // namespace

TEST(ProfileFile, ReadsWithTheRulesHostsRelyOn) {
    TempDir dir;
    std::string file = dir / "a.ini";
    // CRLF endings, a key before any section, a malformed header and a second [general] section
    // test where the parser looks and what it ignores.
    WriteFile(file, "; comment=not a key\r\n"
                    "top=before any section\r\n"
                    "[ General ]\r\n"
                    "  Name  =  Alice Smith  \r\n"
                    "empty=\r\n"
                    "quoted=\"  spaced  \"\r\n"
                    "half=\"open\r\n"
                    "noequals\r\n"
                    "dup=first\r\n"
                    "DUP=second\r\n"
                    "[broken\r\n"
                    "afterbroken=still general\r\n"
                    "[general]\r\n"
                    "name=second section\r\n"
                    "only=in second\r\n"
                    "[Other]\r\n"
                    "bin=a\x01\xfe\xff"
                    "b\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"general", "NAME", "Alice Smith"},          // case-insensitive names, trimmed value
        {"  GENERAL ", " name ", "Alice Smith"},     // blanks around the asked names do not matter
        {"General", "empty", ""},                    // present but empty: not the default
        {"General", "quoted", "  spaced  "},         // one pair of quotes removed
        {"General", "half", "\"open"},               // unmatched quote kept
        {"General", "noequals", "dflt"},             // a line without '=' is no key
        {"General", "dup", "first"},                 // first key wins
        {"General", "afterbroken", "still general"}, // a header without ']' is an ordinary line
        {"General", "only", "dflt"},                 // a duplicate section is never searched
        {"General", "; comment", "dflt"},            // comments are not keys
        {"Other", "bin",
         "a\x01\xfe\xff"
         "b"}, // bytes pass through
        {"Missing", "name", "dflt"},
        {"", "top", "dflt"}, // lines before the first section belong to none
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Read(file, c.section, c.key, "dflt")) << c.section << "/" << c.key;

    // A missing file gives the default, with trailing blanks removed: "dflt  " becomes "dflt".
    EXPECT_EQ("dflt", Read(dir / "missing.ini", "General", "name", "dflt  ")); // default trimmed at the end
    // A null default reads as empty.
    EXPECT_EQ("", Read(dir / "missing.ini", "General", "name", nullptr));
}

TEST(ProfileFile, CutsValuesAndListsToTheBuffer) {
    TempDir dir;
    std::string file = dir / "a.ini";
    std::string longValue(5000, 'x');
    WriteFile(file, "[s]\nk=" + longValue + "\nsecond=2\n[t]\n[u]\n");
    // A 5000-character value in a 256-byte buffer yields 255 characters plus the NUL.
    EXPECT_EQ(std::string(255, 'x'), Read(file, "s", "k"));
    // Size 2 leaves room for one character; size 1 only for the NUL.
    EXPECT_EQ("x", Read(file, "s", "k", "", 2));
    EXPECT_EQ("", Read(file, "s", "k", "", 1));
    // The default is cut the same way: 4 bytes give "abc" plus NUL.
    EXPECT_EQ("abc", Read(file, "s", "absent", "abcdef", 4));

    char list[64];
    // Null section and key list the section names, each ending in NUL, with one more NUL after the
    // last; the count (6 here) leaves out that final NUL.
    uint32_t n = GetPrivateProfileString(nullptr, nullptr, "", list, sizeof list, file.c_str());
    EXPECT_EQ(std::string("s\0t\0u\0", 6), std::string(list, n));
    EXPECT_EQ('\0', list[n]);
    // "S" finds [s] case-insensitively; a null key lists that section's key names.
    n = GetPrivateProfileString("S", nullptr, "", list, sizeof list, file.c_str());
    EXPECT_EQ(std::string("k\0second\0", 9), std::string(list, n));
    n = GetPrivateProfileString(nullptr, nullptr, "", list, 4, file.c_str());
    // Only "s" and its NUL fit before the closing NULs; "t" would need 2 more bytes, so the count
    // is 2.
    EXPECT_EQ(2u, n);
    EXPECT_EQ(0, std::memcmp(list, "s\0\0\0", 4)); // the cut name gives way to the closing NULs
}

TEST(ProfileFile, ReadsIntegers) {
    TempDir dir;
    std::string file = dir / "a.ini";
    WriteFile(file, "[n]\nplain=42\nneg= -17 \nletters=abc\nmixed=12abc\nhex=0x1F\nempty=\n"
                    "wrap=4294967297\nplus=+5\n");
    struct Case {
        const char* key;
        int expected;
    } cases[] = {{"plain", 42}, {"neg", -17},  {"letters", 0}, {"mixed", 12}, {"hex", 31},
                 {"empty", 9},  {"absent", 9}, {"wrap", 1},    {"plus", 5}};
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, GetPrivateProfileInt("N", c.key, 9, file.c_str())) << c.key;
    EXPECT_EQ(9, GetPrivateProfileInt("n", "plain", 9, (dir / "missing.ini").c_str()));
}

TEST(ProfileFile, WritesKeepEveryOtherLine) {
    TempDir dir;
    std::string file = dir / "a.ini";
    WriteFile(file, "; header comment\r\n[One]\r\nA=1\r\n; inside\r\nB = 2\r\n\r\n[Two]\r\nC=3\r\n");
    // The whole line "B = 2" is rewritten as "B=20"; the file's CRLF endings are kept for changed
    // and added lines.
    ASSERT_TRUE(WritePrivateProfileString("one", "b", "20", file.c_str()));
    // A new key goes after the last key of its section, before the blank line.
    ASSERT_TRUE(WritePrivateProfileString("ONE", "New", "n", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Three", "D", "4", file.c_str()));
    // A null value removes the key line; the new section [Three] is appended after a blank line.
    ASSERT_TRUE(WritePrivateProfileString("Two", "C", nullptr, file.c_str()));
    EXPECT_EQ("; header comment\r\n[One]\r\nA=1\r\n; "
              "inside\r\nB=20\r\nNew=n\r\n\r\n[Two]\r\n\r\n[Three]\r\nD=4\r\n",
              ReadFile(file));
    // Null key and value remove the section with all its lines, including the comment inside it.
    ASSERT_TRUE(WritePrivateProfileString("One", nullptr, nullptr, file.c_str()));
    EXPECT_EQ("; header comment\r\n[Two]\r\n\r\n[Three]\r\nD=4\r\n", ReadFile(file));
}

TEST(ProfileFile, WritingCreatesAPrivateFileAndRoundTrips) {
    TempDir dir;
    std::string file = dir / "new.ini";
    ASSERT_TRUE(WritePrivateProfileString("S", "k", "value with = sign", file.c_str()));
    // A file created from nothing uses LF endings.
    EXPECT_EQ("[S]\nk=value with = sign\n", ReadFile(file));
    EXPECT_EQ("value with = sign", Read(file, "s", "K"));
    struct stat info {};
    ASSERT_EQ(0, stat(file.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    // Only the renamed file remains: no temporary is left beside it.
    EXPECT_EQ(0, testing_support::RunCommand("test $(ls -A " + dir.Path() + " | wc -l) -eq 1"));

    // Each of these would split or reshape a line; all are refused and the file below is
    // unchanged.
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "a\nB=injected", file.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("S\n[T]", "k", "v", file.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("S", "k=x", "v", file.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("S", "[T]", "v", file.c_str())); // would become a header
    EXPECT_FALSE(WritePrivateProfileString("S", " ;k", "v", file.c_str())); // would become a comment
    EXPECT_EQ("[S]\nk=value with = sign\n", ReadFile(file));
    // A missing parent folder makes the write fail.
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", (dir / "no/such/folder.ini").c_str()));
}

TEST(ProfileFile, AnUnreadableFileIsNotReplaced) {
    TempDir dir;
    std::string file = dir / "locked.ini";
    WriteFile(file, "[S]\nkeep=1\n");
    // Root ignores permission bits, so run the write as an unprivileged user in a child.
    chmod(dir.Path().c_str(), 0777);
    chmod(file.c_str(), 0602); // others may write but not read
    if (!testing_support::HaveProgram("setpriv"))
        GTEST_SKIP() << "setpriv missing";
    std::string helper = std::string(POSTERN_BINARY_DIR) + "/bin/platform_tests";
    // setpriv drops to uid and gid 65534 with no groups and runs only the child test of this same
    // binary.
    int status = testing_support::RunCommand(
        "POSTERN_TEST_PROFILE_CHILD_FILE=" + file + " setpriv --reuid=65534 --regid=65534 --clear-groups " +
        helper + " --gtest_filter=ProfileFileChild.WriteIntoUnreadable >/dev/null 2>&1");
    // Status 0 means the child's write returned false.
    EXPECT_EQ(0, status);
    EXPECT_EQ("[S]\nkeep=1\n", ReadFile(file));
}

// Opening a FIFO for reading waits for a writer that never comes; a settings file that is one reads
// as missing, and writing does not replace it.
TEST(ProfileFile, AFifoIsNeitherWaitedForNorReplaced) {
    TempDir dir;
    std::string fifo = dir / "settings.ini";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // Reading the FIFO returns the default without waiting.
    EXPECT_EQ("fallback", Read(fifo, "S", "k", "fallback"));
    EXPECT_EQ(7, GetPrivateProfileInt("S", "k", 7, fifo.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "1", fifo.c_str()));
    struct stat info {};
    ASSERT_EQ(0, stat(fifo.c_str(), &info));
    // The path still holds the FIFO, so the write did not replace it.
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(ProfileFileChild, WriteIntoUnreadable) {
    // Set only by AnUnreadableFileIsNotReplaced, so a normal run skips this test.
    const char* file = std::getenv("POSTERN_TEST_PROFILE_CHILD_FILE");
    if (!file)
        GTEST_SKIP() << "runs only as the child of AnUnreadableFileIsNotReplaced";
    EXPECT_FALSE(WritePrivateProfileString("S", "other", "2", file));
}
