#pragma once
// Handle and parameter types shared by every area of the platform layer. Words that carry addresses
// are pointer-sized (message parameters, notice values).
#include <cstdint>

namespace postern::platform {

// A window handle: an opaque pointer-sized value; 0 is no window. Handles never dangle: a destroyed
// window's handle is never valid again, even after its slot is reused.
enum class WindowHandle : std::uintptr_t { None = 0 };

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// A loaded module (the executable, this library, a plug-in): the base address of its image, as on
// the system the design comes from. nullptr stands for the process's main program.
using ModuleHandle = const void*;

constexpr int MaxPath = 260;

} // namespace postern::platform
