#include "accounts/LegacyMigration.h"

#include "accounts/AccountHistory.h"
#include "common/TempDir.h"
#include "platform/store/ProfileFile.h"
#include "platform/store/Registry.h"
#include "res/Paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace postern;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

class LegacyMigrationTest : public testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::HaveProgram("zip"))
            GTEST_SKIP() << "zip missing";
        base_ = dir_.Path() + "/";
        ASSERT_TRUE(SetBaseDirectory(base_.c_str()));
        platform::SetRegistryRootDirectory(platform::RegistryRoot::CurrentUser, registry_.Path());
    }
    void TearDown() override {
        SetBaseDirectory(nullptr);
        platform::SetRegistryRootDirectory(platform::RegistryRoot::CurrentUser, "");
    }

    // Zips the text as the given member into the given file (in a scratch folder, not the base).
    void MakeZip(const std::string& zipPath, const std::string& member, const std::string& text) {
        TempDir scratch;
        WriteFile(scratch / member, text);
        // Zipping from the scratch folder keeps the member name free of path parts; zip adds to an
        // archive that already exists, so callers reusing a path delete it first.
        ASSERT_EQ(0, RunCommand("cd " + scratch.Path() + " && zip -q " + zipPath + " " + member));
    }
    void Account(const std::string& name, const char* ownSetting = nullptr, bool marker = true) {
        // mkdir fails on an existing folder, so each name can be used once per test.
        ASSERT_EQ(0, mkdir((base_ + name).c_str(), 0755));
        if (marker)
            WriteFile(base_ + name + "/" + name + ".account", "");
        // The folder's own setting goes in <name>.ini, section Check, key Check.
        if (ownSetting)
            WriteFile(base_ + name + "/" + name + ".ini", std::string("[Check]\nCheck=") + ownSetting + "\n");
    }
    std::string Output(const char* section, const std::string& key) {
        char value[256];
        platform::GetPrivateProfileString(section, key.c_str(), "<none>", value, sizeof value,
                                          (base_ + "migrated/postern-accounts.ini").c_str());
        return value;
    }

    TempDir dir_;
    TempDir registry_;
    std::string base_;
};

} // namespace

TEST_F(LegacyMigrationTest, WithoutThePackageListNothingIsCreated) {
    Account("acc");
    WriteFile(base_ + "postern-checklist.xml", "<Root/>");
    AccountHistory history;
    history.LoadHistory(); // no history file: the migration runs
    // With no package archive the migration does not even create the output folder.
    EXPECT_FALSE(FileExists(base_ + "migrated"));
    EXPECT_TRUE(history.Entries().empty());
}

TEST_F(LegacyMigrationTest, MigratesOnlyPlainAccountFoldersThatPassTheCheck) {
    // The uppercase member name is still found. plain is listed twice, and the expected p1 and p2
    // show that the first entry wins.
    MakeZip(base_ + "postern-packages.zip", "PACKAGES.XML",
            "<Root>"
            "<Package name=\"plain\"><Value first=\"p1\" second=\"p2\"/></Package>"
            "<Package name=\"plain\"><Value first=\"dup1\" second=\"dup2\"/></Package>"
            "<Package name=\"same\"><Value first=\"s1\" second=\"s2\"/></Package>"
            "<Package name=\"differs\"><Value first=\"d1\" second=\"d2\"/></Package>"
            "<Package name=\"emptycheck\"><Value first=\"e1\"/></Package>"
            "<Package name=\"unchecked\"><Value second=\"u2\"/></Package>"
            "<Package name=\".hidden\"><Value first=\"h1\" second=\"h2\"/></Package>"
            "<Package name=\"readonly\"><Value first=\"r1\" second=\"r2\"/></Package>"
            "<Package name=\"nomarker\"><Value first=\"n1\" second=\"n2\"/></Package>"
            "<Package name=\"link\"><Value first=\"l1\" second=\"l2\"/></Package>"
            "</Root>");
    // plain's check value "other" does not matter, because its own setting is empty.
    WriteFile(base_ + "postern-checklist.xml", "<Root><Accounts>"
                                               "<Account name=\"plain\" value=\"other\"/>"
                                               "<Account name=\"same\" value=\"s2\"/>"
                                               "<Account name=\"differs\" value=\"zz\"/>"
                                               "<Account name=\"emptycheck\" value=\"\"/>"
                                               "</Accounts></Root>");
    Account("plain", "");         // own setting empty: migrated whatever the check list says
    Account("same", "set");       // check value equals the second value: migrated
    Account("differs", "set");    // another non-empty check value: skipped
    Account("emptycheck", "set"); // empty check value: migrated
    Account("unchecked", "set");  // no check-list entry: migrated
    Account(".hidden");
    Account("readonly");
    // A folder without write permission is not migrated.
    chmod((base_ + "readonly").c_str(), 0555);
    Account("nomarker", nullptr, false);
    Account("notlisted");
    // link points at plain's folder; the symlink itself is not migrated even though its target is.
    ASSERT_EQ(0, symlink((base_ + "plain").c_str(), (base_ + "link").c_str()));

    MigrateLegacySettings();

    struct Case {
        const char* key;
        const char* first;
        const char* second;
    } cases[] = {{"plain", "p1", "p2"},
                 {"same", "s1", "s2"},
                 {"differs", "<none>", "<none>"},
                 {"emptycheck", "e1", ""},
                 {"unchecked", "", "u2"},
                 {".hidden", "<none>", "<none>"},
                 {"readonly", "<none>", "<none>"},
                 {"nomarker", "<none>", "<none>"},
                 {"notlisted", "<none>", "<none>"},
                 {"link", "<none>", "<none>"}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.first, Output("First", c.key)) << c.key;
        EXPECT_EQ(c.second, Output("Second", c.key)) << c.key;
    }
    // The second section is written first, each key added as its folder is found (in name order).
    EXPECT_EQ("[Second]\nemptycheck=\nplain=p2\nsame=s2\nunchecked=u2\n\n[First]\nemptycheck=e1\nplain=p1\n"
              "same=s1\nunchecked=\n",
              ReadFile(base_ + "migrated/postern-accounts.ini"));
}

