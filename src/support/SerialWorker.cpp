#include "support/SerialWorker.h"

namespace postern {

SerialWorker::~SerialWorker() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void SerialWorker::Post(std::function<void()> task) {
    {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
        ++posted_;
        if (!thread_.joinable())
            thread_ = std::thread([this] { Run(); });
    }
    changed_.notify_all();
}

void SerialWorker::Flush() {
    std::unique_lock guard(lock_);
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id())
        return;
    uint64_t target = posted_;
    changed_.wait(guard, [&] { return done_ >= target; });
}

void SerialWorker::Run() {
    std::unique_lock guard(lock_);
    for (;;) {
        // Whatever is queued runs, also once stopping: the tasks are writes that must not be lost.
        changed_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty())
            return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        guard.unlock();
        task();
        task = nullptr; // what the task held (copies of secrets among them) goes before it counts as done
        guard.lock();
        ++done_;
        changed_.notify_all();
    }
}

} // namespace postern
