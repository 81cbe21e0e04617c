#pragma once
// The remembered accounts: up to 20 entries, oldest first, kept in a file of fixed-size compressed
// records beside the skin's base folder. Passwords never go into that file: a remembered password
// lives in the credential store under a target made of a fixed prefix and the account name, and is
// deleted with its entry. A delete the store could not do is kept (in memory and, on saving, in a
// small file beside the history) and finished by the next store call that gets through.
//
// Every operation here runs on the user-interface thread. The credential store calls they make are
// bounded (see platform/CredentialStore.h), so a missing or silent secret service costs at most that
// bound and never blocks the window for good. With a write queue, every store call after loading (a
// password stored or deleted) and every file write is a task on that queue, in the order of the
// operations, and the state those calls keep (the deletes still to do, a store that failed) is touched
// only by those tasks: loading asks the store on its own thread, before anything is queued.
#include "accounts/AccountEntry.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace postern {

class AccountListView;

// Where remembered passwords go. The system's implementation is the credential store; tests may
// substitute their own.
class PasswordVault {
public:
    virtual ~PasswordVault() = default;
    virtual bool Store(const std::string& target, const std::string& password) = 0;
    enum class FetchResult { Found, Missing, Unavailable };
    virtual FetchResult Fetch(const std::string& target, std::string& password) = 0;
    // True when the target holds no secret afterwards (also when it held none).
    virtual bool Remove(const std::string& target) = 0;
};

// The credential store, with one trace line per failure.
PasswordVault& SystemPasswordVault();

constexpr size_t MaxHistoryEntries = 20;
constexpr size_t HistoryRecordSize = 516;

class AccountHistory {
public:
    explicit AccountHistory(PasswordVault& vault = SystemPasswordVault()) : vault_(vault) {}

    // Reads the history file; when there is none, imports the accounts an earlier installation kept
    // in the registry and runs the legacy settings migration. Returns 1.
    int LoadHistory();
    // Replaces the history file with the current list. Returns 1 (a failure is traced). The bytes are
    // taken now; with a write queue the file is written by whoever runs the queue's tasks.
    int SaveHistory();
    // Where the file writes go: each is a task with its own copy of the bytes, handed to queue in the
    // order of the saves. Without one they are written at once.
    void SetWriteQueue(std::function<void(std::function<void()>)> queue) { writeQueue_ = std::move(queue); }
    // Remembers the account that just logged in as the newest entry (see the .cpp for the order).
    void AddToHistory(const char* accountNameA, const char* accountNameB, bool remember, const char* password,
                      AccountListView* list);
    // Removes the account whose name (of the current kind) is in the combo box, and saves the history.
    void RemoveCurrentAccount(int accountKind, AccountListView& list);
    // Rebuilds the combo's list with the names of the kind and pre-selects the selected account (or
    // the newest one), filling in its remembered password. An empty history shows the kind's hint.
    void FillAccountCombo(int accountKind, const std::string& selectedAccount, AccountListView& view);
    // An account chosen in the combo's list: shows it and its remembered password and makes it the
    // selected account. False (and nothing changes) when it is not in the history.
    bool SelectAccount(const char* name, int accountKind, AccountListView& view,
                       std::string& selectedAccount);
    // The first entry whose name of the kind equals the name exactly, or nullptr.
    AccountEntry* FindAccount(const char* name, int accountKind);

    // The accounts an earlier installation kept in the registry, appended to the list.
    void ImportRegistryAccounts();

    std::vector<AccountEntry>& Entries() { return accountHistory_; }
    const std::vector<AccountEntry>& Entries() const { return accountHistory_; }

    // The credential-store target of an entry.
    static std::string CredentialTarget(const AccountEntry& entry);
    // The history file's path for reading (its usual place, or the user's state folder).
    static std::string HistoryFilePath();
    // The targets whose secrets still have to be deleted.
    const std::vector<std::string>& PendingRemovals() const { return pendingRemovals_; }

    // Decodes the records of a history file image; a truncated last record is ignored. Exposed for the
    // fuzz target and tests.
    static std::vector<AccountEntry> DecodeRecords(const uint8_t* bytes, size_t size);
    static std::string EncodeRecords(const std::vector<AccountEntry>& entries);

private:
    void EraseEntry(size_t index);
    // Deletes the target's secret, or keeps the target for later when the store cannot.
    void RemoveSecret(const std::string& target);
    // The store answered: the deletes it missed are done now.
    void StoreReached();
    void LoadPendingRemovals();
    void SavePendingRemovals();
    // Puts an entry's password into the vault; when that fails the password is not remembered.
    bool RememberPassword(AccountEntry& entry);
    // The same through the write queue, with a copy of the password that the task wipes.
    void QueueStore(AccountEntry& entry);
    void RemoveSecretNow(const std::string& target);

    PasswordVault& vault_;
    std::vector<AccountEntry> accountHistory_;
    bool vaultFailed_ = false;
    std::vector<std::string> pendingRemovals_;
    // Targets whose queued store failed: the history file does not claim their passwords.
    std::set<std::string> unstoredTargets_;
    std::function<void(std::function<void()>)> writeQueue_;
    void Write(std::function<void()> write);
};

} // namespace postern
