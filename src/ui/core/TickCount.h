#pragma once
// Comparing the 32-bit millisecond tick count. It wraps after 49.7 days, so elapsed time is always the
// unsigned difference: "now >= then + delay" stops being true for good once then + delay wraps.
#include <cstdint>

namespace postern {

inline uint32_t TicksElapsed(uint32_t since, uint32_t now) {
    return now - since;
}

// True once delay milliseconds have passed since since.
inline bool TicksPassed(uint32_t since, uint32_t now, uint32_t delay) {
    return TicksElapsed(since, now) >= delay;
}

} // namespace postern
