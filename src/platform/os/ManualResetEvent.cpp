/*
 * Holds a flag guarded by a mutex with a condition variable. Set raises it and wakes all waiters,
 * Reset lowers it without waking anyone, and Wait sleeps until it sees the flag raised.
 */
#include "platform/os/ManualResetEvent.h"

#include <chrono>

namespace postern::platform {

void ManualResetEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    // Notifying after the lock is released lets a woken waiter take the mutex at once.
    changed_.notify_all();
}

void ManualResetEvent::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool ManualResetEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool ManualResetEvent::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    if (timeoutMs == Infinite) {
        // The predicate form re-checks set_ after every wake, so a spurious wake-up, or a Reset
        // that lands first, sends the waiter back to sleep.
        changed_.wait(lock, [this] { return set_; });
        return true;
    }
    // Returns the predicate's final value, so a flag found set at the deadline still counts as
    // success.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; });
}

} // namespace postern::platform
