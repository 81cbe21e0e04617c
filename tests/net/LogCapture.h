#pragma once
// Opens the process-wide trace log under a name no other test uses (beside the test program) and
// hands back the lines written since; removes the file afterwards.
#include "support/Logger.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace testing_support {

class LogCapture {
public:
    LogCapture() {
        static int counter = 0;
        base_ = "net_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        postern::OpenLog(base_.c_str());
    }
    ~LogCapture() {
        std::string path = postern::GetLogger() ? postern::GetLogger()->CurrentPath() : std::string();
        postern::CloseLog();
        if (!path.empty())
            std::remove(path.c_str());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The messages of the lines written so far, without their time stamps and the log's own first
    // line.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        postern::Logger* logger = postern::GetLogger();
        if (!logger)
            return lines;
        logger->Flush();
        FILE* file = std::fopen(logger->CurrentPath().c_str(), "r");
        if (!file)
            return lines;
        char buffer[9000];
        while (std::fgets(buffer, sizeof buffer, file)) {
            std::string line(buffer);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            size_t close = line.find("] ");
            lines.push_back(close == std::string::npos ? line : line.substr(close + 2));
        }
        std::fclose(file);
        if (!lines.empty() && lines.front().rfind("log file ", 0) == 0)
            lines.erase(lines.begin());
        return lines;
    }

private:
    std::string base_;
};

} // namespace testing_support
