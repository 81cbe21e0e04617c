#include "accounts/AccountHistory.h"

#include "accounts/AccountListView.h"
#include "accounts/LegacyMigration.h"
#include "accounts/UserFiles.h"
#include "platform/os/FileSystem.h"
#include "platform/store/CredentialStore.h"
#include "platform/store/Registry.h"
#include "res/Paths.h"
#include "support/FileStream.h"
#include "support/Logger.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace postern {

namespace {

constexpr const char* HistoryFileName = "postern-accounts.dat";
// Targets whose secrets are still to be deleted, each ended by a zero byte.
constexpr const char* PendingFileName = "postern-accounts.pending";
// Targets of remembered passwords. Entries of the second kind imported from the registry have no
// first-kind name, so they are keyed by their second-kind name under a prefix of their own; sharing
// the bare prefix would let every such account overwrite the others' password.
constexpr const char* CredentialPrefix = "postern:account:";
constexpr const char* CredentialPrefixB = "postern:account-b:";

// Registry keys of an earlier installation: first-kind names, then second-kind names.
constexpr const char* LegacyKeyA = "Software\\Postern\\SavedAccounts";
constexpr const char* LegacyKeyB = "Software\\Postern\\SavedAccountsB";
constexpr uint32_t LegacyKeyAccess = 0x2001F; // read and write, as the earlier installation opened it
constexpr uint32_t LegacyNameRoom = 20;
constexpr uint32_t LegacyDataRoom = 21;
constexpr uint32_t LegacyMaxPassword = 20;

constexpr size_t RecordPayload = HistoryRecordSize - 4;

size_t FieldLength(const char* field, size_t size) {
    return strnlen(field, size);
}

bool FieldEquals(const char* field, size_t size, const char* text) {
    size_t n = std::strlen(text);
    return FieldLength(field, size) == n && std::memcmp(field, text, n) == 0;
}

void CopyField(char* field, size_t size, const char* text) {
    size_t n = std::min(std::strlen(text ? text : ""), size - 1);
    std::memcpy(field, text ? text : "", n);
    std::memset(field + n, 0, size - n);
}

// Texts read from a file are terminated within their fields, whatever the file held.
void TerminateFields(AccountEntry& entry) {
    entry.nameA[sizeof entry.nameA - 1] = '\0';
    entry.nameB[sizeof entry.nameB - 1] = '\0';
    entry.passwordText[sizeof entry.passwordText - 1] = '\0';
}

void WipePassword(AccountEntry& entry) {
    volatile char* p = entry.passwordText;
    for (size_t i = 0; i < sizeof entry.passwordText; ++i)
        p[i] = 0;
}

// A password carried by a queued task: wiped wherever a copy of the task ends (the queue's block, the
// stack it was made on).
struct QueuedPassword {
    char text[sizeof AccountEntry{}.passwordText] = {};
    QueuedPassword() = default;
    explicit QueuedPassword(const char* from) { CopyField(text, sizeof text, from); }
    QueuedPassword(const QueuedPassword&) = default;
    QueuedPassword& operator=(const QueuedPassword&) = default;
    ~QueuedPassword() { explicit_bzero(text, sizeof text); }
};

class SystemVault : public PasswordVault {
public:
    bool Store(const std::string& target, const std::string& password) override {
        std::string reason;
        if (platform::CredWrite(target, password, &reason))
            return true;
        LogMessage(Trace, "account history: password for %s not remembered: %s", target.c_str(),
                   reason.c_str());
        return false;
    }
    FetchResult Fetch(const std::string& target, std::string& password) override {
        std::string reason;
        switch (platform::CredRead(target, password, &reason)) {
        case platform::CredentialLookup::Found:
            return FetchResult::Found;
        case platform::CredentialLookup::NotFound:
            return FetchResult::Missing;
        case platform::CredentialLookup::Failed:
            break;
        }
        LogMessage(Trace, "account history: cannot ask for the password of %s: %s", target.c_str(),
                   reason.c_str());
        return FetchResult::Unavailable;
    }
    bool Remove(const std::string& target) override {
        std::string reason;
        if (platform::CredDelete(target, &reason))
            return true;
        LogMessage(Trace, "account history: cannot delete the password for %s yet: %s", target.c_str(),
                   reason.c_str());
        return false;
    }
};

} // namespace

