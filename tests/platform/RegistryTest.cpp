/*
 * Tests of the file-backed registry emulation, with each root pointed at a temporary folder
 * through SetRegistryRootDirectory. They cover the three value types, case-insensitive key and
 * value names, replacement in place, and enumeration order with its too-small-buffer results.
 * Batch writes that are kept whole or not at all, access rules, and a read-only machine root are
 * checked next. Stores on read-only mounts must fail with ERROR_CANTWRITE and change nothing. Key
 * names must stay inside the root, and two processes (this binary re-run as
 * RegistryChild.WriteMany) writing one key at once must lose no values.
 */
#include "platform/store/Registry.h"

#include "common/ReadOnlyFolder.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace postern::platform;
using testing_support::ReadOnlyFolder;
using testing_support::TempDir;

namespace {

// Points both roots at private folders for one test and restores the defaults afterwards.
class RegistryTest : public testing::Test {
protected:
    void SetUp() override {
        SetRegistryRootDirectory(RegistryRoot::CurrentUser, user_.Path());
        SetRegistryRootDirectory(RegistryRoot::LocalMachine, machine_.Path());
    }
    void TearDown() override {
        // TearDown runs before the TempDir members are destroyed, so the roots never point at
        // removed folders after a test.
        SetRegistryRootDirectory(RegistryRoot::CurrentUser, "");
        SetRegistryRootDirectory(RegistryRoot::LocalMachine, "");
    }
    TempDir user_;
    TempDir machine_;
};

// One RegEnumValue result; name and data are filled only when the call succeeded.
struct Enumerated {
    long result;
    std::string name;
    uint32_t type;
    std::string data;
};

// Calls RegEnumValue with rising index until ERROR_NO_MORE_ITEMS, passing nameRoom and dataRoom as
// buffer sizes that come back as the lengths used.
std::vector<Enumerated> EnumerateAll(const RegistryKey& key, uint32_t nameRoom, uint32_t dataRoom) {
    std::vector<Enumerated> out;
    for (uint32_t index = 0;; ++index) {
        std::vector<char> name(nameRoom), data(dataRoom);
        uint32_t nameLength = nameRoom, dataSize = dataRoom, type = 0;
        long result = RegEnumValue(key, index, name.data(), &nameLength, &type,
                                   reinterpret_cast<unsigned char*>(data.data()), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS)
            return out;
        out.push_back({result, result == ERROR_SUCCESS ? std::string(name.data(), nameLength) : "", type,
                       result == ERROR_SUCCESS ? std::string(data.data(), dataSize) : ""});
        // Stops after about a thousand entries so a store that never reports the end cannot loop
        // forever.
        if (index > 1000)
            return out;
    }
}

} // namespace

TEST_F(RegistryTest, StoresTheThreeTypesAndEnumeratesInAStableOrder) {
    RegistryKey key;
    // Opening fails until the key has been created.
    ASSERT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyEx(RegistryRoot::CurrentUser, "Software\\Test", KEY_READ, key));
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyEx(RegistryRoot::CurrentUser, "Software\\Test", KEY_ALL_ACCESS, key));

    uint32_t dword = 0x12345678;
    const char text[] = "hello";
    const unsigned char binary[] = {0, 1, 2, 0xFF};
    // sizeof text is 6, so the stored string includes its NUL.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, "Text", REG_SZ, text, sizeof text));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, "Bin", REG_BINARY, binary, sizeof binary));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, "Word", REG_DWORD, &dword, sizeof dword));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, "TEXT", REG_SZ, "x", 2)); // same value, other case

    // A second handle (as another caller would open it) sees the same values.
    RegistryKey reader;
    // Different case and a trailing backslash still reach the same key.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(RegistryRoot::CurrentUser, "software\\TEST\\", KEY_READ, reader));
    uint32_t count = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(reader, &count));
    // Three values, since "TEXT" replaced "Text" instead of adding one.
    EXPECT_EQ(3u, count);

    uint32_t type = 0, got = 0, size = sizeof got;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueEx(reader, "word", &type, &got, &size));
    EXPECT_EQ(REG_DWORD, type);
    EXPECT_EQ(dword, got);
    unsigned char small[2];
    size = sizeof small;
    // Four bytes do not fit in two: ERROR_MORE_DATA, with size set to the 4 needed.
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueEx(reader, "bin", &type, small, &size));
    EXPECT_EQ(4u, size);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueEx(reader, "absent", &type, nullptr, &size));

    auto values = EnumerateAll(reader, 64, 64);
    ASSERT_EQ(3u, values.size());
    EXPECT_EQ("Text", values[0].name); // replacing keeps the place and the first spelling
    EXPECT_EQ(std::string("x\0", 2), values[0].data);
    EXPECT_EQ("Bin", values[1].name);
    EXPECT_EQ(std::string("\0\1\2\xFF", 4), values[1].data);
    EXPECT_EQ("Word", values[2].name);

    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValue(key, "BIN"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValue(key, "Bin"));
    values = EnumerateAll(reader, 64, 64);
    ASSERT_EQ(2u, values.size());
    // With Bin removed, Word moves from index 2 to index 1.
    EXPECT_EQ("Word", values[1].name);

    // A handle opened for reading only cannot write.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueEx(reader, "v", REG_DWORD, &dword, 4));
}

