/*
 * Checks that WriteLaunchToken stores one token twice under fixed registry names, as raw bytes and
 * as lower-case hex text, and that two writes give different values. It also checks that a
 * registry root that cannot be written makes the call return false. Each test points the
 * current-user root at a temporary location and sets it back to the empty path afterwards.
 */
#include "app/LaunchToken.h"

#include "common/TempDir.h"
#include "platform/store/Registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace postern;
using namespace postern::platform;

namespace {

// Both stored forms of one token, as ReadBack found them.
struct Stored {
    std::string bytes;
    std::string text;
};

// Opens LaunchTokenKey under the current-user root and reads the binary value, which must be
// REG_BINARY, and then the text value, which must be REG_SZ.
Stored ReadBack() {
    RegistryKey key;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyEx(RegistryRoot::CurrentUser, LaunchTokenKey, KEY_READ, key));
    uint32_t type = 0;
    char buffer[128];
    uint32_t size = sizeof buffer;
    Stored stored;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, LaunchTokenBinaryValue, &type, buffer, &size));
    EXPECT_EQ(REG_BINARY, type);
    stored.bytes.assign(buffer, size);
    // The first query overwrote size with the byte count it read, so it is reset to the buffer's
    // capacity before the second query.
    size = sizeof buffer;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, LaunchTokenTextValue, &type, buffer, &size));
    EXPECT_EQ(REG_SZ, type);
    // The text's size includes its terminator; the terminator is checked here and then dropped
    // from the stored text.
    EXPECT_EQ('\0', buffer[size - 1]);
    stored.text.assign(buffer, size - 1);
    return stored;
}

} // namespace

TEST(LaunchToken, EachLoginStoresAFreshTokenUnderTheFixedNames) {
    testing_support::TempDir root;
    // Every registry access in this test goes into the temporary folder, so tokens from different
    // runs never mix.
    SetRegistryRootDirectory(RegistryRoot::CurrentUser, root.Path());
    ASSERT_TRUE(WriteLaunchToken());
    Stored first = ReadBack();
    ASSERT_TRUE(WriteLaunchToken());
    Stored second = ReadBack();
    // The root is set back before the checks, so later tests use the default store again.
    SetRegistryRootDirectory(RegistryRoot::CurrentUser, "");

    for (const Stored* s : {&first, &second}) {
        EXPECT_EQ(LaunchTokenSize, s->bytes.size());
        // Two hex digits per byte: the text is exactly twice LaunchTokenSize.
        EXPECT_EQ(2 * LaunchTokenSize, s->text.size());
        EXPECT_EQ(std::string::npos, s->text.find_first_not_of("0123456789abcdef"));
    }
    // 128 random bits each: equal values would mean the source is not random.
    EXPECT_NE(first.bytes, second.bytes);
    EXPECT_NE(first.text, second.text);
    EXPECT_NE(first.text.substr(0, 32), std::string(32, '0'));
}

TEST(LaunchToken, ARegistryStoreThatCannotBeWrittenIsReported) {
    testing_support::TempDir root;
    // A plain file sits where the root folder should be, so the store cannot be written beneath
    // it.
    std::string file = root / "not-a-folder";
    testing_support::WriteFile(file, "x");
    SetRegistryRootDirectory(RegistryRoot::CurrentUser, file);
    EXPECT_FALSE(WriteLaunchToken());
    SetRegistryRootDirectory(RegistryRoot::CurrentUser, "");
}
