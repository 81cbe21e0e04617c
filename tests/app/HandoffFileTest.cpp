#include "app/HandoffFile.h"

#include "common/ReadOnlyFolder.h"
#include "common/ScopedStateHome.h"
#include "common/TempDir.h"
#include "platform/store/CredentialStore.h"
#include "platform/store/ProfileFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/stat.h>

using namespace postern;
using testing_support::ReadOnlyFolder;
using testing_support::ScopedStateHome;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

constexpr const char* Target = "postern:handoff";

// The credential store of a test: secrets by target, in memory.
class MemoryVault : public PasswordVault {
public:
    bool Store(const std::string& target, const std::string& password) override {
        secrets[target] = password;
        return true;
    }
    FetchResult Fetch(const std::string& target, std::string& password) override {
        auto it = secrets.find(target);
        if (it == secrets.end())
            return FetchResult::Missing;
        password = it->second;
        return FetchResult::Found;
    }
    bool Remove(const std::string& target) override {
        secrets.erase(target);
        return true;
    }
    std::map<std::string, std::string> secrets;
};

class HandoffTest : public testing::Test {
protected:
    void SetUp() override { SetHandoffDirectory(host_.Path()); }
    void TearDown() override { SetHandoffDirectory(""); }

    std::string FilePath() const { return host_ / "postern-handoff.ini"; }
    std::string Value(const std::string& path, const char* key) const {
        char buffer[256];
        platform::GetPrivateProfileString("Handoff", key, "<missing>", buffer, sizeof buffer, path.c_str());
        return buffer;
    }

    TempDir host_;
    MemoryVault vault_;
};

} // namespace

