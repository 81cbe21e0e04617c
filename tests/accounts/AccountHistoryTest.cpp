/*
 * Exercises AccountHistory against MemoryVault, a map-backed PasswordVault that counts its calls
 * and can be told to refuse, and ListView, which keeps the login controls as plain values. Each
 * test gets a fresh temporary base folder and registry root from the fixture. Where old or damaged
 * data is needed, it builds history files byte by byte with Record and Entry. It then checks what
 * LoadHistory, AddToHistory, SaveHistory and the combo methods leave in the entries, the file, the
 * vault and the controls. Passwords are expected in the vault under a target per account kind and
 * never in the file; tests with a write queue run the queued tasks by hand to decide when file and
 * vault are touched.
 */
#include "accounts/AccountHistory.h"

#include "accounts/AccountListView.h"
#include "common/ReadOnlyFolder.h"
#include "common/ScopedStateHome.h"
#include "common/TempDir.h"
#include "platform/store/Registry.h"
#include "res/Paths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace postern;
using testing_support::ReadFile;
using testing_support::ReadOnlyFolder;
using testing_support::ScopedStateHome;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Keeps secrets in a map keyed by target. Each call bumps its counter before looking at refuse, so
// refused calls are counted too, which the "asked once" checks rely on. While refuse is set, Store
// and Remove report failure and Fetch reports Unavailable rather than Missing.
class MemoryVault : public PasswordVault {
public:
    bool Store(const std::string& target, const std::string& password) override {
        ++stores;
        if (refuse)
            return false;
        items[target] = password;
        return true;
    }
    // Missing means the store answered and has no secret, while Unavailable means it could not be
    // asked; the history treats the two differently when loading.
    FetchResult Fetch(const std::string& target, std::string& password) override {
        ++fetches;
        if (refuse)
            return FetchResult::Unavailable;
        auto it = items.find(target);
        if (it == items.end())
            return FetchResult::Missing;
        password = it->second;
        return FetchResult::Found;
    }
    bool Remove(const std::string& target) override {
        ++removes;
        if (refuse)
            return false;
        items.erase(target);
        return true;
    }

    // Target to password; tests seed and inspect it directly, e.g. "postern:account:alice".
    std::map<std::string, std::string> items;
    bool refuse = false;
    int stores = 0;
    int fetches = 0;
    int removes = 0;
};

// The login window's controls as plain values, with the combo's case-insensitive exact search.
class ListView : public AccountListView {
public:
    void ResetContent() override { items.clear(); }
    int AddString(const char* text) override {
        items.push_back(text);
        return static_cast<int>(items.size()) - 1;
    }
    void DeleteString(int index) override { items.erase(items.begin() + index); }
    int FindStringExact(const char* text) override {
        for (size_t i = 0; i < items.size(); ++i)
            if (strcasecmp(items[i].c_str(), text) == 0)
                return static_cast<int>(i);
        return -1;
    }
    void SelectString(const char* value) override { text = value; }
    std::string GetText() override { return text; }
    void SetText(const char* value) override { text = value; }
    void ShowHint(bool shown) override { hint = shown; }
    void SetPassword(const char* value) override { password = value; }
    void SetRemember(bool checked) override { remember = checked; }
    void FocusPassword() override { passwordFocused = true; }

    // Combo items in insertion order, so tests can compare the exact list FillAccountCombo
    // produced.
    std::vector<std::string> items;
    std::string text;
    // Starts as "untouched" so a test can tell a password field cleared to empty from one never
    // set.
    std::string password = "untouched";
    bool hint = false;
    bool remember = false;
    bool passwordFocused = false;
};

class AccountHistoryTest : public testing::Test {
protected:
    void SetUp() override {
        // ASSERT stops the test before anything runs if the temporary base folder is refused.
        ASSERT_TRUE(SetBaseDirectory((dir_.Path() + "/").c_str()));
        // Registry reads go to a per-test folder, so the import in LoadHistory only sees values a
        // test puts there.
        platform::SetRegistryRootDirectory(platform::RegistryRoot::CurrentUser, registry_.Path());
    }
    // Both settings are reset because the temporary folders they point at are deleted with the
    // fixture.
    void TearDown() override {
        SetBaseDirectory(nullptr);
        platform::SetRegistryRootDirectory(platform::RegistryRoot::CurrentUser, "");
    }
    std::string HistoryFile() const { return dir_ / "postern-accounts.dat"; }
    // Collects first-kind names in entry order, oldest first, for comparing whole lists.
    static std::vector<std::string> NamesA(const AccountHistory& history) {
        std::vector<std::string> names;
        for (const AccountEntry& e : history.Entries())
            names.push_back(e.nameA);
        return names;
    }

