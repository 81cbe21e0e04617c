#pragma once
// Whole logins through the login window: postern-launcher (headless, scripted) against postern-server
// processes on loopback, each run in a folder of its own (LauncherFolder) so what it writes can be
// searched as a whole. Waits end on events, never on a clock of their own.
#include "common/LauncherFolder.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// Runs of the launcher from a folder of their own. Runs of one object share the folder: its settings,
// its history and the test's keyring.
class LoginRun : public LauncherFolder {
public:
    // One launcher run of the script; options go after the run's own (--auto-login, for one). What
    // it printed is kept for the canary search.
    ToolRun Play(const std::string& script, const std::string& options = "") {
        WriteFile(dir() / "script.txt", script);
        ToolRun result = RunTool(dir(), Launcher(),
                                 "--platform headless --library " + Library() + " --resources " +
                                     Resources() + " --script script.txt " + options,
                                 Environment());
        printed_ += result.out + result.err;
        return result;
    }

    // Where a secret shows up in clear: every file the runs wrote (the test's own script and
    // accounts files aside), what the launcher printed in every run, and the extra output given (a
    // server's log, a tool's output).
    std::vector<std::string> PlacesHolding(const std::string& secret,
                                           const std::string& otherOutput = "") const {
        std::vector<std::string> places;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir().Path()))
            if (entry.is_regular_file() && !entry.is_symlink() && entry.path().filename() != "script.txt" &&
                entry.path().filename() != "accounts.txt" &&
                ReadFile(entry.path().string()).find(secret) != std::string::npos)
                places.push_back(entry.path().string());
        if (printed_.find(secret) != std::string::npos)
            places.push_back("launcher output");
        if (otherOutput.find(secret) != std::string::npos)
            places.push_back("other output");
        return places;
    }

private:
    std::string printed_;
};

// The account field of the default layout, Tab to the password field.
inline std::string TypeLogin(const std::string& account, const std::string& password) {
    return "click 150 165\ntype " + account + "\nkey Tab\ntype " + password + "\n";
}

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class LoginRunTest : public testing::Test {
protected:
    void Accounts(const std::string& lines) { WriteFile(run.dir() / "accounts.txt", lines); }
    LoginRun run;
};

} // namespace testing_support
