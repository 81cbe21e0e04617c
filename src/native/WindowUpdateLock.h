#pragma once
// LockWindowUpdate: one window at a time may be locked; while it is, drawing contexts of that window
// and of its descendants keep what they draw to themselves.
#include "platform/window/Window.h"

namespace postern::native {

// Locks the window (None unlocks). False when another window is already locked, or the handle names
// no window. Unlocking invalidates the formerly locked window, so it shows what was held back.
bool LockWindowUpdate(platform::WindowHandle window);
// Whether the window or one of its ancestors is locked.
bool IsWindowUpdateLocked(platform::WindowHandle window);

} // namespace postern::native
