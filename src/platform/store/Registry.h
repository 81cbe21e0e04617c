#pragma once
// A small registry: keys holding named, typed values, under a current-user root and a read-only
// machine root. Keys are folders under the root; the values of a key live in one file that is
// replaced atomically under a lock, so two processes writing at once never lose or tear a key.
// Key and value names match without regard to ASCII letter case; values enumerate in the order they
// were first set.
#include <cstdint>
#include <string>

namespace postern::platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// Value types (the numbers are the ones stored values and callers use).
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;

// Access words.
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// Results.
constexpr long ERROR_SUCCESS = 0;
constexpr long ERROR_FILE_NOT_FOUND = 2;
constexpr long ERROR_ACCESS_DENIED = 5;
constexpr long ERROR_INVALID_PARAMETER = 87;
constexpr long ERROR_MORE_DATA = 234;
constexpr long ERROR_NO_MORE_ITEMS = 259;
constexpr long ERROR_CANTWRITE = 1013;

// Largest value name and value data the store accepts.
constexpr uint32_t MaxValueNameLength = 16383;
constexpr uint32_t MaxValueDataSize = 1 << 20;

// An open key; closed when destroyed.
class RegistryKey {
public:
    RegistryKey() = default;
    bool IsOpen() const { return !folder_.empty(); }
    void Close() { folder_.clear(); }

private:
    friend long RegOpenKeyEx(RegistryRoot, const char*, uint32_t, RegistryKey&);
    friend long RegCreateKeyEx(RegistryRoot, const char*, uint32_t, RegistryKey&);
    friend class RegistryAccess;
    std::string root_;
    std::string folder_;
    uint32_t access_ = 0;
};

// Opens an existing key ("A\\B\\C"; '\' separates the levels). ERROR_FILE_NOT_FOUND when it does not
// exist; ERROR_ACCESS_DENIED when write access to the machine root is asked for.
long RegOpenKeyEx(RegistryRoot root, const char* subKey, uint32_t access, RegistryKey& key);
// Opens a key, creating it and its parents when missing.
long RegCreateKeyEx(RegistryRoot root, const char* subKey, uint32_t access, RegistryKey& key);

long RegSetValueEx(const RegistryKey& key, const char* valueName, uint32_t type, const void* data,
                   uint32_t size);
// Several values of one key set together, all or none, with one write of the key's file.
struct RegistryValueWrite {
    const char* name;
    uint32_t type;
    const void* data;
    uint32_t size;
};
long RegSetValues(const RegistryKey& key, const RegistryValueWrite* writes, size_t count);
// type and data may be null. With data, *size is the buffer size on entry; a buffer too small gives
// ERROR_MORE_DATA and *size the size needed. Data is kept exactly as set (REG_SZ callers include the
// terminating NUL in the size, as they always have).
long RegQueryValueEx(const RegistryKey& key, const char* valueName, uint32_t* type, void* data,
                     uint32_t* size);
long RegDeleteValue(const RegistryKey& key, const char* valueName);
long RegQueryInfoKey(const RegistryKey& key, uint32_t* valueCount, uint32_t* maxValueNameLength = nullptr,
                     uint32_t* maxValueDataSize = nullptr);
// The value at an index, in enumeration order. *nameLength is the name buffer size in characters on
// entry (the NUL included) and the name's length on return; *dataSize as in RegQueryValueEx. Past the
// last value: ERROR_NO_MORE_ITEMS. A name or data buffer too small: ERROR_MORE_DATA.
long RegEnumValue(const RegistryKey& key, uint32_t index, char* name, uint32_t* nameLength, uint32_t* type,
                  void* data, uint32_t* dataSize);

// The folder a root lives in: $XDG_CONFIG_HOME/postern/registry (default ~/.config/postern/registry)
// for the current user, /etc/postern/registry for the machine. Tests and tools may point a root
// elsewhere; an empty path restores the default.
std::string RegistryRootDirectory(RegistryRoot root);
void SetRegistryRootDirectory(RegistryRoot root, const std::string& folder);

} // namespace postern::platform
