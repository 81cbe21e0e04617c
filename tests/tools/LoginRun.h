#pragma once
// Whole logins through the login window: postern-launcher (headless, scripted) against postern-server
// processes on loopback. Every run has a folder of its own holding the launcher, the library (its log
// goes beside it), the resource folder (history, server list) and the user's folders, so what a run
// writes can be searched as a whole. Waits end on events, never on a clock of their own.
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

inline const std::string LauncherBuild = POSTERN_BINARY_DIR;

// Runs of the launcher from a folder of their own. Runs of one object share the folder: its settings,
// its history and the test's keyring.
class LoginRun {
public:
    LoginRun() {
        for (const char* folder : {"bin", "lib", "res", "config", "state", "data"})
            std::filesystem::create_directories(dir_ / folder);
        std::filesystem::copy_file(LauncherBuild + "/bin/postern-launcher", dir_ / "bin/postern-launcher");
        for (const std::filesystem::directory_entry& entry :
             std::filesystem::directory_iterator(LauncherBuild + "/lib"))
            if (entry.path().filename().string().starts_with("libpostern"))
                std::filesystem::copy(entry.path(), dir_ / ("lib/" + entry.path().filename().string()),
                                      std::filesystem::copy_options::copy_symlinks);
        // The library's private toolkit (and its plug-in folder) sit in lib/postern beside it.
        std::filesystem::copy(LauncherBuild + "/lib/postern", dir_ / "lib/postern",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::copy_symlinks);
        std::filesystem::create_directory_symlink(LauncherBuild + "/share/postern/skin", dir_ / "res/skin");
    }

    void ServeFrom(unsigned port) { ServeFrom(std::vector<unsigned>{port}); }
    // The server list: one loopback server per port, with ids 0, 1, ... in this order.
    void ServeFrom(const std::vector<unsigned>& ports) {
        std::string servers;
        for (size_t id = 0; id < ports.size(); ++id)
            servers += "<server id=\"" + std::to_string(id) + "\" name=\"Server " + std::to_string(id) +
                       "\" host=\"127.0.0.1\" port=\"" + std::to_string(ports[id]) + "\"/>";
        WriteFile(dir_ / "res/serverlist.xml",
                  "<serverlist><servers>" + servers + "</servers></serverlist>\n");
    }

    // One launcher run of the script; options go after the run's own (--auto-login, for one). What
    // it printed is kept for the canary search.
    ToolRun Play(const std::string& script, const std::string& options = "") {
        WriteFile(dir_ / "script.txt", script);
        std::string environment = "env -i PATH=/usr/bin:/bin HOME=" + dir_.Path() +
                                  " XDG_CONFIG_HOME=" + (dir_ / "config") +
                                  " XDG_STATE_HOME=" + (dir_ / "state") + " XDG_DATA_HOME=" + (dir_ / "data");
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
            if (const char* value = std::getenv(name))
                environment += std::string(" ") + name + "='" + value + "'";
        ToolRun result = RunTool(dir_, dir_ / "bin/postern-launcher",
                                 "--platform headless --library " + (dir_ / "lib/libpostern.so.1") +
                                     " --resources " + (dir_ / "res") + " --script script.txt " + options,
                                 environment);
        printed_ += result.out + result.err;
        return result;
    }

    // Every line the library logged in this run's folder.
    std::string Log() const {
        std::string all;
        for (const std::filesystem::directory_entry& entry :
             std::filesystem::directory_iterator(dir_ / "lib"))
            if (entry.path().extension() == ".log")
                all += ReadFile(entry.path().string());
        return all;
    }

    // Where a secret shows up in clear: every file the runs wrote (the test's own script and
    // accounts files aside), what the launcher printed in every run, and the extra output given (a
    // server's log, a tool's output).
    std::vector<std::string> PlacesHolding(const std::string& secret,
                                           const std::string& otherOutput = "") const {
        std::vector<std::string> places;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path()))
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

    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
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
