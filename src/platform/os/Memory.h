#pragma once
// Whole pages straight from the system, for caches that fill large blocks a little at a time.
#include <cstddef>

namespace postern::platform {

// Zero-filled memory of at least bytes, its pages present from the start (no fault on first touch);
// nullptr when the system has none to give.
void* AllocatePages(size_t bytes);
// Gives back memory of AllocatePages; bytes as asked for. nullptr is allowed.
void FreePages(void* memory, size_t bytes);

} // namespace postern::platform
