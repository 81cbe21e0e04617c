#pragma once
// postern-launcher on the X display, running beside the test: started from its folder with the gtk
// display, its JSON event lines collected as they come, stopped (SIGTERM, then wait) when destroyed.
#include "common/LauncherFolder.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace postern::testing {

class LauncherProcess {
public:
    // arguments: after --platform gtk --library --resources, quoted for the shell.
    LauncherProcess(const testing_support::LauncherFolder& folder, const std::string& arguments);
    ~LauncherProcess();
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    long Pid() const { return pid_; }

    // Waits until a line of its standard output holds the text; false when the launcher ended
    // without one or the cap passed.
    bool WaitForLine(const std::string& part, std::chrono::seconds cap = std::chrono::seconds(60));
    // Waits for the launcher to end on its own; its exit status, -1 when it did not end in time.
    int WaitForExit(std::chrono::seconds cap = std::chrono::seconds(60));

    std::string Output() const;
    std::string Errors() const;

private:
    void Read(int fd);

    const testing_support::LauncherFolder& folder_;
    long pid_ = -1;
    int status_ = -1;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::string output_;
    bool ended_ = false; // standard output closed
    std::thread reader_;
};

} // namespace postern::testing