PasswordVault& SystemPasswordVault() {
    static SystemVault vault;
    return vault;
}

std::string AccountHistory::CredentialTarget(const AccountEntry& entry) {
    if (FieldLength(entry.nameA, sizeof entry.nameA) > 0)
        return CredentialPrefix + std::string(entry.nameA, FieldLength(entry.nameA, sizeof entry.nameA));
    return CredentialPrefixB + std::string(entry.nameB, FieldLength(entry.nameB, sizeof entry.nameB));
}

std::string AccountHistory::HistoryFilePath() {
    return ReadableFilePath(ResolveAgainstBase(HistoryFileName));
}

std::vector<AccountEntry> AccountHistory::DecodeRecords(const uint8_t* bytes, size_t size) {
    std::vector<AccountEntry> entries;
    for (size_t at = 0; size - at >= HistoryRecordSize; at += HistoryRecordSize) {
        const uint8_t* record = bytes + at;
        uint32_t length = static_cast<uint32_t>(record[0]) | static_cast<uint32_t>(record[1]) << 8 |
                          static_cast<uint32_t>(record[2]) << 16 | static_cast<uint32_t>(record[3]) << 24;
        AccountEntry entry{};
        uLongf produced = sizeof entry;
        // A length beyond the record would read the next record (or past the file); a stream that does
        // not inflate to exactly one entry may have left part of its output. Either way the entry is
        // damaged and stays empty.
        if (length > RecordPayload ||
            uncompress(reinterpret_cast<Bytef*>(&entry), &produced, record + 4, length) != Z_OK ||
            produced != sizeof entry)
            entry = AccountEntry{};
        TerminateFields(entry);
        entries.push_back(entry);
    }
    return entries;
}

std::string AccountHistory::EncodeRecords(const std::vector<AccountEntry>& entries) {
    std::string bytes;
    bytes.reserve(entries.size() * HistoryRecordSize);
    for (const AccountEntry& source : entries) {
        AccountEntry entry = source;
        // The password lives in the credential store only.
        std::memset(entry.passwordText, 0, sizeof entry.passwordText);
        uint8_t record[HistoryRecordSize] = {};
        uLongf length = compressBound(sizeof entry);
        static_assert(sizeof(AccountEntry) + (sizeof(AccountEntry) >> 12) + 64 <= RecordPayload);
        compress(record + 4, &length, reinterpret_cast<const Bytef*>(&entry), sizeof entry);
        for (int i = 0; i < 4; ++i)
            record[i] = static_cast<uint8_t>(length >> (8 * i));
        bytes.append(reinterpret_cast<const char*>(record), sizeof record);
    }
    return bytes;
}

void AccountHistory::RemoveSecret(const std::string& target) {
    // Behind any store of the same target still queued, or the secret would outlive its account.
    Write([this, target] { RemoveSecretNow(target); });
}

void AccountHistory::RemoveSecretNow(const std::string& target) {
    unstoredTargets_.erase(target);
    if (!vault_.Remove(target)) {
        if (std::find(pendingRemovals_.begin(), pendingRemovals_.end(), target) == pendingRemovals_.end())
            pendingRemovals_.push_back(target);
        return;
    }
    std::erase(pendingRemovals_, target);
    StoreReached();
}

void AccountHistory::StoreReached() {
    vaultFailed_ = false;
    while (!pendingRemovals_.empty()) {
        if (!vault_.Remove(pendingRemovals_.back()))
            return;
        pendingRemovals_.pop_back();
    }
}

void AccountHistory::LoadPendingRemovals() {
    std::string bytes;
    if (!platform::ReadRegularFile(ReadableFilePath(ResolveAgainstBase(PendingFileName)), bytes))
        return;
    for (size_t at = 0, end; (end = bytes.find('\0', at)) != std::string::npos; at = end + 1) {
        std::string target = bytes.substr(at, end - at);
        if (!target.empty() &&
            std::find(pendingRemovals_.begin(), pendingRemovals_.end(), target) == pendingRemovals_.end())
            pendingRemovals_.push_back(std::move(target));
    }
}