    TempDir dir_;
    TempDir registry_;
    // One vault per test, shared by every AccountHistory the test creates, so a reload sees what
    // an earlier history stored.
    MemoryVault vault_;
};

// Builds one record as the history file holds it: a 4-byte little-endian length, then the
// zlib-compressed raw bytes of the entry, zero-padded to HistoryRecordSize. compress takes the
// room left after the prefix in length and returns the size it used, which the prefix then stores.
std::string Record(const AccountEntry& entry) {
    std::string record(HistoryRecordSize, '\0');
    uLongf length = HistoryRecordSize - 4;
    compress(reinterpret_cast<Bytef*>(record.data() + 4), &length, reinterpret_cast<const Bytef*>(&entry),
             sizeof entry);
    // Byte 0 gets the lowest 8 bits; e.g. a compressed size of 300 gives bytes 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        record[i] = static_cast<char>(length >> (8 * i));
    return record;
}

// Value-initialising zeroes every field, and copying at most size minus one bytes keeps the last
// byte zero, so each text stays terminated even when the argument is too long.
AccountEntry Entry(const char* nameA, const char* nameB, uint32_t hasPassword = 0,
                   const char* password = "") {
    AccountEntry e{};
    e.hasPassword = hasPassword;
    std::strncpy(e.nameA, nameA, sizeof e.nameA - 1);
    std::strncpy(e.nameB, nameB, sizeof e.nameB - 1);
    std::strncpy(e.passwordText, password, sizeof e.passwordText - 1);
    return e;
}

} // namespace

