#pragma once
// One background thread that runs the tasks handed to it in the order they came: file and store writes
// that nothing on screen should wait for. Flush waits until everything handed over so far has run;
// the destructor runs what is still queued and then ends the thread. The thread starts with the first
// task.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace postern {

class SerialWorker {
public:
    SerialWorker() = default;
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void Post(std::function<void()> task);
    // Waits until every task posted before this call has run. From inside a task it returns at once
    // (the task's own successors cannot run before it ends).
    void Flush();

private:
    void Run();

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    uint64_t posted_ = 0;
    uint64_t done_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace postern
