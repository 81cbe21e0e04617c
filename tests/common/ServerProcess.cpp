/*
 * Starts postern-server as a child process, with its standard output on a pipe and its standard
 * error in a temporary file, and reads the ports it announces before the constructor returns. Each
 * port comes from a line starting "listening ", taking the number after the last colon, one line
 * per expected listener. Ports() stays empty unless every expected line arrived, so Started() is
 * false for a server that printed too few lines, printed something else or died. StopWith signals
 * and reaps the child once; the destructor stops it and removes the error file.
 */
#include "common/ServerProcess.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

ServerProcess::ServerProcess(const std::vector<std::string>& arguments, int listeners,
                             const std::vector<std::string>& extraEnvironment,
                             const std::vector<std::string>& runner) {
    // mkstemp replaces the six X's in place, so pattern holds the real file path afterwards.
    char pattern[] = "/tmp/postern-server-XXXXXX";
    int errorFd = mkstemp(pattern);
    errorPath_ = pattern;
    int out[2];
    if (errorFd < 0 || pipe(out) != 0)
        return;
    std::vector<std::string> args = runner;
    args.push_back(POSTERN_BINARY_DIR "/bin/postern-server");
    for (int i = 0; i < listeners; ++i) {
        args.push_back("--listen");
        args.push_back("127.0.0.1:0");
    }
    args.insert(args.end(), arguments.begin(), arguments.end());
    // A plain listener beside TLS ones prints its line after theirs.
    for (const std::string& argument : arguments)
        listeners += argument == "--plain-listen";
    // argv points into the strings of args, so args must stay unchanged until the spawn is done.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The extra entries come first: the first of two equal names is the one a lookup finds.
    std::vector<std::string> environment(extraEnvironment);
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output goes to the pipe's write end and standard error to the file,
    // and the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        pid_ = child;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that read reports end of file once the server exits,
    // instead of waiting out the time limit.
    close(out[1]);
    close(errorFd);
    // The server prints one line per listener at once; a server that does not is given up on after
    // ten seconds instead of blocking the caller for good.
    std::string pending;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A complete line already in pending is parsed first; only when there is none does the loop
    // poll for the remaining time and read more.
    while (pid_ > 0 && ports_.size() < static_cast<size_t>(listeners)) {
        size_t end = pending.find('\n');
        if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            size_t colon = line.rfind(':');
            if (line.compare(0, 10, "listening ") != 0 || colon == std::string::npos)
                break;
            ports_.push_back(static_cast<unsigned>(std::atoi(line.c_str() + colon + 1)));
            continue;
        }
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()).count();
        pollfd ready{out[0], POLLIN, 0};
        char chunk[256];
        ssize_t n = 0;
        if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0 ||
            (n = read(out[0], chunk, sizeof chunk)) <= 0)
            break;
        pending.append(chunk, static_cast<size_t>(n));
    }
    close(out[0]);
    if (ports_.size() != static_cast<size_t>(listeners))
        ports_.clear();
}

int ServerProcess::StopWith(int signal) {
    if (pid_ > 0) {
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        // A server ended by a signal gives -1.
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
    }
    return exitStatus_;
}

ServerProcess::~ServerProcess() {
    Stop();
    if (!errorPath_.empty())
        unlink(errorPath_.c_str());
}

std::string ServerProcess::ErrorOutput() const {
    std::ifstream in(errorPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace testing_support
