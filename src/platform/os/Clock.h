#pragma once
#include <cstdint>

namespace postern::platform {

// Milliseconds since an arbitrary fixed point (system start), wrapping at 2^32 like the design's tick
// count.
uint32_t GetTickCount();
uint64_t GetTickCount64();

// High-resolution counter and its ticks per second.
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

} // namespace postern::platform
