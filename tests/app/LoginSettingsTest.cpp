/*
 * Tests the loading of the login settings, the last account and the agreement flag from INI files
 * in a base folder that each test sets. The fixture points the base folder at a fresh temporary
 * directory before each test, so a test sees only the files it writes. The loaders then read those
 * files. The tests check the defaults when files are missing, how integers and strings are parsed,
 * how the server list handles its count cap and selected index, and where the agreement file is
 * written when the base folder is read-only.
 */
#include "app/LoginSettings.h"

#include "common/ReadOnlyFolder.h"
#include "common/ScopedStateHome.h"
#include "common/TempDir.h"
#include "platform/store/ProfileFile.h"
#include "res/Paths.h"

#include <gtest/gtest.h>

using namespace postern;
using testing_support::ReadOnlyFolder;
using testing_support::ScopedStateHome;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

class LoginSettingsTest : public testing::Test {
protected:
    // If the base folder cannot be set, the test stops before its body runs.
    void SetUp() override { ASSERT_TRUE(SetBaseDirectory((dir_.Path() + "/").c_str())); }
    // TearDown runs before members are destroyed, so the base folder is cleared while dir_ still
    // exists.
    void TearDown() override { SetBaseDirectory(nullptr); }
    // A fresh empty folder for each test; every INI a test writes goes here.
    TempDir dir_;
};

} // namespace

TEST_F(LoginSettingsTest, MissingFilesGiveTheDefaults) {
    LoginSettings settings;
    // LoadSettings still returns 1 with no file, and every field keeps its zero or empty value.
    EXPECT_EQ(1, LoadSettings(settings));
    EXPECT_EQ(0, settings.accountTagValue);
    EXPECT_EQ(0, settings.webMode);
    EXPECT_EQ("", settings.accountPageUrl);
    EXPECT_TRUE(settings.serverEntries.empty());
    EXPECT_EQ("", settings.defaultHost);
    EXPECT_EQ(0, settings.defaultPort);
    // ReadIniInt returns the given default when the key is absent.
    EXPECT_EQ(7, ReadIniInt("General", "AccountTag", 7));

    LastAccountSettings last;
    EXPECT_EQ(1, LoadLastAccount(last));
    EXPECT_EQ("", last.lastAccountName);
    // The kind defaults to 1, not 0, in line with the rule tested below that kinds below one
    // become the first kind.
    EXPECT_EQ(1, last.accountKindSetting);
    EXPECT_FALSE(ReadAgreementChecked());
}

TEST_F(LoginSettingsTest, ReadsServersWithTheirRules) {
    // Each key covers one edge case: a negative tag, a non-numeric mode, a 300-character URL, a
    // port past 16 bits, and a third entry with only a port.
    WriteFile(dir_ / "postern-login.ini", "[General]\nAccountTag=-12\n"
                                          "[Web]\nMode=abc\nAccountPage=" +
                                              std::string(300, 'u') +
                                              "\n"
                                              "[Servers]\nSelected=1\nCount=3\n"
                                              "Host0=one.example\nPort0=80\n"
                                              "Host1=two.example\nPort1=70000\n"
                                              "Port2=12x\n");
    LoginSettings settings;
    LoadSettings(settings);
    EXPECT_EQ(-12, settings.accountTagValue);
    EXPECT_EQ(0, settings.webMode); // a text that starts with a letter is 0
    // The URL is cut to its first 255 characters.
    EXPECT_EQ(std::string(255, 'u'), settings.accountPageUrl);
    ASSERT_EQ(3u, settings.serverEntries.size());
    // Selected=1 picks the second entry, so its host and port become the defaults; 70000 - 65536
    // gives the 4464 below.
    EXPECT_EQ("two.example", settings.defaultHost);
    EXPECT_EQ(4464, settings.defaultPort);         // low 16 bits of 70000
    EXPECT_EQ("", settings.serverEntries[2].host); // count beyond the entries present
    // Port2=12x reads as 12 because conversion stops at the first non-digit.
    EXPECT_EQ(12, settings.serverEntries[2].port);
    // Section and key names match without regard to case.
    EXPECT_EQ(3, ReadIniInt("servers", "count", 0));
    EXPECT_EQ(5, ReadIniInt("servers", "absent", 5));
}

