#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace net_tests {

TestHttpServer::TestHttpServer() {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::string script = std::string(POSTERN_SOURCE_DIR) + "/tests/net/http_test_server.py";
    // The system interpreter starts in a fraction of the time a version-manager shim takes.
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    char* argv[] = {const_cast<char*>(python), script.data(), nullptr};
    int rc = posix_spawnp(&pid_, python, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    stdinFd_ = toChild[1];
    if (rc != 0) {
        pid_ = -1;
        close(fromChild[0]);
        return;
    }
    FILE* out = fdopen(fromChild[0], "r");
    if (out) {
        if (std::fscanf(out, "%d", &port_) != 1)
            port_ = 0;
        std::fclose(out);
    } else {
        close(fromChild[0]);
    }
}

TestHttpServer::~TestHttpServer() {
    if (stdinFd_ >= 0)
        close(stdinFd_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

} // namespace net_tests