// Values set together land together, replacing in place, or none does when one is refused.
TEST_F(RegistryTest, ValuesSetTogetherLandAllOrNone) {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyEx(RegistryRoot::CurrentUser, "Software\\Batch", KEY_ALL_ACCESS, key));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, "Second", REG_SZ, "old", 4));
    const unsigned char binary[] = {9, 8, 7};
    const RegistryValueWrite both[] = {{"First", REG_BINARY, binary, sizeof binary},
                                       {"second", REG_SZ, "new", 4}};
    // "second" replaces "Second" in its first place and spelling; "First" is new and goes after
    // it.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValues(key, both, 2));
    auto values = EnumerateAll(key, 64, 64);
    ASSERT_EQ(2u, values.size());
    EXPECT_EQ("Second", values[0].name);
    EXPECT_EQ(std::string("new\0", 4), values[0].data);
    EXPECT_EQ("First", values[1].name);
    EXPECT_EQ(std::string("\x09\x08\x07", 3), values[1].data);

    const std::string tooLong(MaxValueNameLength + 1, 'n');
    const RegistryValueWrite refused[] = {{"Third", REG_SZ, "x", 2}, {tooLong.c_str(), REG_SZ, "y", 2}};
    // The overlong name refuses the batch, and the valid "Third" beside it is not stored either.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetValues(key, refused, 2));
    EXPECT_EQ(2u, EnumerateAll(key, 64, 64).size()) << "nothing of a refused batch is kept";
}

TEST_F(RegistryTest, EnumerationReportsBuffersThatAreTooSmall) {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(RegistryRoot::CurrentUser, "K", KEY_ALL_ACCESS, key));
    std::string name19(19, 'n'), name20(20, 'm');
    std::string data21(21, 'd'), data22(22, 'e');
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, name19.c_str(), REG_BINARY, data21.data(), 21));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, name20.c_str(), REG_BINARY, "a", 1));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, "short", REG_BINARY, data22.data(), 22));
    // Name room 20 holds a 19-character name plus NUL, data room 21 holds 21 bytes; the
    // 20-character name and the 22 data bytes each overflow.
    auto values = EnumerateAll(key, 20, 21);
    ASSERT_EQ(3u, values.size());
    EXPECT_EQ(ERROR_SUCCESS, values[0].result);
    EXPECT_EQ(name19, values[0].name);
    EXPECT_EQ(data21, values[0].data);
    EXPECT_EQ(ERROR_MORE_DATA, values[1].result); // 20 characters need 21 with the NUL
    EXPECT_EQ(ERROR_MORE_DATA, values[2].result);
}

TEST_F(RegistryTest, TheMachineRootIsReadOnly) {
    // Prepare the machine root's contents through a current-user root pointed at the same folder.
    SetRegistryRootDirectory(RegistryRoot::CurrentUser, machine_.Path());
    RegistryKey writer;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyEx(RegistryRoot::CurrentUser, "Hardware\\Cpu", KEY_ALL_ACCESS, writer));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(writer, "Speed", REG_SZ, "2.5", 4));

    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(RegistryRoot::LocalMachine, "HARDWARE\\cpu", KEY_READ, key));
    char text[16];
    uint32_t type = 0, size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, "speed", &type, text, &size));
    EXPECT_STREQ("2.5", text);
    RegistryKey denied;
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegOpenKeyEx(RegistryRoot::LocalMachine, "Hardware\\Cpu", KEY_WRITE, denied));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyEx(RegistryRoot::LocalMachine, "New", KEY_READ, denied));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueEx(key, "Speed", REG_SZ, "9", 2));
}

