/*
 * Keeps the owning thread's id in an atomic, where 0 means unclaimed. CheckNow claims it by
 * compare-exchange or aborts with a report, and UiThread shares one instance.
 */
#include "res/OwnerThread.h"

#include "platform/window/Window.h"

#include <cstdio>
#include <cstdlib>

namespace postern {

bool OwnerThread::IsOwnerOrUnset() const {
    uint64_t owner = owner_.load(std::memory_order_relaxed);
    return owner == 0 || owner == platform::GetCurrentThreadId();
}

void OwnerThread::CheckNow(const char* what) {
    uint64_t self = platform::GetCurrentThreadId();
    uint64_t expected = 0;
    // The exchange fails only when another id is stored, which expected then holds for the report.
    if (owner_.compare_exchange_strong(expected, self, std::memory_order_relaxed) || expected == self)
        return;
    std::fprintf(stderr, "%s used from thread %llu; it belongs to thread %llu\n", what,
                 static_cast<unsigned long long>(self), static_cast<unsigned long long>(expected));
    std::abort();
}

OwnerThread& UiThread() {
    static OwnerThread owner;
    return owner;
}

} // namespace postern
