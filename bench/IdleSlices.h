#pragma once
// Idle cost of a window, measured from outside its process: the window idles in a child process of
// its own, and this process alternates short slices of watching it (its threads' CPU time and
// wake-ups, read from /proc, so that the watching does not wake it) with slices of running an empty
// 30 Hz timer loop itself, so that a busy moment of the machine weighs on both alike. A child is
// killed at the latest when its time limit passes; every read from it has a time-out.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

namespace bench {

struct IdleCost {
    double cpuSeconds = 0;
    double wakeups = 0; // voluntary context switches: each is a sleep that ended in a wake-up
    double wall = 0;
    double Percent() const { return wall > 0 ? cpuSeconds / wall * 100.0 : 0; }
    double WakeupsPerSecond() const { return wall > 0 ? wakeups / wall : 0; }
};

// The CPU time and voluntary switches of every thread of a process so far.
inline bool SampleProcess(pid_t pid, double& cpuSeconds, double& wakeups) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return false;
    cpuSeconds = 0;
    wakeups = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string task = tasks + "/" + entry->d_name;
        if (FILE* f = std::fopen((task + "/schedstat").c_str(), "r")) {
            unsigned long long ns = 0;
            if (std::fscanf(f, "%llu", &ns) == 1)
                cpuSeconds += static_cast<double>(ns) * 1e-9;
            std::fclose(f);
        }
        if (FILE* f = std::fopen((task + "/status").c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::strncmp(line, "voluntary_ctxt_switches:", 24) == 0)
                    wakeups += std::strtod(line + 24, nullptr);
            std::fclose(f);
        }
    }
    closedir(dir);
    return true;
}

inline double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// An empty loop woken thirty times a second, as a timer would wake it, on this thread.
inline IdleCost TimerLoopSlice(double seconds) {
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    double cpu0 = ThreadCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    auto next = start;
    std::mutex lock;
    std::condition_variable never;
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
        next += std::chrono::microseconds(33333);
        std::unique_lock guard(lock);
        never.wait_until(guard, next, [] { return false; });
    }
    IdleCost cost;
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.cpuSeconds = ThreadCpuSeconds() - cpu0;
    getrusage(RUSAGE_THREAD, &after);
    cost.wakeups = static_cast<double>(after.ru_nvcsw - before.ru_nvcsw);
    return cost;
}

// Reads exactly size bytes, or fails once timeoutMs has passed without them.
inline bool ReadWithin(int fd, void* data, size_t size, int timeoutMs) {
    auto* bytes = static_cast<char*>(data);
    auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        int left = static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()).count());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            return false;
        ssize_t n = ::read(fd, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A child process running body(readyFd) under a time limit; body writes one byte (or a result
// record) to readyFd once it is settled and then idles until it is killed.
class IdleChild {
public:
    IdleChild(const std::function<void(int readyFd)>& body, unsigned limitSeconds) {
        int channel[2];
        if (pipe(channel) != 0)
            return;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(channel[0]);
            alarm(limitSeconds); // the default action ends the child, whatever it is stuck in
            body(channel[1]);
            _exit(1);
        }
        close(channel[1]);
        fd_ = channel[0];
    }
    ~IdleChild() { Stop(); }
    IdleChild(const IdleChild&) = delete;
    IdleChild& operator=(const IdleChild&) = delete;

    pid_t pid() const { return pid_; }
    bool Read(void* data, size_t size, int timeoutMs) const {
        return pid_ > 0 && ReadWithin(fd_, data, size, timeoutMs);
    }
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// Alternates `slices` slices of watching the child and of the timer loop, each sliceSeconds long.
// False when the child could not be read.
inline bool AlternateSlices(pid_t child, double sliceSeconds, int slices, IdleCost& ours, IdleCost& anchor) {
    ours = anchor = IdleCost{};
    for (int i = 0; i < slices; ++i) {
        double cpu0, wake0, cpu1, wake1;
        auto start = std::chrono::steady_clock::now();
        if (!SampleProcess(child, cpu0, wake0))
            return false;
        timespec pause{static_cast<time_t>(sliceSeconds),
                       static_cast<long>((sliceSeconds - static_cast<long>(sliceSeconds)) * 1e9)};
        while (nanosleep(&pause, &pause) != 0) {
        }
        if (!SampleProcess(child, cpu1, wake1))
            return false;
        ours.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ours.cpuSeconds += cpu1 - cpu0;
        ours.wakeups += wake1 - wake0;
        IdleCost slice = TimerLoopSlice(sliceSeconds);
        anchor.wall += slice.wall;
        anchor.cpuSeconds += slice.cpuSeconds;
        anchor.wakeups += slice.wakeups;
    }
    return true;
}

} // namespace bench
