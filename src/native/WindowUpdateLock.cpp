/*
 * Keeps one process-wide slot naming the window whose drawing is held back. LockWindowUpdate fills
 * or empties that slot with atomic operations, and IsWindowUpdateLocked reads it when drawing
 * contexts are made. A slot whose window has been destroyed counts as empty in both functions.
 */
#include "native/WindowUpdateLock.h"

#include <atomic>

namespace postern::native {

namespace {

// None means no window is locked; each read and change goes through atomic operations so callers
// on any thread see a single holder.
std::atomic<platform::WindowHandle> lockedWindow{platform::WindowHandle::None};

} // namespace

bool LockWindowUpdate(platform::WindowHandle window) {
    using platform::WindowHandle;
    if (window == WindowHandle::None) {
        // Emptying the slot and reading the old holder in one exchange means two concurrent
        // unlocks cannot both repaint or both report true.
        WindowHandle previous = lockedWindow.exchange(WindowHandle::None);
        if (previous != WindowHandle::None && platform::IsWindow(previous))
            platform::RedrawWindow(previous, nullptr, platform::RDW_INVALIDATE | platform::RDW_ALLCHILDREN);
        return previous != WindowHandle::None;
    }
    if (!platform::IsWindow(window))
        return false;
    WindowHandle expected = WindowHandle::None;
    // A lock held by a window that has gone away no longer counts.
    WindowHandle held = lockedWindow.load();
    // A stale holder is cleared only if the slot still holds it, so a lock taken meanwhile by
    // another caller is not erased.
    if (held != WindowHandle::None && !platform::IsWindow(held))
        lockedWindow.compare_exchange_strong(held, WindowHandle::None);
    return lockedWindow.compare_exchange_strong(expected, window);
}

bool IsWindowUpdateLocked(platform::WindowHandle window) {
    platform::WindowHandle held = lockedWindow.load();
    if (held == platform::WindowHandle::None || !platform::IsWindow(held))
        return false;
    // IsChild covers descendants at any depth, so content nested several levels under the locked
    // window is held back too.
    return window == held || platform::IsChild(held, window);
}

} // namespace postern::native