TEST_F(LegacyMigrationTest, TheOutputFolderIsCreatedEvenWhenNoAccountMoves) {
    // Package x has no folder in the base, so no account can move.
    MakeZip(base_ + "postern-packages.zip", "packages.xml",
            "<Root><Package name=\"x\"><Value first=\"1\"/></Package></Root>");
    WriteFile(base_ + "postern-checklist.xml", "<Root/>");
    MigrateLegacySettings();
    struct stat info {};
    ASSERT_EQ(0, stat((base_ + "migrated").c_str(), &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // No account moved, so no ini file is written inside the created folder.
    EXPECT_FALSE(FileExists(base_ + "migrated/postern-accounts.ini"));
}

TEST_F(LegacyMigrationTest, PackageListReaderRules) {
    std::string zip = base_ + "list.zip";
    // Each case gives the expected result and entry count; a failing read can keep the entries
    // read before the problem, as the comment case shows with one.
    struct Case {
        const char* name;
        const char* member;
        std::string xml;
        bool ok;
        size_t entries;
    } cases[] = {
        {"no entries", "packages.xml", "<Root><Other/></Root>", true, 0},
        {"entry without value", "packages.xml",
         "<Root><Package name=\"a\"/><Package name=\"b\"><Value first=\"1\"/></Package></Root>", true, 1},
        {"both values empty", "packages.xml", "<Root><Package name=\"a\"><Value/></Package></Root>", true, 0},
        {"siblings of any name", "packages.xml",
         "<Root><Package name=\"a\"><Value first=\"1\"/></Package><Other name=\"b\"><Value "
         "second=\"2\"/></Other></Root>",
         true, 2},
        {"comment ends with failure", "packages.xml",
         "<Root><Package name=\"a\"><Value first=\"1\"/></Package><!-- c --><Package name=\"b\"><Value "
         "first=\"2\"/></Package></Root>",
         false, 1},
        {"broken xml", "packages.xml", "<Root><Package", false, 0},
        {"empty member", "packages.xml", "", false, 0},
        {"other member", "else.xml", "<Root/>", false, 0},
        {"deep nesting", "packages.xml", std::string(100000, '<'), false, 0},
        {"deep elements", "packages.xml",
         [] {
             std::string s;
             for (int i = 0; i < 5000; ++i)
                 s += "<a>";
             return s;
         }(),
         false, 0},
        // Quoted "/>" once counted as closings, and the nesting behind them went unseen.
        {"nesting hidden behind a quoted value", "packages.xml",
         [] {
             std::string s = "<Root v=\"";
             for (int i = 0; i < 200000; ++i)
                 s += "/>";
             s += "\">";
             for (int i = 0; i < 200000; ++i)
                 s += "<a>";
             return s;
         }(),
         false, 0},
    };
    for (const Case& c : cases) {
        // zip would add to the previous case's archive, so it is removed first.
        unlink(zip.c_str());
        MakeZip(zip, c.member, c.xml);
        PackageList list;
        // A stale entry shows the reader clears the list before reading: no case counts it, not
        // even the failing ones.
        list["stale"] = {"x", "y"};
        EXPECT_EQ(c.ok, ReadPackageList(zip, list)) << c.name;
        EXPECT_EQ(c.entries, list.size()) << c.name;
    }
    PackageList list;
    // A missing archive and a file that is not a zip both fail.
    EXPECT_FALSE(ReadPackageList(base_ + "missing.zip", list));
    WriteFile(zip, "not a zip at all");
    EXPECT_FALSE(ReadPackageList(zip, list));
}

TEST_F(LegacyMigrationTest, CheckListReaderRules) {
    std::string path = base_ + "check.xml";
    // Duplicate names keep one entry, an account without a value still counts, and stray text
    // fails the read but keeps what came before it.
    struct Case {
        const char* xml;
        bool ok;
        size_t entries;
    } cases[] = {
        {"<Root><Accounts><Account name=\"a\" value=\"1\"/><Account name=\"a\" value=\"2\"/><Account "
         "name=\"b\"/></Accounts></Root>",
         true, 2},
        {"<Root><Other/></Root>", true, 0},
        {"<Root><Accounts><Account name=\"a\"/>text</Accounts></Root>", false, 1},
        {"", false, 0},
        {"<Root>", false, 0},
    };
    for (const Case& c : cases) {
        WriteFile(path, c.xml);
        CheckList list;
        EXPECT_EQ(c.ok, ReadCheckList(path, list)) << c.xml;
        EXPECT_EQ(c.entries, list.size()) << c.xml;
        if (c.ok && c.entries == 2) {
            EXPECT_EQ("1", list["a"]); // the first of two equal keys wins
        }
    }
    CheckList list;
    // A missing check-list file fails the read.
    EXPECT_FALSE(ReadCheckList(base_ + "missing.xml", list));
}
