#pragma once
// The thread an area of user-interface-only state belongs to. The first check records the calling
// thread; in the sanitizer builds a later check from another thread reports the area and aborts, so a
// stray call from a worker shows up in the tests instead of as a rare corruption. Other builds check
// nothing.
#include <atomic>
#include <cstdint>

namespace postern {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool OwnerThreadChecks = true;
#else
constexpr bool OwnerThreadChecks = false;
#endif

class OwnerThread {
public:
    // what names the area in the report.
    void Check(const char* what) {
        if constexpr (OwnerThreadChecks)
            CheckNow(what);
    }
    // Forgets the owner: the next check records a new one (an area that is torn down and built again).
    void Reset() { owner_.store(0, std::memory_order_relaxed); }

    // True when the calling thread is the owner or none is recorded yet; records nothing.
    bool IsOwnerOrUnset() const;

private:
    void CheckNow(const char* what);
    std::atomic<uint64_t> owner_{0};
};

// The user-interface thread of the process, shared by the areas that belong to it.
OwnerThread& UiThread();

} // namespace postern