TEST_F(AccountHistoryTest, SavesRecordsWithoutPasswordsAndLoadsThemBack) {
    AccountHistory history(vault_);
    history.AddToHistory("alice", "alice-b", true, "s3cret", nullptr);
    // bob is not remembered, so the password passed with it must reach neither the file nor the
    // vault.
    history.AddToHistory("bob", "", false, "ignored", nullptr);
    EXPECT_EQ(1, history.SaveHistory());

    std::string bytes = ReadFile(HistoryFile());
    // Records have a fixed size, so two entries make exactly two records.
    ASSERT_EQ(2 * HistoryRecordSize, bytes.size());
    EXPECT_EQ(std::string::npos, bytes.find("s3cret"));
    auto records =
        AccountHistory::DecodeRecords(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(1u, records[0].hasPassword);
    EXPECT_STREQ("", records[0].passwordText); // the file never holds the password
    // Kind-A secrets go under "postern:account:" plus the first-kind name; only alice's is there.
    EXPECT_EQ("s3cret", vault_.items["postern:account:alice"]);
    EXPECT_EQ(1u, vault_.items.size());

    AccountHistory loaded(vault_);
    // Loading fetches each remembered password from the vault back into passwordText.
    EXPECT_EQ(1, loaded.LoadHistory());
    ASSERT_EQ(2u, loaded.Entries().size());
    const AccountEntry& alice = loaded.Entries()[0];
    EXPECT_STREQ("alice", alice.nameA);
    EXPECT_STREQ("alice-b", alice.nameB);
    EXPECT_EQ(1u, alice.hasPassword);
    EXPECT_STREQ("s3cret", alice.passwordText);
    EXPECT_EQ(0u, loaded.Entries()[1].hasPassword);
    EXPECT_STREQ("", loaded.Entries()[1].passwordText);
}

// With a write queue, a save hands over a write of the list as it is at that moment, and writes
// nothing itself: changes made before the queue runs do not leak into the earlier save's file.
TEST_F(AccountHistoryTest, AQueuedSaveWritesTheListAsItWasWhenSaved) {
    AccountHistory history(vault_);
    std::vector<std::function<void()>> queued;
    // The queue only collects the task; nothing is written until the loop below runs it.
    history.SetWriteQueue([&](std::function<void()> write) { queued.push_back(std::move(write)); });
    history.AddToHistory("alice", "", false, "", nullptr);
    history.SaveHistory();
    EXPECT_FALSE(std::filesystem::exists(HistoryFile())) << "the save wrote on the caller's thread";
    ASSERT_FALSE(queued.empty());
    // Added after the save, so the captured write must not include it.
    history.AddToHistory("bob", "", false, "", nullptr);
    for (auto& write : queued)
        write();
    std::string bytes = ReadFile(HistoryFile());
    auto records =
        AccountHistory::DecodeRecords(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(1u, records.size());
    EXPECT_STREQ("alice", records[0].nameA);
}

// A read-only base folder sends the history to the state folder, where the next load finds it. With
// no writable place at all the save writes nothing, still returns 1 and keeps the list in memory.
TEST_F(AccountHistoryTest, AReadOnlyBaseFolderSavesToTheStateFolderOrNowhere) {
    TempDir state;
    ScopedStateHome stateHome(state.Path());
    ReadOnlyFolder readOnly(dir_.Path());
    // Without a read-only mount the condition cannot be made, so the test skips instead of
    // failing.
    if (!readOnly.Active())
        GTEST_SKIP() << "no read-only mount: " << readOnly.Problem();
    AccountHistory history(vault_);
    history.AddToHistory("carol", "", false, "", nullptr);
    // The save still returns 1 although the base folder refused the file.
    EXPECT_EQ(1, history.SaveHistory());
    EXPECT_FALSE(testing_support::FileExists(HistoryFile()));
    // One record under postern/ in the state folder shows where the history went instead.
    EXPECT_EQ(HistoryRecordSize, ReadFile(state / "postern/postern-accounts.dat").size());
    AccountHistory loaded(vault_);
    loaded.LoadHistory();
    EXPECT_EQ(std::vector<std::string>{"carol"}, NamesA(loaded));

    ScopedStateHome nowhere(dir_ / "state"); // inside the read-only folder: cannot be made
    history.AddToHistory("dave", "", false, "", nullptr);
    EXPECT_EQ(1, history.SaveHistory());
    EXPECT_EQ(HistoryRecordSize, ReadFile(state / "postern/postern-accounts.dat").size()) << "left as it was";
    EXPECT_EQ((std::vector<std::string>{"carol", "dave"}), NamesA(history));
}

TEST_F(AccountHistoryTest, TheTwentyFirstAccountDropsTheOldestAndReLoginMovesToNewest) {
    AccountHistory history(vault_);
    ListView list;
    list.items.push_back("user0x"); // an item that merely starts like the oldest account
    // Twenty remembered accounts fill the history; the combo then holds them plus the extra item,
    // 21 in all.
    for (int i = 0; i < 20; ++i) {
        std::string name = "user" + std::to_string(i);
        history.AddToHistory(name.c_str(), "", true, ("pw" + std::to_string(i)).c_str(), &list);
    }
    ASSERT_EQ(20u, history.Entries().size());
    ASSERT_EQ(21u, list.items.size());

    // A twenty-first account evicts user0, the oldest: the count stays 20, user1 moves to the
    // front, and user0 leaves the combo by exact match only.
    history.AddToHistory("user20", "", false, "", &list);
    ASSERT_EQ(20u, history.Entries().size());
    EXPECT_STREQ("user1", history.Entries().front().nameA);
    EXPECT_STREQ("user20", history.Entries().back().nameA);
    EXPECT_EQ(-1, list.FindStringExact("user0"));
    EXPECT_NE(-1, list.FindStringExact("user0x"));
    EXPECT_EQ(0u, vault_.items.count("postern:account:user0")); // its password went with it

    // Logging in again moves the account to the newest place and keeps the list and combo as they are.
    history.AddToHistory("user5", "", false, "", &list);
    EXPECT_EQ(20u, history.Entries().size());
    EXPECT_STREQ("user5", history.Entries().back().nameA);
    std::vector<std::string> names = NamesA(history);
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "user5"));
    // Logging in again with remember off clears hasPassword on the moved entry.
    EXPECT_EQ(0u, history.Entries().back().hasPassword);
    EXPECT_EQ(0u, vault_.items.count("postern:account:user5")); // no longer remembered
    EXPECT_EQ(1, std::count(list.items.begin(), list.items.end(), "user5"));
    // Still 21: the name was already in the combo, so nothing was added.
    EXPECT_EQ(21u, list.items.size());
}