TEST_F(HandoffTest, WrittenValuesAreTakenOnceAndThePasswordNeverReachesTheFile) {
    ASSERT_TRUE(WriteHandoff(true, "alice", "s3cret-pass", vault_));
    EXPECT_EQ("1", Value(FilePath(), "Kind"));
    EXPECT_EQ("alice", Value(FilePath(), "Account"));
    EXPECT_EQ("", Value(FilePath(), "Password"));
    EXPECT_EQ(std::string::npos, testing_support::ReadFile(FilePath()).find("s3cret"));
    struct stat info {};
    ASSERT_EQ(0, stat(FilePath().c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    EXPECT_EQ("s3cret-pass", vault_.secrets[Target]);

    HandoffLogin login;
    ASSERT_TRUE(TakeHandoff(login, vault_));
    EXPECT_EQ(1, login.accountKind);
    EXPECT_EQ("alice", login.accountName);
    EXPECT_EQ("s3cret-pass", login.password);
    EXPECT_TRUE(vault_.secrets.empty()); // the credential is taken away
    EXPECT_EQ("", Value(FilePath(), "Kind"));
    EXPECT_EQ("", Value(FilePath(), "Account"));

    HandoffLogin again;
    EXPECT_FALSE(TakeHandoff(again, vault_)); // cleared: nothing to log in with a second time
}

TEST_F(HandoffTest, TheKindMustBeExactlyOneCharacter) {
    struct Case {
        const char* kind; // nullptr: no key
        bool taken;
        int accountKind;
    };
    const Case cases[] = {
        {"0", true, 0}, {"1", true, 1},   {"7", true, 1},      {"x", true, 0},
        {"", false, 0}, {"10", false, 0}, {nullptr, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind ? c.kind : "(none)");
        std::string file = "[Handoff]\nAccount=bob\nPassword=\n";
        if (c.kind)
            file += std::string("Kind=") + c.kind + "\n";
        WriteFile(FilePath(), file);
        vault_.secrets[Target] = "pw";
        HandoffLogin login;
        EXPECT_EQ(c.taken, TakeHandoff(login, vault_));
        if (c.taken) {
            EXPECT_EQ(c.accountKind, login.accountKind);
            EXPECT_EQ("bob", login.accountName);
            EXPECT_EQ("pw", login.password);
        } else {
            EXPECT_EQ("", login.accountName);
            EXPECT_EQ("", login.password);
        }
        // Used or not, the values are cleared and the credential is gone.
        EXPECT_EQ("", Value(FilePath(), "Account"));
        EXPECT_EQ(0u, vault_.secrets.count(Target));
    }
}

TEST_F(HandoffTest, APasswordInTheFileOfAnEarlierInstallationIsUsedAndCleared) {
    WriteFile(FilePath(), "[Handoff]\nKind=0\nAccount=carol\nPassword=old-secret\n");
    vault_.secrets[Target] = "stale";
    HandoffLogin login;
    ASSERT_TRUE(TakeHandoff(login, vault_));
    EXPECT_EQ("old-secret", login.password);
    EXPECT_EQ(0u, vault_.secrets.count(Target)) << "the credential beside it is taken away too";
    EXPECT_EQ("", Value(FilePath(), "Password"));
    EXPECT_EQ(std::string::npos, testing_support::ReadFile(FilePath()).find("old-secret"));
}

TEST_F(HandoffTest, ValuesEndAtTheirFirstNulByte) {
    using namespace std::string_literals;
    WriteFile(FilePath(), "[Handoff]\nKind=1\0zz\nAccount=bob\0mallory\nPassword=pw\0more\n"s);
    HandoffLogin login;
    ASSERT_TRUE(TakeHandoff(login, vault_)) << "a kind of one character before the NUL";
    EXPECT_EQ(1, login.accountKind);
    EXPECT_EQ("bob"s, login.accountName);
    EXPECT_EQ("pw"s, login.password);
}

TEST_F(HandoffTest, MissingFileOrCredential) {
    HandoffLogin none;
    EXPECT_FALSE(TakeHandoff(none, vault_));
    EXPECT_FALSE(testing_support::FileExists(FilePath())); // reading creates nothing

    ASSERT_TRUE(WriteHandoff(false, "dave", "pw", vault_));
    vault_.secrets.clear(); // the store lost it
    HandoffLogin login;
    ASSERT_TRUE(TakeHandoff(login, vault_));
    EXPECT_EQ("dave", login.accountName);
    EXPECT_EQ("", login.password); // the window then asks for it
}

TEST_F(HandoffTest, AHostFolderThatCannotBeWrittenSendsTheFileToTheStateFolder) {
    TempDir state;
    ScopedStateHome stateHome(state.Path());
    ReadOnlyFolder readOnly(host_.Path());
    if (!readOnly.Active())
        GTEST_SKIP() << "no read-only mount: " << readOnly.Problem();
    ASSERT_TRUE(WriteHandoff(false, "erin", "pw", vault_));
    EXPECT_FALSE(testing_support::FileExists(FilePath()));
    std::string moved = state / "postern/postern-handoff.ini";
    EXPECT_EQ("erin", Value(moved, "Account"));
    HandoffLogin login;
    ASSERT_TRUE(TakeHandoff(login, vault_));
    EXPECT_EQ("erin", login.accountName);
    EXPECT_EQ("", Value(moved, "Account"));
}

// A host folder others may write into could hold a planted file: the hand-off goes to the user's
// state folder, and nothing in the host folder is read. In the user's own folder, a link or another
// user's file is never read either.
TEST_F(HandoffTest, AFileOthersCouldHavePlantedIsNeverRead) {
    TempDir state;
    ScopedStateHome stateHome(state.Path());
    const std::string planted = "[Handoff]\nKind=0\nAccount=mallory\nPassword=planted\n";
    std::string moved = state / "postern/postern-handoff.ini";

    ASSERT_EQ(0, chmod(host_.Path().c_str(), 0777));
    WriteFile(FilePath(), planted);
    HandoffLogin shared;
    EXPECT_FALSE(TakeHandoff(shared, vault_));
    EXPECT_EQ("", shared.password);
    ASSERT_TRUE(WriteHandoff(false, "erin", "pw", vault_));
    EXPECT_EQ("erin", Value(moved, "Account"));
    EXPECT_EQ("mallory", Value(FilePath(), "Account")) << "the shared folder's file is left alone";
    ASSERT_EQ(0, chmod(host_.Path().c_str(), 0700));
    ASSERT_EQ(0, unlink(FilePath().c_str()));

    // Own folder, but the file is a link to one elsewhere.
    TempDir elsewhere;
    WriteFile(elsewhere / "target.ini", planted);
    ASSERT_EQ(0, symlink((elsewhere / "target.ini").c_str(), FilePath().c_str()));
    HandoffLogin linked;
    EXPECT_FALSE(TakeHandoff(linked, vault_));
    EXPECT_EQ("", linked.password);
    ASSERT_EQ(0, unlink(FilePath().c_str()));

    // Own folder, someone else's file (only root can make one here).
    if (geteuid() == 0) {
        WriteFile(FilePath(), planted);
        ASSERT_EQ(0, chown(FilePath().c_str(), 65534, 65534));
        HandoffLogin foreign;
        EXPECT_FALSE(TakeHandoff(foreign, vault_));
        EXPECT_EQ("", foreign.password);
    }
}

TEST_F(HandoffTest, WithNowhereToWriteThePasswordIsNotKept) {
    TempDir state;
    std::string notAFolder = state / "file";
    WriteFile(notAFolder, "x");
    ScopedStateHome stateHome(notAFolder); // the state folder cannot be made
    ReadOnlyFolder readOnly(host_.Path());
    if (!readOnly.Active())
        GTEST_SKIP() << "no read-only mount: " << readOnly.Problem();
    vault_.secrets[Target] = "stale";
    EXPECT_FALSE(WriteHandoff(false, "gina", "pw", vault_));
    EXPECT_TRUE(vault_.secrets.empty());
}

TEST_F(HandoffTest, ThePasswordWaitsInTheCredentialStore) {
#if defined(__SANITIZE_THREAD__)
    // GLib's locks wait on futexes the sanitizer cannot see, so its D-Bus threads look racy; the
    // ordinary build runs this test.
    GTEST_SKIP() << "the secret service client is not built for ThreadSanitizer";
#endif
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus)
        GTEST_SKIP() << "no session bus (run through scripts/with-test-session)";
    ASSERT_TRUE(WriteHandoff(false, "frank", "store-secret"));
    std::string secret;
    ASSERT_EQ(platform::CredentialLookup::Found, platform::CredRead(Target, secret));
    EXPECT_EQ("store-secret", secret);

    HandoffLogin login;
    ASSERT_TRUE(TakeHandoff(login));
    EXPECT_EQ("store-secret", login.password);
    EXPECT_EQ(platform::CredentialLookup::NotFound, platform::CredRead(Target, secret));
}

// A hand-off is for the instance started right after the login: one older than its lifetime is never
// used, and the reader (the next instance, or any library start) deletes it; one in its lifetime is
// left to the next instance. The age is the file's Written value, or the file's time without one.
TEST_F(HandoffTest, AHandoffOlderThanItsLifetimeIsNeitherUsedNorKept) {
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    struct Case {
        const char* name;
        long long age;   // seconds before now; the Written value
        bool written;    // false: no Written value, the file's time is that age
        bool fileSecret; // an earlier installation's file: the password in the file
        bool usable;
    } cases[] = {
        {"just written", 0, true, false, true},
        {"within the lifetime", HandoffLifetimeSeconds - 30, true, false, true},
        {"past the lifetime", HandoffLifetimeSeconds + 30, true, false, false},
        {"a day old", 86400, true, false, false},
        {"from the future", -2 * HandoffLifetimeSeconds, true, false, false},
        {"old file without a time, fresh", 10, false, true, true},
        {"old file without a time, stale", HandoffLifetimeSeconds + 30, false, true, false},
    };
    for (bool atLibraryStart : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (atLibraryStart ? " (library start)" : ""));
            vault_.secrets.clear();
            std::string text =
                "[Handoff]\nKind=0\nAccount=alice\nPassword=" + std::string(c.fileSecret ? "in-file" : "") +
                "\n";
            if (c.written)
                text += "Written=" + std::to_string(now - c.age) + "\n";
            WriteFile(FilePath(), text);
            if (!c.written)
                std::filesystem::last_write_time(FilePath(), std::filesystem::file_time_type::clock::now() -
                                                                 std::chrono::seconds(c.age));
            if (!c.fileSecret)
                vault_.secrets[Target] = "s3cret-pass";

            if (atLibraryStart) {
                EXPECT_EQ(!c.usable, DropStaleHandoff(vault_));
                if (c.usable) {
                    EXPECT_EQ("alice", Value(FilePath(), "Account"))
                        << "a hand-off in its lifetime was deleted";
                    EXPECT_EQ(!c.fileSecret, vault_.secrets.count(Target) == 1);
                    continue;
                }
            } else {
                HandoffLogin login;
                EXPECT_EQ(c.usable, TakeHandoff(login, vault_));
                EXPECT_EQ(c.usable ? "alice" : "", login.accountName);
                if (c.usable)
                    EXPECT_EQ(c.fileSecret ? "in-file" : "s3cret-pass", login.password);
                else
                    EXPECT_EQ("", login.password);
            }
            EXPECT_EQ("", Value(FilePath(), "Account"));
            EXPECT_EQ("", Value(FilePath(), "Password"));
            EXPECT_TRUE(vault_.secrets.empty()) << "the credential outlived its hand-off";
        }
    }
    // Nothing waiting: a library start asks nothing of the store.
    vault_.secrets[Target] = "unrelated";
    std::filesystem::remove(FilePath());
    EXPECT_FALSE(DropStaleHandoff(vault_));
    EXPECT_EQ(1u, vault_.secrets.count(Target));
}
