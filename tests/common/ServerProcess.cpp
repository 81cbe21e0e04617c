#include "common/ServerProcess.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

ServerProcess::ServerProcess(const std::vector<std::string>& arguments, int listeners) {
    char pattern[] = "/tmp/postern-server-XXXXXX";
    int errorFd = mkstemp(pattern);
    errorPath_ = pattern;
    int out[2];
    if (errorFd < 0 || pipe(out) != 0)
        return;
    std::vector<std::string> argv = {POSTERN_BINARY_DIR "/bin/postern-server"};
    for (int i = 0; i < listeners; ++i) {
        argv.push_back("--listen");
        argv.push_back("127.0.0.1:0");
    }
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        dup2(errorFd, 2);
        close(out[0]);
        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    close(out[1]);
    close(errorFd);
    FILE* lines = fdopen(out[0], "r");
    char line[256];
    for (int i = 0; i < listeners && lines && std::fgets(line, sizeof line, lines); ++i) {
        const char* colon = std::strrchr(line, ':');
        if (std::strncmp(line, "listening ", 10) == 0 && colon)
            ports_.push_back(static_cast<unsigned>(std::atoi(colon + 1)));
    }
    if (lines)
        std::fclose(lines);
    if (ports_.size() != static_cast<size_t>(listeners))
        ports_.clear();
}

int ServerProcess::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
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
