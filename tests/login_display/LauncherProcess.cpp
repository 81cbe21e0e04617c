/*
 * Runs the launcher through /bin/sh with its standard output on a pipe. A reader thread appends
 * what arrives to output_ under lock_ and signals changed_; at end of file it sets ended_.
 * WaitForLine and WaitForExit block on changed_. The destructor sends SIGTERM unless output has
 * ended, then reaps the process and joins the reader.
 */
#include "login_display/LauncherProcess.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace postern::testing {

LauncherProcess::LauncherProcess(const testing_support::LauncherFolder& folder, const std::string& arguments)
    : folder_(folder) {
    // GTK's own input method, whatever the desktop configures; no accessibility bus to wait for.
    std::string command = "cd '" + folder.dir().Path() + "' && exec " + folder.Environment(true) +
                          " GDK_BACKEND=x11 GTK_IM_MODULE=gtk-im-context-simple NO_AT_BRIDGE=1 '" +
                          folder.Launcher() + "' --platform gtk --library '" + folder.Library() +
                          "' --resources '" + folder.Resources() + "' " + arguments + " 2>'" +
                          (folder.dir() / "stderr") + "'";
    int out[2];
    // On failure pid_ stays -1 and no reader starts, so WaitForLine runs to its cap.
    if (pipe(out) != 0)
        return;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child keeps only the write end, as its standard output.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0)
        pid_ = child;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end, so the reader sees end of file once the launcher's output
    // closes.
    close(out[1]);
    if (pid_ < 0) {
        close(out[0]);
        return;
    }
    // The thread uses this object. It is joined in the destructor before the members go.
    reader_ = std::thread([this, fd = out[0]] { Read(fd); });
}

LauncherProcess::~LauncherProcess() {
    if (pid_ > 0) {
        bool ended = false;
        {
            std::lock_guard lock(lock_);
            ended = ended_;
        }
        // The signal is sent only while output is still open. waitpid then reaps the process
        // before the join, so the reader has its end of file.
        if (!ended)
            kill(static_cast<pid_t>(pid_), SIGTERM);
        int status = 0;
        waitpid(static_cast<pid_t>(pid_), &status, 0);
    }
    if (reader_.joinable())
        reader_.join();
}

void LauncherProcess::Read(int fd) {
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        // Interrupted reads are retried. Any other error ends reading just as end of file does.
        if (n < 0 && errno == EINTR)
            continue;
        std::lock_guard lock(lock_);
        if (n <= 0) {
            ended_ = true;
            changed_.notify_all();
            break;
        }
        output_.append(chunk, static_cast<size_t>(n));
        changed_.notify_all();
    }
    close(fd);
}

bool LauncherProcess::WaitForLine(const std::string& part, std::chrono::seconds cap) {
    std::unique_lock lock(lock_);
    // The predicate also ends the wait on ended_, so the second find tells apart an ending without
    // the text. The text is searched in all output so far.
    return changed_.wait_for(lock, cap, [&] { return ended_ || output_.find(part) != std::string::npos; }) &&
           output_.find(part) != std::string::npos;
}

int LauncherProcess::WaitForExit(std::chrono::seconds cap) {
    if (pid_ <= 0)
        return status_;
    {
        // Standard output closes when the launcher ends.
        std::unique_lock lock(lock_);
        // On timeout pid_ is kept, so the destructor still terminates and reaps the launcher.
        if (!changed_.wait_for(lock, cap, [&] { return ended_; }))
            return -1;
    }
    int status = 0;
    if (waitpid(static_cast<pid_t>(pid_), &status, 0) == static_cast<pid_t>(pid_))
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Later calls return the stored status, and the destructor no longer signals or waits.
    pid_ = -1;
    return status_;
}

std::string LauncherProcess::Output() const {
    std::lock_guard lock(lock_);
    return output_;
}

std::string LauncherProcess::Errors() const {
    return testing_support::ReadFile(folder_.dir() / "stderr");
}

} // namespace postern::testing