void AccountHistory::SavePendingRemovals() {
    std::string path = WritableFilePath(ResolveAgainstBase(PendingFileName));
    if (path.empty())
        return;
    // The list is read where the deletes run: a delete still queued changes it.
    Write([this, path] {
        std::string bytes;
        for (const std::string& target : pendingRemovals_)
            bytes += target + '\0';
        if (bytes.empty()) {
            unlink(path.c_str());
            return;
        }
        if (!platform::WriteFileAtomically(path, bytes, 0600))
            LogMessage(Trace, "account history: cannot write %s", path.c_str());
    });
}

bool AccountHistory::RememberPassword(AccountEntry& entry) {
    // After one failure in this window the service is not asked again: each attempt may cost the
    // whole time-out.
    std::string target = CredentialTarget(entry);
    if (!vaultFailed_ && entry.passwordText[0] && vault_.Store(target, entry.passwordText)) {
        // The secret just stored is the wanted one: an older delete of the same target must not take it.
        std::erase(pendingRemovals_, target);
        StoreReached();
        return true;
    }
    if (entry.passwordText[0])
        vaultFailed_ = true;
    entry.hasPassword = 0;
    WipePassword(entry);
    return false;
}

// The store is asked on the queue's thread, so the entry keeps its password for this window whatever
// the store answers; a refusal reaches the file through the history's next save (queued after this).
void AccountHistory::QueueStore(AccountEntry& entry) {
    if (!entry.passwordText[0]) {
        entry.hasPassword = 0; // nothing to remember
        return;
    }
    Write([this, target = CredentialTarget(entry), secret = QueuedPassword(entry.passwordText)] {
        std::string password(secret.text);
        bool stored = !vaultFailed_ && vault_.Store(target, password);
        explicit_bzero(password.data(), password.size());
        if (!stored) {
            vaultFailed_ = true;
            unstoredTargets_.insert(target);
            return;
        }
        unstoredTargets_.erase(target);
        std::erase(pendingRemovals_, target);
        StoreReached();
    });
}

