// The pending-removals file (the credential deletes the store could not do yet) from any bytes, read
// by loading the history beside it. Invariants: every pending target is a non-empty C text, none
// twice; a store that answers takes them all (the next store call finishes them), and the file then
// goes away.
#include "accounts/AccountHistory.h"
#include "common/ScratchFolder.h"
#include "platform/store/Registry.h"
#include "res/Paths.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>

using namespace postern;

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

class MemoryVault : public PasswordVault {
public:
    bool Store(const std::string&, const std::string&) override { return true; }
    FetchResult Fetch(const std::string&, std::string&) override { return FetchResult::Missing; }
    bool Remove(const std::string& target) override {
        removed.push_back(target);
        return true;
    }
    std::vector<std::string> removed;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz_support::ScratchFolder folder("pending_removals_fuzz");
    static const bool placed = [] {
        // The registry and the state folder point into the scratch folder too: nothing of the
        // machine's is read or written.
        mkdir((folder / "registry").c_str(), 0700);
        platform::SetRegistryRootDirectory(platform::RegistryRoot::CurrentUser, folder / "registry");
        setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
        return SetBaseDirectory(folder.Path().c_str());
    }();
    Check(placed);
    const std::string path = folder / "postern-accounts.pending";
    FILE* file = std::fopen(path.c_str(), "wb");
    Check(file && (size == 0 || std::fwrite(data, 1, size, file) == size) && std::fclose(file) == 0);
    // An empty history file: loading reads the pending file and nothing else.
    FILE* history = std::fopen((folder / "postern-accounts.dat").c_str(), "wb");
    Check(history && std::fclose(history) == 0);

    MemoryVault vault;
    AccountHistory accounts(vault);
    accounts.LoadHistory();
    std::set<std::string> seen;
    for (const std::string& target : accounts.PendingRemovals()) {
        Check(!target.empty() && target.find('\0') == std::string::npos);
        Check(seen.insert(target).second);
    }
    // A store call that gets through finishes every pending delete.
    accounts.AddToHistory("fuzz", "", true, "pw", nullptr);
    Check(accounts.PendingRemovals().empty());
    // The account stored just now wants its secret: its own pending delete is dropped, not done.
    AccountEntry stored{};
    std::strcpy(stored.nameA, "fuzz");
    const std::string storedTarget = AccountHistory::CredentialTarget(stored);
    for (const std::string& target : seen)
        Check(target == storedTarget ||
              std::find(vault.removed.begin(), vault.removed.end(), target) != vault.removed.end());
    accounts.SaveHistory();
    struct stat info {};
    Check(stat(path.c_str(), &info) != 0);
    folder.Clear();
    return 0;
}
