// The hand-off file from any bytes (TakeHandoff), with an in-memory credential store holding a
// password. Invariants: taken values are C texts (no NUL byte) within their field; the kind is 0 or 1;
// whether taken or not, the credential is gone and the file's values are cleared, so a second take
// finds nothing to log in with.
#include "app/HandoffFile.h"
#include "common/ScratchFolder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

using namespace postern;

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz_support::ScratchFolder folder("handoff_fuzz");
    static const bool placed = (SetHandoffDirectory(folder.Path()), true);
    (void)placed;
    const std::string path = folder / "postern-handoff.ini";
    FILE* file = std::fopen(path.c_str(), "wb");
    Check(file && (size == 0 || std::fwrite(data, 1, size, file) == size) && std::fclose(file) == 0);

    MemoryVault vault;
    vault.secrets["postern:handoff"] = "stored-pw";
    {
        HandoffLogin login;
        if (TakeHandoff(login, vault)) {
            Check(login.accountKind == 0 || login.accountKind == 1);
            Check(login.accountName.find('\0') == std::string::npos && login.accountName.size() < 256);
            Check(login.password.find('\0') == std::string::npos && login.password.size() < 256);
        } else {
            Check(login.accountName.empty() && login.password.empty());
        }
    }
    Check(vault.secrets.empty());
    HandoffLogin again;
    vault.secrets["postern:handoff"] = "";
    Check(!TakeHandoff(again, vault));
    folder.Clear();
    return 0;
}
