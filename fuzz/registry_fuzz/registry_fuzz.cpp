// Registry values files from any bytes, and the saved-account import that reads them. The first byte
// picks the use: 0 and 1 read the values of a key (query, enumeration, then a value written and read
// back), 2 and 3 import the saved accounts of the first (2) or second (3) kind from the file.
// Invariants: enumeration returns exactly as many values as the key counts, each within its buffers;
// a value written after damaged bytes reads back; an imported account has a non-empty name without a
// NUL byte, and no password goes under the bare prefix of the store.
#include "accounts/AccountHistory.h"
#include "common/ScratchFolder.h"
#include "platform/store/Registry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

using namespace postern;
using namespace postern::platform;

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

constexpr const char* Keys[] = {"Software\\Postern\\Fuzz", "Software\\Postern\\SavedAccounts",
                                "Software\\Postern\\SavedAccountsB"};

class MemoryVault : public PasswordVault {
public:
    bool Store(const std::string& target, const std::string& password) override {
        secrets[target] = password;
        return true;
    }
    FetchResult Fetch(const std::string&, std::string&) override { return FetchResult::Missing; }
    bool Remove(const std::string& target) override {
        secrets.erase(target);
        return true;
    }
    std::map<std::string, std::string> secrets;
};

// The values file of a key: the one file in the key's folder that a value written there creates.
std::string ValuesFile(const fuzz_support::ScratchFolder& folder, const char* keyPath) {
    const std::string root = folder / "registry";
    SetRegistryRootDirectory(RegistryRoot::CurrentUser, root);
    RegistryKey key;
    Check(RegCreateKeyEx(RegistryRoot::CurrentUser, keyPath, KEY_ALL_ACCESS, key) == ERROR_SUCCESS);
    Check(RegSetValueEx(key, "marker", REG_BINARY, "m", 1) == ERROR_SUCCESS);
    std::string found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().filename() == ".values") {
            Check(found.empty());
            found = entry.path().string();
        }
    Check(!found.empty());
    std::filesystem::remove_all(root);
    return found;
}

void ReadValues(const char* keyPath) {
    RegistryKey key;
    Check(RegOpenKeyEx(RegistryRoot::CurrentUser, keyPath, KEY_ALL_ACCESS, key) == ERROR_SUCCESS);
    uint32_t count = 0, longestName = 0, largestData = 0;
    Check(RegQueryInfoKey(key, &count, &longestName, &largestData) == ERROR_SUCCESS);
    uint32_t index = 0;
    for (;; ++index) {
        char name[300];
        uint8_t data[64];
        uint32_t nameLength = sizeof name, dataSize = sizeof data, type = 0;
        long result = RegEnumValue(key, index, name, &nameLength, &type, data, &dataSize);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        Check(result == ERROR_SUCCESS || result == ERROR_MORE_DATA);
        if (result == ERROR_SUCCESS) {
            Check(nameLength < sizeof name && nameLength <= longestName && name[nameLength] == '\0');
            Check(dataSize <= sizeof data && dataSize <= largestData);
            if (strnlen(name, nameLength) == nameLength) {
                uint32_t size = 0;
                Check(RegQueryValueEx(key, name, nullptr, nullptr, &size) == ERROR_SUCCESS);
            }
        }
    }
    Check(index == count);
    const char value[] = "written";
    Check(RegSetValueEx(key, "fuzz-written", REG_SZ, value, sizeof value) == ERROR_SUCCESS);
    char back[sizeof value] = {};
    uint32_t size = sizeof back, type = 0;
    Check(RegQueryValueEx(key, "fuzz-written", &type, back, &size) == ERROR_SUCCESS);
    Check(type == REG_SZ && size == sizeof value && std::memcmp(back, value, size) == 0);
}

void Import(bool secondKind) {
    MemoryVault vault;
    AccountHistory history(vault);
    history.ImportRegistryAccounts();
    for (const AccountEntry& entry : history.Entries()) {
        const char* name = secondKind ? entry.nameB : entry.nameA;
        Check(std::memchr(entry.nameA, 0, sizeof entry.nameA) &&
              std::memchr(entry.nameB, 0, sizeof entry.nameB));
        Check(name[0] != '\0');
    }
    Check(!vault.secrets.count("postern:account:") && !vault.secrets.count("postern:account-b:"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz_support::ScratchFolder folder("registry_fuzz");
    static const std::string files[] = {ValuesFile(folder, Keys[0]), ValuesFile(folder, Keys[1]),
                                        ValuesFile(folder, Keys[2])};
    if (size == 0)
        return 0;
    SetRegistryRootDirectory(RegistryRoot::CurrentUser, folder / "registry");
    const int mode = data[0] % 4;
    const int which = mode < 2 ? 0 : mode - 1;
    std::filesystem::create_directories(std::filesystem::path(files[which]).parent_path());
    FILE* file = std::fopen(files[which].c_str(), "wb");
    Check(file && std::fwrite(data + 1, 1, size - 1, file) == size - 1 && std::fclose(file) == 0);
    if (mode < 2)
        ReadValues(Keys[0]);
    else
        Import(mode == 3);
    folder.Clear();
    return 0;
}