// A store that cannot be written reports ERROR_CANTWRITE for every change and keeps what it held:
// first a key whose folder cannot be written (the values file cannot be replaced), then a whole
// root (not even its lock can be taken).
TEST_F(RegistryTest, WritesToAReadOnlyStoreFailAndChangeNothing) {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyEx(RegistryRoot::CurrentUser, "Software\\Kept", KEY_ALL_ACCESS, key));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, "Name", REG_SZ, "old", 4));
    std::string keyFolder;
    // A regular file below the root but not directly in it lies in the key's own folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(user_.Path()))
        if (entry.is_regular_file() && entry.path().parent_path() != user_.Path())
            keyFolder = entry.path().parent_path().string();
    ASSERT_FALSE(keyFolder.empty());

    auto expectUnchanged = [&] {
        char text[8] = {};
        uint32_t size = sizeof text, count = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, "Name", nullptr, text, &size));
        EXPECT_STREQ("old", text);
        ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(key, &count));
        EXPECT_EQ(1u, count);
    };
    // First only the key folder, then the whole root is made read-only.
    for (const std::string& folder : {keyFolder, user_.Path()}) {
        SCOPED_TRACE(folder);
        ReadOnlyFolder readOnly(folder);
        // ReadOnlyFolder may be unable to mount; the test is then skipped.
        if (!readOnly.Active())
            GTEST_SKIP() << "no read-only mount: " << readOnly.Problem();
        EXPECT_EQ(ERROR_CANTWRITE, RegSetValueEx(key, "Name", REG_SZ, "new", 4));
        EXPECT_EQ(ERROR_CANTWRITE, RegSetValueEx(key, "Other", REG_DWORD, "\1\0\0\0", 4));
        EXPECT_EQ(ERROR_CANTWRITE, RegDeleteValue(key, "Name"));
        RegistryKey created;
        EXPECT_EQ(ERROR_CANTWRITE,
                  RegCreateKeyEx(RegistryRoot::CurrentUser, "Software\\Kept\\Sub", KEY_ALL_ACCESS, created));
        expectUnchanged();
    }
}

TEST_F(RegistryTest, KeyNamesStayInsideTheRoot) {
    std::string inner = user_ / "inner";
    SetRegistryRootDirectory(RegistryRoot::CurrentUser, inner);
    RegistryKey key;
    // An empty name and an empty part between two backslashes are refused.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegCreateKeyEx(RegistryRoot::CurrentUser, "", KEY_ALL_ACCESS, key));
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegCreateKeyEx(RegistryRoot::CurrentUser, "a\\\\b", KEY_ALL_ACCESS, key));
    // Each of these is accepted as a key name but kept below the root.
    for (const char* hostile : {"..", "..\\..\\escape", "a/../../b", "/etc", ".values", ".lock"}) {
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(RegistryRoot::CurrentUser, hostile, KEY_ALL_ACCESS, key))
            << hostile;
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, "v", REG_DWORD, "abcd", 4)) << hostile;
    }
    // Everything created lies below the root: its parent holds nothing else.
    std::string out;
    ASSERT_EQ(0, testing_support::RunCommand("ls -A " + user_.Path(), &out));
    EXPECT_EQ("inner\n", out);
    RegistryKey reopened;
    // The same hostile name in another case reopens the key holding the one value.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(RegistryRoot::CurrentUser, "..\\..\\ESCAPE", KEY_READ, reopened));
    uint32_t count = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(reopened, &count));
    EXPECT_EQ(1u, count);
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(RegistryRoot::CurrentUser, "Shared", KEY_ALL_ACCESS, key));
    std::string child = "POSTERN_TEST_REGISTRY_CHILD_ROOT=" + user_.Path() + " " + POSTERN_BINARY_DIR +
                        "/bin/platform_tests --gtest_filter=RegistryChild.WriteMany >/dev/null 2>&1";
    // The first child runs in the background and the second in the foreground; the shell keeps the
    // second's status, waits for the first, and fails if either failed.
    ASSERT_EQ(0, testing_support::RunCommand("POSTERN_TEST_REGISTRY_CHILD_PREFIX=a " + child + " & " +
                                             "POSTERN_TEST_REGISTRY_CHILD_PREFIX=b " + child +
                                             "; s=$?; wait $! && exit $s"));
    auto values = EnumerateAll(key, 64, 64);
    std::set<std::string> names;
    for (const auto& v : values)
        names.insert(v.name);
    // Two children each write 40 names with their own prefix, so 80 distinct values mean no write
    // was lost.
    EXPECT_EQ(80u, values.size());
    EXPECT_EQ(80u, names.size());
}

TEST(RegistryChild, WriteMany) {
    const char* root = std::getenv("POSTERN_TEST_REGISTRY_CHILD_ROOT");
    const char* prefix = std::getenv("POSTERN_TEST_REGISTRY_CHILD_PREFIX");
    if (!root || !prefix)
        GTEST_SKIP() << "runs only as a child of TwoProcessesWritingAtOnceLoseNothing";
    SetRegistryRootDirectory(RegistryRoot::CurrentUser, root);
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(RegistryRoot::CurrentUser, "Shared", KEY_ALL_ACCESS, key));
    // Each value stores its index as a DWORD under prefix plus index, e.g. "a0".."a39".
    for (uint32_t i = 0; i < 40; ++i) {
        std::string name = std::string(prefix) + std::to_string(i);
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, name.c_str(), REG_DWORD, &i, sizeof i));
    }
}
