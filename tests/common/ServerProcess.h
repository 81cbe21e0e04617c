#pragma once
// Runs postern-server from the build tree on 127.0.0.1 with an ephemeral port, and stops it (SIGTERM,
// then wait) when destroyed. Its standard error is kept in a file for inspection.
#include <string>
#include <vector>

namespace testing_support {

class ServerProcess {
public:
    // Extra arguments after "--listen 127.0.0.1:0" (one --listen per count); the ports of
    // "--plain-listen" arguments follow those. extraEnvironment:
    // NAME=VALUE entries for the server alone, taking precedence over the test's own environment.
    // runner: a program and its arguments that run the server (for limits or another user).
    explicit ServerProcess(const std::vector<std::string>& arguments = {}, int listeners = 1,
                           const std::vector<std::string>& extraEnvironment = {},
                           const std::vector<std::string>& runner = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool Started() const { return !ports_.empty(); }
    // The server's process id; -1 once stopped.
    int Pid() const { return pid_; }
    // 0 when the server did not start.
    unsigned Port(size_t index = 0) const { return index < ports_.size() ? ports_[index] : 0; }
    const std::vector<unsigned>& Ports() const { return ports_; }
    std::string Address(size_t index = 0) const { return "127.0.0.1:" + std::to_string(Port(index)); }
    // Sends SIGTERM (or the signal given) and waits; the exit status (-1 when it did not exit
    // normally).
    int Stop() { return StopWith(15); }
    int StopWith(int signal);
    // What the server wrote to standard error so far.
    std::string ErrorOutput() const;

private:
    int pid_ = -1;
    int exitStatus_ = -1;
    std::vector<unsigned> ports_;
    std::string errorPath_;
};

} // namespace testing_support