TEST_F(AccountHistoryTest, DamagedAndTruncatedRecordsNeverBreakTheLoad) {
    // Six records follow: one good, three damaged, one with unterminated texts and one cut short.
    std::string bytes = Record(Entry("first", "one"));
    std::string garbage(HistoryRecordSize, '\x5a');
    // The length prefix claims 100 bytes, but they are filler that zlib cannot inflate.
    garbage[0] = 100, garbage[1] = garbage[2] = garbage[3] = 0;
    bytes += garbage;
    std::string tooLong = Record(Entry("hidden", ""));
    tooLong[0] = '\xff', tooLong[1] = '\xff'; // length beyond the record
    bytes += tooLong;
    // A record that inflates but not to a whole entry.
    std::string shortRecord(HistoryRecordSize, '\0');
    uLongf length = HistoryRecordSize - 4;
    compress(reinterpret_cast<Bytef*>(shortRecord.data() + 4), &length, reinterpret_cast<const Bytef*>("abc"),
             3);
    // Only the low length byte is set; the three-byte input compresses to well under 256 bytes,
    // and the other prefix bytes are already zero.
    shortRecord[0] = static_cast<char>(length);
    bytes += shortRecord;
    // An entry whose texts fill their fields without a terminator.
    AccountEntry full;
    // Every byte, including where terminators would be, becomes 'x'; only hasPassword is then set
    // back to zero.
    std::memset(&full, 'x', sizeof full);
    full.hasPassword = 0;
    bytes += Record(full);
    bytes += Record(Entry("last", "")).substr(0, 300); // truncated: ignored
    WriteFile(HistoryFile(), bytes);

    AccountHistory history(vault_);
    history.LoadHistory();
    // Five entries: the truncated sixth record is dropped, while each damaged record still yields
    // an entry.
    ASSERT_EQ(5u, history.Entries().size());
    EXPECT_STREQ("first", history.Entries()[0].nameA);
    // The three damaged records load as blank entries with no name and no password.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_STREQ("", history.Entries()[i].nameA) << i;
        EXPECT_EQ(0u, history.Entries()[i].hasPassword) << i;
    }
    // The 'x'-filled entry is kept, its texts cut to 127 characters and terminated rather than
    // read past their fields.
    EXPECT_EQ(127u, std::strlen(history.Entries()[4].nameA));
    EXPECT_EQ(127u, std::strlen(history.Entries()[4].passwordText));
}

// Opening a FIFO for reading waits for a writer: a history file that is one reads as no history.
TEST_F(AccountHistoryTest, AFifoInPlaceOfTheFileIsNotWaitedFor) {
    ASSERT_EQ(0, mkfifo(HistoryFile().c_str(), 0600));
    AccountHistory history(vault_);
    EXPECT_EQ(1, history.LoadHistory());
    EXPECT_TRUE(history.Entries().empty());
}

TEST_F(AccountHistoryTest, PasswordsOfOlderFilesMoveToTheStore) {
    // Older records carry the password as cleartext in passwordText; "gone" is marked remembered
    // but carries no password.
    WriteFile(HistoryFile(), Record(Entry("old", "", 1, "cleartext")) + Record(Entry("gone", "", 1, "")));
    AccountHistory history(vault_);
    history.LoadHistory();
    ASSERT_EQ(2u, history.Entries().size());
    EXPECT_STREQ("cleartext", history.Entries()[0].passwordText);
    // Loading copies the file's password into the vault under the account's target.
    EXPECT_EQ("cleartext", vault_.items["postern:account:old"]);
    // Remembered in the file but not in the store: nothing to fill in.
    EXPECT_EQ(0u, history.Entries()[1].hasPassword);
    // The rewritten file no longer holds the cleartext once the vault has it.
    history.SaveHistory();
    EXPECT_EQ(std::string::npos, ReadFile(HistoryFile()).find("cleartext"));
}