TEST_F(LoginSettingsTest, ASelectedIndexOutsideTheEntriesKeepsTheDefaults) {
    // 2 equals the entry count and -1 is negative, so both fall outside indices 0 and 1.
    for (const char* selected : {"2", "-1"}) {
        WriteFile(dir_ / "postern-login.ini", std::string("[Servers]\nSelected=") + selected +
                                                  "\nCount=2\nHost0=a\nPort0=1\nHost1=b\nPort1=2\n");
        LoginSettings settings;
        LoadSettings(settings);
        EXPECT_EQ(2u, settings.serverEntries.size());
        EXPECT_EQ("", settings.defaultHost) << selected;
        EXPECT_EQ(0, settings.defaultPort) << selected;
    }
    // A reload keeps what an earlier load chose when the new selection is out of range.
    WriteFile(dir_ / "postern-login.ini", "[Servers]\nSelected=0\nCount=1\nHost0=kept\nPort0=9\n");
    LoginSettings settings;
    LoadSettings(settings);
    // A negative count yields no entries, so index 5 is out of range. The entry list is replaced,
    // but the defaults from the earlier load remain.
    WriteFile(dir_ / "postern-login.ini", "[Servers]\nSelected=5\nCount=-4\n");
    LoadSettings(settings);
    EXPECT_TRUE(settings.serverEntries.empty());
    EXPECT_EQ("kept", settings.defaultHost);
    EXPECT_EQ(9, settings.defaultPort);
}

// At most 4096 entries are read (the documented cap): index 4095 is the last one there is.
TEST_F(LoginSettingsTest, AHugeServerCountIsCut) {
    // 4095 is the last index kept and 4096 the first dropped; even with a count of INT32_MAX the
    // list holds 4096 entries.
    for (const char* selected : {"4095", "4096"}) {
        WriteFile(dir_ / "postern-login.ini", std::string("[Servers]\nSelected=") + selected +
                                                  "\nCount=2147483647\nHost4095=last\nPort4095=7\n"
                                                  "Host4096=beyond\nPort4096=8\n");
        LoginSettings settings;
        LoadSettings(settings);
        ASSERT_EQ(4096u, settings.serverEntries.size()) << selected;
        EXPECT_EQ("last", settings.serverEntries.back().host);
        // After the cut, index 4096 is out of range, so the default host stays empty.
        EXPECT_EQ(std::string(selected) == "4095" ? "last" : "", settings.defaultHost) << selected;
    }
}

TEST_F(LoginSettingsTest, LastAccountKindBelowOneSelectsTheFirstKind) {
    struct Case {
        const char* kind;
        int expected;
    } cases[] = {{"-3", 1}, {"0", 1}, {"2", 2}, {"", 1}, {"x", 1}};
    for (const Case& c : cases) {
        WriteFile(dir_ / "postern-last.ini",
                  std::string("[LastAccount]\nName=  bob  \nKind=") + c.kind + "\n");
        LastAccountSettings last;
        LoadLastAccount(last);
        EXPECT_EQ(c.expected, last.accountKindSetting) << c.kind;
        EXPECT_EQ(c.expected, last.lastAccountKind) << c.kind;
        EXPECT_EQ("bob", last.lastAccountName);
        EXPECT_EQ("bob", last.lastAccountName2);
    }
}

TEST_F(LoginSettingsTest, AgreementRoundTrips) {
    ASSERT_TRUE(WriteAgreementChecked(true));
    EXPECT_TRUE(ReadAgreementChecked());
    ASSERT_TRUE(WriteAgreementChecked(false));
    EXPECT_FALSE(ReadAgreementChecked());
    // Writing false leaves an INI with Accepted=0 rather than deleting the file.
    EXPECT_EQ("[Agreement]\nAccepted=0\n", testing_support::ReadFile(dir_ / "postern-agreement.ini"));
}

// With the base folder read-only the agreement goes to the state folder and is read back from
// there; with no writable place at all the write reports failure.
TEST_F(LoginSettingsTest, AgreementMovesToTheStateFolderOrReportsFailure) {
    TempDir state;
    ScopedStateHome stateHome(state.Path());
    ReadOnlyFolder readOnly(dir_.Path());
    // Making the folder read-only needs a mount that some systems lack, so the test is skipped
    // there instead of failing.
    if (!readOnly.Active())
        GTEST_SKIP() << "no read-only mount: " << readOnly.Problem();
    ASSERT_TRUE(WriteAgreementChecked(true));
    EXPECT_TRUE(ReadAgreementChecked());
    EXPECT_EQ("[Agreement]\nAccepted=1\n",
              testing_support::ReadFile(state / "postern/postern-agreement.ini"));
    EXPECT_FALSE(testing_support::FileExists(dir_ / "postern-agreement.ini"));

    ScopedStateHome nowhere(dir_ / "state"); // inside the read-only folder: cannot be made
    // With neither the base folder nor the state folder writable, the write returns false.
    EXPECT_FALSE(WriteAgreementChecked(false));
}

// Leading spaces and a sign are accepted, and parsing stops at the first non-digit. Only decimal
// is read, so "0x10" gives 0. Values out of range clamp to INT32_MIN or INT32_MAX.
TEST(DecimalValue, FollowsTheLibraryConversion) {
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {{"42", 42},
                 {" -7x", -7},
                 {"+3", 3},
                 {"abc", 0},
                 {"", 0},
                 {"0x10", 0},
                 {"99999999999", INT32_MAX},
                 {"-99999999999", INT32_MIN},
                 {"-2147483648", INT32_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, DecimalValue(c.text)) << c.text;
}
