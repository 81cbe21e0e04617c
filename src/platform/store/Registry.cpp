/*
 * Keeps a registry of keys and typed values on the file system. Each key is a folder under a
 * per-root directory, named by encoding each backslash-separated level, and holds its values in
 * one binary file. Opening resolves the folder, and creates it when asked, then records root,
 * folder and access in the RegistryKey. Reads parse the values file directly. Every change goes
 * through RegistryAccess::Modify, which takes a cross-process lock file at the root, reads the
 * values, applies the change and replaces the file atomically. The machine root is read-only here;
 * the current-user root comes from an override, XDG_CONFIG_HOME or HOME.
 */
#include "platform/store/Registry.h"

#include "platform/os/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace postern::platform {

namespace {

constexpr const char* MachineRootDefault = "/etc/postern/registry";
constexpr const char* ValuesFileName = ".values";
constexpr const char* LockFileName = ".lock";
// This fixed header starts every values file; a file without it reads as a key with no values.
constexpr char ValuesMagic[8] = {'P', 'R', 'E', 'G', 'V', '1', '\r', '\n'};

// Guards rootOverride, whose slot 0 is the current user and slot 1 the machine root. An empty slot
// means the default location.
std::mutex rootMutex;
std::string rootOverride[2];

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// b must not be null; FindValue passes "" in place of a null name.
bool EqualsFolded(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

// Key names become folder names: folded to one case (names match without regard to case), with
// every byte outside a small safe set written as %XX. No encoded name can be ".", "..", contain a
// separator, or start with a dot like the store's own files.
std::string EncodeKeyName(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char raw : name) {
        char c = FoldAscii(raw);
        auto u = static_cast<unsigned char>(c);
        // Since letters are folded first, "Run" becomes "run". "A.B" becomes "a%2Eb", "." becomes
        // "%2E", '%' itself becomes "%25", and any byte above 0x7F becomes two hex digits.
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ' ') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

// "A\\B\\C" → "a/b/c" (encoded); false for an empty level.
bool KeyFolder(const char* subKey, std::string& folder) {
    folder.clear();
    if (!subKey)
        return false;
    std::string level;
    std::string path = subKey;
    size_t start = 0;
    // The loop also runs when start equals the size, so a trailing separator yields one last empty
    // level. "Soft\\App\\" gives "soft/app", while "Soft\\\\App", "\\A" and "" return false.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        level = path.substr(start, end - start);
        if (level.empty()) {
            // A trailing separator is harmless; an empty level in the middle is not a name.
            if (end == path.size() && !folder.empty())
                break;
            return false;
        }
        if (!folder.empty())
            folder += '/';
        folder += EncodeKeyName(level);
        start = end + 1;
    }
    return !folder.empty();
}

bool MakeFolders(const std::string& path) {
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        // Each prefix is checked at every '/' and at the end, and missing ones are made with mode
        // 0700. For "/a/b" the first '/' is skipped because partial is still empty, then "/a" and
        // "/a/b" are made.
        if ((i == path.size() || path[i] == '/') && !partial.empty() && !DirectoryExists(partial)) {
            // EEXIST is tolerated, since another process may create the same folder at the same
            // moment.
            if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
        if (i < path.size())
            partial += path[i];
    }
    // The final check fails when something that is not a directory stands at the path.
    return DirectoryExists(path);
}

struct Value {
    std::string name;
    uint32_t type = REG_NONE;
    std::string data;
};

// Writes the 32-bit word little-endian, lowest byte first; GetWord reads it back and needs four
// bytes at the given offset.
void PutWord(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetWord(const std::string& in, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return v;
}

// A damaged file yields the values before the damage; a missing file is an empty key.
std::vector<Value> ReadValues(const std::string& folder) {
    std::vector<Value> values;
    std::string bytes;
    if (!ReadRegularFile(folder + "/" + ValuesFileName, bytes) || bytes.size() < sizeof ValuesMagic ||
        std::memcmp(bytes.data(), ValuesMagic, sizeof ValuesMagic) != 0)
        return values;
    size_t at = sizeof ValuesMagic;
    // Each record is a 12-byte head (type, name length, data size) followed by the name and data
    // bytes. A shorter tail ends the loop without error. Since at never passes the size, the
    // subtraction cannot wrap.
    while (bytes.size() - at >= 12) {
        uint32_t type = GetWord(bytes, at);
        uint32_t nameLength = GetWord(bytes, at + 4);
        uint32_t dataSize = GetWord(bytes, at + 8);
        at += 12;
        // A length above the limits or past the end stops the reading; records before it are still
        // returned.
        if (nameLength > MaxValueNameLength || dataSize > MaxValueDataSize ||
            bytes.size() - at < static_cast<size_t>(nameLength) + dataSize)
            break;
        Value value;
        value.type = type;
        value.name = bytes.substr(at, nameLength);
        value.data = bytes.substr(at + nameLength, dataSize);
        at += nameLength + dataSize;
        values.push_back(std::move(value));
    }
    return values;
}

std::string SerializeValues(const std::vector<Value>& values) {
    std::string out(ValuesMagic, sizeof ValuesMagic);
    for (const Value& v : values) {
        PutWord(out, v.type);
        PutWord(out, static_cast<uint32_t>(v.name.size()));
        PutWord(out, static_cast<uint32_t>(v.data.size()));
        out += v.name;
        out += v.data;
    }
    return out;
}

// The first value whose name matches without regard to ASCII case wins.
int FindValue(const std::vector<Value>& values, const char* name) {
    for (size_t i = 0; i < values.size(); ++i)
        if (EqualsFolded(values[i].name, name ? name : ""))
            return static_cast<int>(i);
    return -1;
}

long CopyData(const std::string& bytes, void* data, uint32_t* size) {
    if (!size)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    uint32_t room = *size;
    *size = static_cast<uint32_t>(bytes.size());
    if (!data)
        return ERROR_SUCCESS;
    // When the buffer is too small, nothing is copied, while *size already holds the needed
    // length.
    if (room < bytes.size())
        return ERROR_MORE_DATA;
    std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

// The whole-root lock that serialises every read-modify-write of the current user's store across
// processes; the values file itself is replaced by rename, so readers need no lock.
class RootLock {
public:
    explicit RootLock(const std::string& root) {
        // The lock file is created at the root when missing. If opening fails, Held is false and
        // Modify reports ERROR_CANTWRITE.
        fd_ = open((root + "/" + LockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            // flock is retried when a signal interrupts the wait.
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~RootLock() {
        if (fd_ >= 0)
            close(fd_); // releases the lock
    }
    RootLock(const RootLock&) = delete;
    RootLock& operator=(const RootLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace

// Gives the functions here the root, folder and access mask stored in a RegistryKey.
class RegistryAccess {
public:
    static const std::string& Folder(const RegistryKey& key) { return key.folder_; }
    static const std::string& Root(const RegistryKey& key) { return key.root_; }
    // Only KEY_SET_VALUE grants writing values; KEY_CREATE_SUB_KEY alone does not.
    static bool CanWrite(const RegistryKey& key) { return (key.access_ & KEY_SET_VALUE) != 0; }

    // Reads the values under the lock, lets the change apply, and writes them back atomically.
    template <typename Change> static long Modify(const RegistryKey& key, Change change) {
        if (!key.IsOpen())
            return ERROR_INVALID_PARAMETER;
        if (!CanWrite(key))
            return ERROR_ACCESS_DENIED;
        RootLock lock(key.root_);
        if (!lock.Held())
            return ERROR_CANTWRITE;
        // The folder is checked again under the lock, because it may have been removed after the
        // key was opened.
        if (!DirectoryExists(key.folder_))
            return ERROR_FILE_NOT_FOUND; // the key went away while open
        std::vector<Value> values = ReadValues(key.folder_);
        // When the change returns an error, the file is left untouched.
        long result = change(values);
        if (result != ERROR_SUCCESS)
            return result;
        if (!WriteFileAtomically(key.folder_ + "/" + ValuesFileName, SerializeValues(values), 0600))
            return ERROR_CANTWRITE;
        return ERROR_SUCCESS;
    }
};

std::string RegistryRootDirectory(RegistryRoot root) {
    {
        std::lock_guard<std::mutex> guard(rootMutex);
        // This index must match SetRegistryRootDirectory, so both map CurrentUser to slot 0.
        const std::string& chosen = rootOverride[root == RegistryRoot::CurrentUser ? 0 : 1];
        if (!chosen.empty())
            return chosen;
    }
    if (root == RegistryRoot::LocalMachine)
        return MachineRootDefault;
    // XDG_CONFIG_HOME is used only when it is an absolute path; otherwise HOME is tried.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::string(config) + "/postern/registry";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/postern/registry";
    // An empty root makes opening report ERROR_FILE_NOT_FOUND.
    return {};
}

void SetRegistryRootDirectory(RegistryRoot root, const std::string& folder) {
    std::lock_guard<std::mutex> guard(rootMutex);
    rootOverride[root == RegistryRoot::CurrentUser ? 0 : 1] = folder;
}

namespace {

long OpenOrCreate(RegistryRoot root, const char* subKey, uint32_t access, RegistryKey& key, bool create,
                  std::string& rootFolder, std::string& folder) {
    // The key is closed first, so any failure below leaves it closed.
    key.Close();
    std::string relative;
    if (!KeyFolder(subKey, relative))
        return ERROR_INVALID_PARAMETER;
    // Creating counts as writing, so RegCreateKeyEx on the machine root is denied even when the
    // key already exists.
    bool wantsWrite = (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0 || create;
    // The machine root belongs to the administrator: this store never writes there.
    if (root == RegistryRoot::LocalMachine && wantsWrite)
        return ERROR_ACCESS_DENIED;
    rootFolder = RegistryRootDirectory(root);
    if (rootFolder.empty())
        return ERROR_FILE_NOT_FOUND;
    folder = rootFolder + "/" + relative;
    // An existing folder opens without any creation, whatever create says.
    if (DirectoryExists(folder))
        return ERROR_SUCCESS;
    if (!create)
        return ERROR_FILE_NOT_FOUND;
    return MakeFolders(folder) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

} // namespace

long RegOpenKeyEx(RegistryRoot root, const char* subKey, uint32_t access, RegistryKey& key) {
    std::string rootFolder, folder;
    long result = OpenOrCreate(root, subKey, access, key, false, rootFolder, folder);
    if (result == ERROR_SUCCESS) {
        // The key's fields are set only on success, so a failed open leaves the key closed.
        key.root_ = rootFolder;
        key.folder_ = folder;
        key.access_ = access;
    }
    return result;
}

long RegCreateKeyEx(RegistryRoot root, const char* subKey, uint32_t access, RegistryKey& key) {
    std::string rootFolder, folder;
    long result = OpenOrCreate(root, subKey, access, key, true, rootFolder, folder);
    if (result == ERROR_SUCCESS) {
        key.root_ = rootFolder;
        key.folder_ = folder;
        key.access_ = access;
    }
    return result;
}

long RegSetValueEx(const RegistryKey& key, const char* valueName, uint32_t type, const void* data,
                   uint32_t size) {
    RegistryValueWrite write{valueName, type, data, size};
    return RegSetValues(key, &write, 1);
}

long RegSetValues(const RegistryKey& key, const RegistryValueWrite* writes, size_t count) {
    // Every write is checked before any is applied, so one bad entry leaves the whole batch
    // unwritten.
    if (count > 0 && !writes)
        return ERROR_INVALID_PARAMETER;
    for (size_t i = 0; i < count; ++i) {
        const char* name = writes[i].name ? writes[i].name : "";
        if ((writes[i].size > 0 && !writes[i].data) || writes[i].size > MaxValueDataSize ||
            std::strlen(name) > MaxValueNameLength)
            return ERROR_INVALID_PARAMETER;
    }
    return RegistryAccess::Modify(key, [&](std::vector<Value>& values) {
        for (size_t i = 0; i < count; ++i) {
            const char* name = writes[i].name ? writes[i].name : "";
            // Null data with size 0 stores an empty value.
            std::string bytes(static_cast<const char*>(writes[i].data), writes[i].data ? writes[i].size : 0);
            int at = FindValue(values, name);
            if (at < 0) {
                // New values are appended, so enumeration follows the order of first writes.
                values.push_back(Value{name, writes[i].type, std::move(bytes)});
            } else {
                // Replacing keeps the value's place (and the name as first written) in enumeration order.
                values[at].type = writes[i].type;
                values[at].data = std::move(bytes);
            }
        }
        return ERROR_SUCCESS;
    });
}

long RegQueryValueEx(const RegistryKey& key, const char* valueName, uint32_t* type, void* data,
                     uint32_t* size) {
    if (!key.IsOpen())
        return ERROR_INVALID_PARAMETER;
    // No lock is taken: the values file is only ever replaced whole by rename.
    std::vector<Value> values = ReadValues(RegistryAccess::Folder(key));
    // A null name looks up the value stored under the empty name.
    int at = FindValue(values, valueName);
    if (at < 0)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = values[at].type;
    return CopyData(values[at].data, data, size);
}

long RegDeleteValue(const RegistryKey& key, const char* valueName) {
    return RegistryAccess::Modify(key, [&](std::vector<Value>& values) {
        int at = FindValue(values, valueName);
        if (at < 0)
            return ERROR_FILE_NOT_FOUND;
        // Later values move up one index, which shifts the indexes RegEnumValue sees.
        values.erase(values.begin() + at);
        return ERROR_SUCCESS;
    });
}

long RegQueryInfoKey(const RegistryKey& key, uint32_t* valueCount, uint32_t* maxValueNameLength,
                     uint32_t* maxValueDataSize) {
    if (!key.IsOpen())
        return ERROR_INVALID_PARAMETER;
    std::vector<Value> values = ReadValues(RegistryAccess::Folder(key));
    uint32_t longestName = 0, largestData = 0;
    for (const Value& v : values) {
        longestName = std::max(longestName, static_cast<uint32_t>(v.name.size()));
        largestData = std::max(largestData, static_cast<uint32_t>(v.data.size()));
    }
    if (valueCount)
        *valueCount = static_cast<uint32_t>(values.size());
    if (maxValueNameLength)
        *maxValueNameLength = longestName;
    if (maxValueDataSize)
        *maxValueDataSize = largestData;
    return ERROR_SUCCESS;
}

long RegEnumValue(const RegistryKey& key, uint32_t index, char* name, uint32_t* nameLength, uint32_t* type,
                  void* data, uint32_t* dataSize) {
    if (!key.IsOpen() || !name || !nameLength)
        return ERROR_INVALID_PARAMETER;
    std::vector<Value> values = ReadValues(RegistryAccess::Folder(key));
    if (index >= values.size())
        return ERROR_NO_MORE_ITEMS;
    const Value& v = values[index];
    // The name needs room for its terminator, so a 4-character name needs *nameLength of at least
    // 5. On success *nameLength is set to the length without it.
    if (v.name.size() + 1 > *nameLength) {
        // Nothing usable is returned for a name that does not fit.
        if (*nameLength > 0)
            name[0] = '\0';
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, v.name.c_str(), v.name.size() + 1);
    *nameLength = static_cast<uint32_t>(v.name.size());
    if (type)
        *type = v.type;
    // Data follow CopyData's rules; a data buffer with a null dataSize fails after the name has
    // already been written.
    return CopyData(v.data, data, dataSize);
}

} // namespace postern::platform