TEST_F(AccountHistoryTest, WhenTheStoreRefusesThePasswordIsNotRemembered) {
    // Set before loading, so moving a's and b's file passwords and storing c's all meet a refusal.
    vault_.refuse = true;
    WriteFile(HistoryFile(), Record(Entry("a", "", 1, "p1")) + Record(Entry("b", "", 1, "p2")));
    AccountHistory history(vault_);
    history.LoadHistory();
    history.AddToHistory("c", "", true, "p3", nullptr);
    for (const AccountEntry& e : history.Entries()) {
        EXPECT_EQ(0u, e.hasPassword) << e.nameA;
        EXPECT_STREQ("", e.passwordText) << e.nameA;
    }
    EXPECT_EQ(1, vault_.stores); // a refusing store is asked once, not once per account
    history.SaveHistory();
    std::string bytes = ReadFile(HistoryFile());
    for (const char* secret : {"p1", "p2", "p3"})
        EXPECT_EQ(std::string::npos, bytes.find(secret));
}

TEST_F(AccountHistoryTest, AStoreThatCannotBeAskedIsAskedOnce) {
    std::string bytes;
    // Five remembered entries with empty passwords, so loading needs the vault for each one.
    for (int i = 0; i < 5; ++i)
        bytes += Record(Entry(("acct" + std::to_string(i)).c_str(), "", 1, ""));
    WriteFile(HistoryFile(), bytes);
    vault_.refuse = true;
    AccountHistory history(vault_);
    history.LoadHistory();
    // The first Unavailable answer stops the remaining four fetches.
    EXPECT_EQ(1, vault_.fetches);
    for (const AccountEntry& e : history.Entries())
        EXPECT_EQ(0u, e.hasPassword) << e.nameA;
    history.AddToHistory("acct0", "", true, "new", nullptr);
    // After that failure AddToHistory does not call Store at all.
    EXPECT_EQ(0, vault_.stores);
    EXPECT_EQ(1, vault_.removes) << "the replaced entry's secret is still deleted";
}

// A secret must not outlive its account: removal always deletes it, even after the store failed once
// (which also cleared hasPassword on loading), and a delete the store could not do is finished by the
// next call that reaches it, in this window or after a restart.
TEST_F(AccountHistoryTest, RemovingAnAccountDeletesItsSecretEvenAfterAStoreFailure) {
    // Each account's secret is seeded in the vault; keep's must survive everything below.
    vault_.items["postern:account:a"] = "pa";
    vault_.items["postern:account:b"] = "pb";
    vault_.items["postern:account:c"] = "pc";
    vault_.items["postern:account:keep"] = "pk";
    WriteFile(HistoryFile(), Record(Entry("a", "", 1)) + Record(Entry("b", "", 1)) +
                                 Record(Entry("c", "", 1)) + Record(Entry("keep", "", 1)));
    ListView list;
    {
        vault_.refuse = true; // the service times out while the list loads
        AccountHistory history(vault_);
        history.LoadHistory();
        vault_.refuse = false;
        list.text = "a";
        history.RemoveCurrentAccount(AccountKindA, list);
        EXPECT_EQ(0u, vault_.items.count("postern:account:a"))
            << "removal tries although the store failed before";

        vault_.refuse = true;
        list.text = "b";
        history.RemoveCurrentAccount(AccountKindA, list);
        // The refused delete is kept as a pending removal, by target.
        EXPECT_EQ(std::vector<std::string>{"postern:account:b"}, history.PendingRemovals());
        vault_.refuse = false;
        history.AddToHistory("b", "", true, "again", nullptr); // the same name remembered anew
        EXPECT_EQ("again", vault_.items["postern:account:b"])
            << "a newer secret is not taken by the old delete";
        // Remembering the name again drops the pending delete instead of running it after the new
        // store.
        EXPECT_TRUE(history.PendingRemovals().empty());

        vault_.refuse = true;
        list.text = "c";
        history.RemoveCurrentAccount(AccountKindA, list);
        // Saving keeps the still-pending delete of c, which the restarted history picks up.
        history.SaveHistory();
    }
    // The refused delete left c's secret in place for now.
    EXPECT_EQ("pc", vault_.items["postern:account:c"]);
    vault_.refuse = false;
    AccountHistory restarted(vault_);
    restarted.LoadHistory(); // its first answered call finishes the delete
    EXPECT_EQ(0u, vault_.items.count("postern:account:c"));
    EXPECT_EQ("pk", vault_.items["postern:account:keep"]);
    EXPECT_TRUE(restarted.PendingRemovals().empty());
    restarted.SaveHistory();
    AccountHistory again(vault_);
    again.LoadHistory();
    // Once the delete is done it is no longer saved, so a further load finds nothing pending.
    EXPECT_TRUE(again.PendingRemovals().empty());
}

