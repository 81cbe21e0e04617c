#include "app/HandoffFile.h"

#include "accounts/UserFiles.h"
#include "app/LoginSettings.h"
#include "app/TextFields.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Module.h"
#include "platform/store/ProfileFile.h"
#include "support/Logger.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace postern {

namespace {

constexpr const char* HandoffFileName = "postern-handoff.ini";
constexpr const char* HandoffSection = "Handoff";
constexpr const char* KindKey = "Kind";
constexpr const char* AccountKey = "Account";
constexpr const char* PasswordKey = "Password";
constexpr const char* WrittenKey = "Written";
constexpr const char* FirstKindValue = "0";
constexpr const char* SecondKindValue = "1";
// Where the password waits for the next instance.
constexpr const char* HandoffCredentialTarget = "postern:handoff";

// The values are read as into buffers of these sizes (the terminator included).
constexpr size_t KindValueSize = 100;
constexpr size_t TextValueSize = 256;

std::mutex directoryLock;
std::string directoryOverride;

void Wipe(std::string& secret) {
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

std::string PreferredPath() {
    return HandoffDirectory() + HandoffFileName;
}

std::string ReadValue(const platform::ProfileDocument& document, const char* key, size_t bufferSize) {
    std::string value;
    if (!document.Find(HandoffSection, key, value))
        return {};
    // A value is a C text to every reader: what follows a NUL byte is no part of it.
    value.resize(std::min(value.find('\0'), value.size()));
    value.resize(FitToCharacters(value, bufferSize - 1));
    return value;
}

// An existing file that cannot be read is never replaced: it may hold more than this system wrote.
bool LoadExisting(const std::string& path, platform::ProfileDocument& document) {
    std::string bytes;
    if (!platform::PathExists(path))
        return true;
    if (!platform::ReadOwnFile(path, bytes))
        return false;
    document.Parse(bytes);
    explicit_bzero(bytes.data(), bytes.size());
    return true;
}

long long Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// When the hand-off was written: its own value, else the file's modification time; -1 when neither
// can be read.
long long WrittenAt(const std::string& path, const platform::ProfileDocument& document) {
    std::string written;
    if (document.Find(HandoffSection, WrittenKey, written) && !written.empty()) {
        char* end = nullptr;
        long long seconds = std::strtoll(written.c_str(), &end, 10);
        return end != nullptr && *end == '\0' && seconds >= 0 ? seconds : -1;
    }
    std::error_code error;
    auto modified = std::filesystem::last_write_time(path, error);
    if (error)
        return -1;
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::file_clock::to_sys(modified).time_since_epoch())
        .count();
}

// Older than its lifetime, or from a time that cannot be (a clock set back by more than the lifetime).
bool Stale(const std::string& path, const platform::ProfileDocument& document) {
    long long written = WrittenAt(path, document);
    long long age = Now() - written;
    return written < 0 || age > HandoffLifetimeSeconds || age < -HandoffLifetimeSeconds;
}

bool Store(const std::string& path, const platform::ProfileDocument& document) {
    std::string bytes = document.Serialize();
    bool written = platform::WriteFileAtomically(path, bytes, 0600);
    explicit_bzero(bytes.data(), bytes.size());
    return written;
}

} // namespace

HandoffLogin::~HandoffLogin() {
    Wipe(password);
}

std::string HandoffDirectory() {
    {
        std::lock_guard hold(directoryLock);
        if (!directoryOverride.empty())
            return directoryOverride;
    }
    return platform::DirectoryOf(platform::GetExecutablePath());
}

void SetHandoffDirectory(const std::string& folder) {
    std::lock_guard hold(directoryLock);
    directoryOverride = folder;
    if (!directoryOverride.empty() && directoryOverride.back() != '/')
        directoryOverride += '/';
}

