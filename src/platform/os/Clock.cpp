/*
 * Reads CLOCK_MONOTONIC, which changes to the wall clock do not move, in milliseconds or in
 * nanoseconds at 10^9 ticks per second.
 */
#include "platform/os/Clock.h"

#include <time.h>

namespace postern::platform {

uint64_t GetTickCount64() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds are truncated, not rounded: 5 s plus 999 999 999 ns gives 5999 ms.
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

uint32_t GetTickCount() {
    return static_cast<uint32_t>(GetTickCount64());
}

int64_t QueryPerformanceCounter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t QueryPerformanceFrequency() {
    return 1000000000;
}

} // namespace postern::platform