// With a write queue the store is asked only by the queued tasks, in the order of the operations: a
// password stored, then its account removed, leaves no secret; a refused store is not claimed by the
// file, and a refusing store is asked once.
TEST_F(AccountHistoryTest, WithAWriteQueueTheStoreIsAskedByTheTasksInOrder) {
    std::vector<std::function<void()>> queued;
    // Swaps the queue out first, so tasks queued while these run wait for the next call.
    auto runQueued = [&queued] {
        std::vector<std::function<void()>> tasks;
        tasks.swap(queued);
        for (std::function<void()>& task : tasks)
            task();
    };
    // Decodes the saved file and returns the first record whose first-kind name matches, or
    // nothing.
    auto savedEntry = [this](const char* name) {
        std::string bytes = ReadFile(HistoryFile());
        for (const AccountEntry& e :
             AccountHistory::DecodeRecords(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
            if (std::string(e.nameA) == name)
                return std::optional<AccountEntry>(e);
        return std::optional<AccountEntry>();
    };
    AccountHistory history(vault_);
    history.SetWriteQueue([&queued](std::function<void()> task) { queued.push_back(std::move(task)); });
    ListView list;
    history.AddToHistory("alice", "", true, "s3cret", &list);
    history.SaveHistory();
    EXPECT_EQ(0, vault_.stores) << "the store was asked on the caller's thread";
    EXPECT_STREQ("s3cret", history.Entries().back().passwordText) << "the window still shows it";
    runQueued();
    EXPECT_EQ("s3cret", vault_.items["postern:account:alice"]);
    ASSERT_TRUE(savedEntry("alice"));
    // The file marks alice remembered only after the queued store has succeeded.
    EXPECT_EQ(1u, savedEntry("alice")->hasPassword);
    EXPECT_EQ(std::string::npos, ReadFile(HistoryFile()).find("s3cret"));

    // bob is remembered and then removed before any task runs, so both vault calls wait in the
    // queue in that order.
    history.AddToHistory("bob", "", true, "pw-b", &list);
    list.text = "bob";
    history.RemoveCurrentAccount(AccountKindA, list);
    EXPECT_EQ(0, vault_.removes);
    runQueued();
    EXPECT_EQ(0u, vault_.items.count("postern:account:bob")) << "the delete ran before the store";
    EXPECT_FALSE(savedEntry("bob"));

    // From here the vault refuses: carol's store is tried and fails, and dave's is never tried.
    vault_.refuse = true;
    history.AddToHistory("carol", "", true, "pw-c", &list);
    history.SaveHistory();
    history.AddToHistory("dave", "", true, "pw-d", &list);
    history.SaveHistory();
    runQueued();
    // Three stores in all: alice, bob and carol; dave's is skipped after carol's refusal.
    EXPECT_EQ(3, vault_.stores) << "a refusing store is asked once";
    for (const char* name : {"carol", "dave"}) {
        ASSERT_TRUE(savedEntry(name)) << name;
        EXPECT_EQ(0u, savedEntry(name)->hasPassword) << name;
    }
    // alice's earlier successful store keeps her record remembered after the refusals.
    EXPECT_EQ(1u, savedEntry("alice")->hasPassword);
}

TEST_F(AccountHistoryTest, FindAndRemoveUseTheCurrentKind) {
    AccountHistory history(vault_);
    ListView list;
    history.AddToHistory("Carol", "carol-b", true, "pw", &list);
    history.AddToHistory("dave", "dave-b", false, "", &list);
    // Lookup is case-sensitive and uses only the given kind's name, so a kind-B name never matches
    // as kind A.
    EXPECT_EQ(nullptr, history.FindAccount("carol", AccountKindA)); // exact bytes
    ASSERT_NE(nullptr, history.FindAccount("Carol", AccountKindA));
    ASSERT_NE(nullptr, history.FindAccount("carol-b", AccountKindB));
    EXPECT_EQ(nullptr, history.FindAccount("carol-b", AccountKindA));

    list.text = "carol-b";
    // Removal looks the combo text up as a kind-B name, deletes carol's entry and her secret, and
    // clears the text and password fields.
    history.RemoveCurrentAccount(AccountKindB, list);
    ASSERT_EQ(1u, history.Entries().size());
    EXPECT_STREQ("dave", history.Entries()[0].nameA);
    EXPECT_EQ(0u, vault_.items.size());
    EXPECT_EQ("", list.text);
    EXPECT_EQ("", list.password);
}

TEST_F(AccountHistoryTest, FillingTheComboPreselectsAnAccount) {
    AccountHistory history(vault_);
    ListView empty;
    history.FillAccountCombo(AccountKindA, "", empty);
    EXPECT_TRUE(empty.hint);
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ("untouched", empty.password); // no password is filled

    // Four accounts, oldest first; only bea and cat also have a kind-B name.
    history.AddToHistory("ann", "", true, "ann-pw", nullptr);
    history.AddToHistory("bea", "bea-b", false, "", nullptr);
    history.AddToHistory("cat", "cat-b", true, "cat-pw", nullptr);
    history.AddToHistory("dan", "", false, "", nullptr);

    ListView selected;
    // The exact match is selected, its stored password is filled in and remember is checked; focus
    // stays put because a password is there.
    history.FillAccountCombo(AccountKindA, "ann", selected);
    EXPECT_EQ((std::vector<std::string>{"ann", "bea", "cat", "dan"}), selected.items);
    EXPECT_EQ("ann", selected.text);
    EXPECT_EQ("ann-pw", selected.password);
    EXPECT_TRUE(selected.remember);
    EXPECT_FALSE(selected.passwordFocused);

    // No match: the newest name of the kind; without a password the focus goes to the password field.
    ListView newest;
    // Preset so the test sees FillAccountCombo hide the hint once a name is chosen.
    newest.hint = true;
    history.FillAccountCombo(AccountKindA, "nobody", newest);
    EXPECT_EQ("dan", newest.text);
    EXPECT_FALSE(newest.hint);
    EXPECT_TRUE(newest.passwordFocused);
    EXPECT_EQ("untouched", newest.password);

    // The second kind lists only entries that have a name of that kind.
    ListView kindB;
    history.FillAccountCombo(AccountKindB, "", kindB);
    EXPECT_EQ((std::vector<std::string>{"bea-b", "cat-b"}), kindB.items);
    // cat-b, the newest kind-B name, is preselected with cat's password.
    EXPECT_EQ("cat-b", kindB.text);
    EXPECT_EQ("cat-pw", kindB.password);
    EXPECT_FALSE(kindB.passwordFocused);

    std::string selectedAccount;
    ListView chosen;
    // bea has no password, so the field is cleared and remember unchecked.
    EXPECT_TRUE(history.SelectAccount("bea-b", AccountKindB, chosen, selectedAccount));
    EXPECT_EQ("bea-b", selectedAccount);
    EXPECT_EQ("bea-b", chosen.text);
    EXPECT_EQ("", chosen.password);
    EXPECT_FALSE(chosen.remember);
    EXPECT_TRUE(history.SelectAccount("cat", AccountKindA, chosen, selectedAccount));
    EXPECT_EQ("cat-pw", chosen.password);
    EXPECT_TRUE(chosen.remember);
    // An unknown name returns false and leaves selectedAccount as it was.
    EXPECT_FALSE(history.SelectAccount("zed", AccountKindA, chosen, selectedAccount));
    EXPECT_EQ("cat", selectedAccount);
}

TEST_F(AccountHistoryTest, ImportsRegistryAccountsWithoutAHistoryFile) {
    using namespace platform;
    // Writes one registry value whose data is the plain text XORed byte by byte with the name
    // repeated, e.g. for "ann" bytes 0 to 3 use a, n, n, a; empty data stays empty.
    auto put = [](const char* keyPath, const char* name, uint32_t type, const std::string& plain) {
        RegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(RegistryRoot::CurrentUser, keyPath, KEY_ALL_ACCESS, key));
        std::string data = plain;
        size_t n = std::strlen(name);
        for (size_t i = 0; i < data.size() && n > 0; ++i)
            data[i] = static_cast<char>(data[i] ^ name[i % n]);
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueEx(key, name, type, data.data(), static_cast<uint32_t>(data.size())));
    };
    const char* keyA = "Software\\Postern\\SavedAccounts";
    const char* keyB = "Software\\Postern\\SavedAccountsB";
    put(keyA, "ann", REG_BINARY, "a-password-longer-20"); // 20 bytes, name repeated many times
    // A REG_SZ value is not imported.
    put(keyA, "text", REG_SZ, "abc");
    // 21 bytes is one more than the 20 that the ann case shows are accepted, so this account is
    // skipped.
    put(keyA, "toolong", REG_BINARY, std::string(21, 'q'));
    // Empty data imports the account without a password.
    put(keyA, "nopass", REG_BINARY, "");
    put(keyA, "namewithtwentychars!", REG_BINARY, "x"); // does not fit the 20-character name buffer
    put(keyB, "ben", REG_BINARY, "pw-b");
    put(keyB, "cid", REG_BINARY, "pw-c");
    // A name that starts with a NUL byte (written into the values file directly, as no call can):
    // taken, it would be an account without a name whose password goes under the bare prefix.
    bool appended = false;
    // Finds the values file of the key that holds cid and appends one raw value record to it.
    for (const auto& item : std::filesystem::recursive_directory_iterator(registry_.Path())) {
        if (item.path().filename() != ".values" || ReadFile(item.path()).find("cid") == std::string::npos)
            continue;
        std::ofstream out(item.path(), std::ios::binary | std::ios::app);
        const char record[] = {3, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, '\0', 'a', 'a', 'b', 'c', 'p', 'w'};
        out.write(record, sizeof record);
        appended = out.good();
    }
    // Fails if no such values file was found or the write went wrong.
    ASSERT_TRUE(appended);

    AccountHistory history(vault_);
    history.LoadHistory();
    // Four entries: ann and nopass of kind A, ben and cid of kind B; text, toolong, the long name
    // and the NUL-named value are skipped.
    ASSERT_EQ(4u, history.Entries().size());
    const auto& e = history.Entries();
    EXPECT_STREQ("ann", e[0].nameA);
    EXPECT_STREQ("a-password-longer-20", e[0].passwordText);
    EXPECT_EQ(1u, e[0].hasPassword);
    EXPECT_STREQ("nopass", e[1].nameA);
    EXPECT_EQ(0u, e[1].hasPassword);
    EXPECT_STREQ("ben", e[2].nameB);
    EXPECT_STREQ("", e[2].nameA);
    EXPECT_STREQ("pw-b", e[2].passwordText);
    // Second-kind accounts have no first-kind name; each keeps its own password in the store.
    EXPECT_EQ("a-password-longer-20", vault_.items["postern:account:ann"]);
    // Kind-B secrets go under "postern:account-b:" plus the kind-B name.
    EXPECT_EQ("pw-b", vault_.items["postern:account-b:ben"]);
    EXPECT_EQ("pw-c", vault_.items["postern:account-b:cid"]);
    EXPECT_EQ(0u, vault_.items.count("postern:account-b:"));
}

