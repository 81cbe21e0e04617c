#pragma once
// A private scratch folder for a fuzz target that needs files: /tmp/NAME-PID-XXXXXX. An input that
// aborts ends the process without any exit handler, so nothing is cleaned up at exit: instead every
// start removes the scratch folders of this target whose process is gone, and the target empties its
// folder after each input (Clear), so at most the folder of the input that failed is left behind
// until the next start.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzz_support {

class ScratchFolder {
public:
    explicit ScratchFolder(const char* name) {
        RemoveOrphans(name);
        std::string pattern = "/tmp/" + std::string(name) + "-" + std::to_string(getpid()) + "-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("scratch folder");
            std::abort();
        }
        path_ = pattern;
    }
    // A normal end removes the folder at once; an abort leaves it to the next start.
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Removes everything inside the folder (the folder itself stays).
    void Clear() const {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(path_, ec))
            std::filesystem::remove_all(entry.path(), ec);
    }

private:
    // Folders NAME-PID-* of processes that no longer run.
    static void RemoveOrphans(const char* name) {
        const std::string prefix = std::string(name) + "-";
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec)) {
            std::string leaf = entry.path().filename().string();
            if (leaf.compare(0, prefix.size(), prefix) != 0 || !entry.is_directory(ec))
                continue;
            char* end = nullptr;
            long pid = std::strtol(leaf.c_str() + prefix.size(), &end, 10);
            if (pid <= 0 || *end != '-' || pid == getpid())
                continue;
            if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                std::filesystem::remove_all(entry.path(), ec);
        }
    }

    std::string path_;
};

} // namespace fuzz_support
