#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace postern::platform {

constexpr uint32_t Infinite = 0xFFFFFFFFu;

// An event that stays signalled until reset: every waiter passes while it is set.
class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet = false) : set_(initiallySet) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was (or became) set within the time-out; Infinite waits for ever.
    bool Wait(uint32_t timeoutMs = Infinite);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_;
};

} // namespace postern::platform
