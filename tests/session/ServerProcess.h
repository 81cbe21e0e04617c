#pragma once
// Runs postern-server from the build tree on an ephemeral loopback port for one test, and stops it
// (by its process id) when the test ends. Its log goes to a file the test can read.
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace session_test {

class ServerProcess {
public:
    // extraEnvironment: NAME=VALUE entries added for the server only.
    ServerProcess(const std::vector<std::string>& arguments, const std::string& logPath,
                  const std::vector<std::string>& extraEnvironment = {}) {
        std::vector<std::string> environment(extraEnvironment);
        for (char** e = environ; *e; ++e)
            environment.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args {std::string(POSTERN_BINARY_DIR) + "/bin/postern-server", "--listen",
                                       "127.0.0.1:0"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        // The first line names the port it listens on.
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        size_t colon = line.rfind(':');
        if (line.rfind("listening ", 0) == 0 && colon != std::string::npos)
            port_ = static_cast<uint32_t>(std::stoul(line.substr(colon + 1)));
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    uint32_t Port() const { return port_; }

private:
    pid_t pid_ = -1;
    uint32_t port_ = 0;
};

} // namespace session_test