int AccountHistory::LoadHistory() {
    LoadPendingRemovals();
    std::string path = HistoryFilePath();
    auto stream = OpenFileStream(path.c_str(), FileStreamFlags::AccessRead | FileStreamFlags::Binary);
    if (!stream) {
        // No history yet: the first start after an earlier installation.
        ImportRegistryAccounts();
        MigrateLegacySettings();
        return 1;
    }
    std::string bytes;
    uint8_t record[HistoryRecordSize];
    while (stream->Read(record, sizeof record) == sizeof record)
        bytes.append(reinterpret_cast<const char*>(record), sizeof record);
    stream->Close();

    std::vector<AccountEntry> loaded =
        DecodeRecords(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    for (AccountEntry& entry : loaded) {
        if (entry.hasPassword != 1)
            continue;
        if (entry.passwordText[0]) {
            // A file of an earlier installation held the password itself: move it into the store (the
            // next save writes the file without it).
            RememberPassword(entry);
            continue;
        }
        // Once the store could not be asked, it is not asked again for the other entries: each attempt
        // may cost the whole time-out.
        std::string password;
        PasswordVault::FetchResult result = vaultFailed_ ? PasswordVault::FetchResult::Unavailable
                                                         : vault_.Fetch(CredentialTarget(entry), password);
        if (result == PasswordVault::FetchResult::Unavailable)
            vaultFailed_ = true;
        else
            StoreReached();
        if (result == PasswordVault::FetchResult::Found && !password.empty())
            CopyField(entry.passwordText, sizeof entry.passwordText, password.c_str());
        else
            entry.hasPassword = 0; // nothing to fill in: the password is not remembered
        std::fill(password.begin(), password.end(), '\0');
    }
    accountHistory_.insert(accountHistory_.end(), loaded.begin(), loaded.end());
    return 1;
}

int AccountHistory::SaveHistory() {
    std::string path = WritableFilePath(ResolveAgainstBase(HistoryFileName));
    // The file never holds a password: the copy goes without them.
    std::vector<AccountEntry> entries = accountHistory_;
    for (AccountEntry& entry : entries)
        WipePassword(entry);
    Write([this, path, entries = std::move(entries)]() mutable {
        // A password the store refused (in a task before this one) is not remembered in the file.
        for (AccountEntry& entry : entries)
            if (entry.hasPassword == 1 && unstoredTargets_.count(CredentialTarget(entry)) != 0)
                entry.hasPassword = 0;
        std::string bytes = EncodeRecords(entries);
        if (path.empty() || !platform::WriteFileAtomically(path, bytes, 0600))
            LogMessage(Trace, "account history: cannot write %s", path.c_str());
    });
    SavePendingRemovals();
    return 1;
}

void AccountHistory::Write(std::function<void()> write) {
    if (writeQueue_)
        writeQueue_(std::move(write));
    else
        write();
}

// A removed account's secret is always deleted: whether one is stored is not known for sure (a store
// that could not be asked when the list was loaded leaves hasPassword clear), and a secret that
// outlives its account would never be reached again.
void AccountHistory::EraseEntry(size_t index) {
    AccountEntry& entry = accountHistory_[index];
    RemoveSecret(CredentialTarget(entry));
    WipePassword(entry);
    accountHistory_.erase(accountHistory_.begin() + static_cast<std::ptrdiff_t>(index));
}

// The account just logged in becomes the newest entry: an older entry of the same first-kind name goes
// first, then the oldest entry when the list is full, so that the list never exceeds its limit.
void AccountHistory::AddToHistory(const char* accountNameA, const char* accountNameB, bool remember,
                                  const char* password, AccountListView* list) {
    const char* nameA = accountNameA ? accountNameA : "";
    for (size_t i = 0; i < accountHistory_.size(); ++i) {
        if (FieldEquals(accountHistory_[i].nameA, sizeof accountHistory_[i].nameA, nameA)) {
            EraseEntry(i);
            break;
        }
    }
    if (accountHistory_.size() >= MaxHistoryEntries) {
        std::string oldest(accountHistory_.front().nameA,
                           FieldLength(accountHistory_.front().nameA, sizeof accountHistory_.front().nameA));
        EraseEntry(0);
        // The exact search: a prefix search would remove another account that merely starts with the
        // same letters.
        if (list) {
            int index = list->FindStringExact(oldest.c_str());
            if (index >= 0)
                list->DeleteString(index);
        }
    }
    AccountEntry entry{};
    entry.hasPassword = remember ? 1 : 0;
    CopyField(entry.nameA, sizeof entry.nameA, nameA);
    CopyField(entry.nameB, sizeof entry.nameB, accountNameB);
    if (remember) {
        CopyField(entry.passwordText, sizeof entry.passwordText, password);
        if (writeQueue_)
            QueueStore(entry);
        else
            RememberPassword(entry);
    }
    accountHistory_.push_back(entry);
    WipePassword(entry);
    if (list && list->FindStringExact(nameA) < 0)
        list->AddString(nameA);
}

AccountEntry* AccountHistory::FindAccount(const char* name, int accountKind) {
    if (!name)
        return nullptr;
    for (AccountEntry& entry : accountHistory_) {
        const char* field = accountKind == AccountKindB ? entry.nameB : entry.nameA;
        if (FieldEquals(field, sizeof entry.nameA, name))
            return &entry;
    }
    return nullptr;
}

void AccountHistory::RemoveCurrentAccount(int accountKind, AccountListView& list) {
    std::string name = list.GetText();
    if (name.size() > 255)
        name.resize(255);
    for (size_t i = 0; i < accountHistory_.size(); ++i) {
        const AccountEntry& entry = accountHistory_[i];
        const char* field = accountKind == AccountKindB ? entry.nameB : entry.nameA;
        if (FieldEquals(field, sizeof entry.nameA, name.c_str())) {
            EraseEntry(i);
            break;
        }
    }
    int index = list.FindStringExact(name.c_str());
    if (index >= 0)
        list.DeleteString(index);
    list.SetText("");
    list.SetPassword("");
    // Saved at once: the secret is gone already, and an entry left in the file would come back on
    // the next start without it.
    SaveHistory();
}

void AccountHistory::FillAccountCombo(int accountKind, const std::string& selectedAccount,
                                      AccountListView& view) {
    view.ResetContent();
    if (accountHistory_.empty()) {
        view.ShowHint(true);
        return;
    }
    bool matched = false;
    for (const AccountEntry& entry : accountHistory_) {
        const char* name = accountKind == AccountKindB ? entry.nameB : entry.nameA;
        if (!name[0])
            continue;
        view.AddString(name);
        if (selectedAccount == name) {
            view.SelectString(name);
            if (entry.hasPassword == 1) {
                view.SetPassword(entry.passwordText);
                view.SetRemember(true);
            }
            matched = true;
        }
    }
    if (matched)
        return;
    for (auto it = accountHistory_.rbegin(); it != accountHistory_.rend(); ++it) {
        const char* name = accountKind == AccountKindB ? it->nameB : it->nameA;
        if (!name[0])
            continue;
        view.SelectString(name);
        view.ShowHint(false);
        if (it->hasPassword == 1) {
            view.SetPassword(it->passwordText);
            view.SetRemember(true);
            return;
        }
        view.FocusPassword();
        return;
    }
}

bool AccountHistory::SelectAccount(const char* name, int accountKind, AccountListView& view,
                                   std::string& selectedAccount) {
    const AccountEntry* entry = FindAccount(name, accountKind);
    if (!entry)
        return false;
    const char* shown = accountKind == AccountKindB ? entry->nameB : entry->nameA;
    view.SetRemember(entry->hasPassword == 1);
    view.SetText(shown);
    selectedAccount = shown;
    view.SetPassword(entry->hasPassword == 1 ? entry->passwordText : "");
    return true;
}

void AccountHistory::ImportRegistryAccounts() {
    const char* keys[] = {LegacyKeyA, LegacyKeyB};
    for (int kind = 0; kind < 2; ++kind) {
        platform::RegistryKey key;
        if (platform::RegOpenKeyEx(platform::RegistryRoot::CurrentUser, keys[kind], LegacyKeyAccess, key) !=
            platform::ERROR_SUCCESS)
            continue;
        uint32_t count = 0;
        platform::RegQueryInfoKey(key, &count);
        for (uint32_t index = 0;; ++index) {
            char name[LegacyNameRoom];
            uint8_t data[LegacyDataRoom];
            uint32_t nameLength = sizeof name, dataSize = sizeof data, type = 0;
            long result = platform::RegEnumValue(key, index, name, &nameLength, &type, data, &dataSize);
            if (result == platform::ERROR_NO_MORE_ITEMS)
                break;
            // Only passwords of up to 20 bytes were kept this way; anything else is not one of ours. A
            // value without a name has nothing to decode with (and no account to name).
            // A name with a NUL byte in it would be taken only up to the NUL (an empty name when it
            // comes first, whose password would go under the bare prefix of the store).
            if (result != platform::ERROR_SUCCESS || type != platform::REG_BINARY ||
                dataSize > LegacyMaxPassword || nameLength == 0 || strnlen(name, nameLength) != nameLength)
                continue;
            char password[LegacyMaxPassword + 1] = {};
            for (uint32_t i = 0; i < dataSize; ++i)
                password[i] = static_cast<char>(data[i] ^ static_cast<uint8_t>(name[i % nameLength]));

            AccountEntry entry{};
            CopyField(kind == 0 ? entry.nameA : entry.nameB, sizeof entry.nameA, name);
            if (password[0]) {
                CopyField(entry.passwordText, sizeof entry.passwordText, password);
                entry.hasPassword = 1;
                RememberPassword(entry);
            }
            std::memset(password, 0, sizeof password);
            accountHistory_.push_back(entry);
            WipePassword(entry);
        }
    }
}

} // namespace postern