bool WriteHandoff(bool secondKind, std::string_view accountName, std::string_view password,
                  PasswordVault& vault) {
    std::string path = PrivateFilePath(PreferredPath());
    platform::ProfileDocument document;
    std::string name(accountName.substr(0, FitToCharacters(accountName, TextValueSize - 1)));
    bool written = !path.empty() && LoadExisting(path, document) &&
                   document.Set(HandoffSection, KindKey, secondKind ? SecondKindValue : FirstKindValue) &&
                   document.Set(HandoffSection, AccountKey, name.c_str()) &&
                   document.Set(HandoffSection, PasswordKey, "") &&
                   document.Set(HandoffSection, WrittenKey, std::to_string(Now()).c_str()) &&
                   Store(path, document);
    if (!written) {
        // Without the file no instance would ever take the password: it is not kept either.
        LogMessage(Trace, "handoff: cannot write %s", path.c_str());
        vault.Remove(HandoffCredentialTarget);
        return false;
    }
    if (!vault.Store(HandoffCredentialTarget, std::string(password))) {
        LogMessage(Trace, "handoff: the password could not be kept for the next start");
        return false;
    }
    return true;
}

bool TakeHandoff(HandoffLogin& login, PasswordVault& vault) {
    std::string path = PrivateFilePath(PreferredPath());
    if (path.empty() || !platform::PathExists(path))
        return false;
    platform::ProfileDocument document;
    if (!LoadExisting(path, document)) {
        LogMessage(Trace, "handoff: cannot read %s", path.c_str());
        return false;
    }
    std::string kind = ReadValue(document, KindKey, KindValueSize);
    login.accountName = ReadValue(document, AccountKey, TextValueSize);
    std::string filePassword = ReadValue(document, PasswordKey, TextValueSize);
    bool stale = Stale(path, document);

    // Every value is cleared, used or not.
    if (!document.Set(HandoffSection, KindKey, "") || !document.Set(HandoffSection, AccountKey, "") ||
        !document.Set(HandoffSection, PasswordKey, "") || !document.Set(HandoffSection, WrittenKey, "") ||
        !Store(path, document))
        LogMessage(Trace, "handoff: cannot clear %s", path.c_str());

    if (stale && kind.size() == 1)
        LogMessage(Trace, "handoff: older than %lld seconds; not used", HandoffLifetimeSeconds);
    if (kind.size() != 1 || stale) {
        Wipe(filePassword);
        login.accountName.clear();
        vault.Remove(HandoffCredentialTarget);
        return false;
    }
    login.accountKind = DecimalValue(kind.c_str()) == 0 ? 0 : 1;
    if (!filePassword.empty()) {
        login.password = filePassword;
        Wipe(filePassword);
        // A credential left beside it is taken away all the same: it must not wait for a later take.
        vault.Remove(HandoffCredentialTarget);
        return true;
    }
    if (vault.Fetch(HandoffCredentialTarget, login.password) != PasswordVault::FetchResult::Found)
        Wipe(login.password);
    vault.Remove(HandoffCredentialTarget);
    return true;
}

bool DropStaleHandoff(PasswordVault& vault) {
    std::string path = ReadableFilePath(PreferredPath());
    if (!platform::PathExists(path))
        return false;
    platform::ProfileDocument document;
    if (!LoadExisting(path, document))
        return false;
    std::string kind, account, filePassword;
    document.Find(HandoffSection, KindKey, kind);
    document.Find(HandoffSection, AccountKey, account);
    document.Find(HandoffSection, PasswordKey, filePassword);
    bool waiting = !kind.empty() || !account.empty() || !filePassword.empty();
    explicit_bzero(filePassword.data(), filePassword.size());
    // Only a hand-off that is there and too old costs a store call.
    if (!waiting || !Stale(path, document))
        return false;
    if (!document.Set(HandoffSection, KindKey, "") || !document.Set(HandoffSection, AccountKey, "") ||
        !document.Set(HandoffSection, PasswordKey, "") || !document.Set(HandoffSection, WrittenKey, "") ||
        !Store(path, document))
        LogMessage(Trace, "handoff: cannot clear %s", path.c_str());
    vault.Remove(HandoffCredentialTarget);
    LogMessage(Trace, "handoff: older than %lld seconds; deleted", HandoffLifetimeSeconds);
    return true;
}

} // namespace postern