TEST_F(AccountHistoryTest, RemembersThroughTheRealCredentialStore) {
    // AccountHistory built without a vault uses the real credential store, which needs a session
    // bus.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus)
        GTEST_SKIP() << "no session bus (run through scripts/with-test-session)";
    // The process id keeps the name apart from other runs that share the keyring.
    std::string name = "history-" + std::to_string(getpid());
    {
        AccountHistory history;
        history.AddToHistory(name.c_str(), "", true, "through the keyring", nullptr);
        ASSERT_EQ(1u, history.Entries().back().hasPassword);
        history.SaveHistory();
    }
    AccountHistory loaded;
    loaded.LoadHistory();
    ASSERT_EQ(1u, loaded.Entries().size());
    EXPECT_STREQ("through the keyring", loaded.Entries()[0].passwordText);
    ListView list;
    list.text = name;
    // Removing the account deletes its keyring secret, so later lookups of the name find none.
    loaded.RemoveCurrentAccount(AccountKindA, list);
    AccountHistory again;
    again.AddToHistory(name.c_str(), "", false, "", nullptr); // nothing left to fetch for this name
    again.SaveHistory();
    AccountHistory last;
    last.LoadHistory();
    // Nothing is found in the keyring for the name, so it loads as not remembered.
    EXPECT_EQ(0u, last.Entries()[0].hasPassword);
}
