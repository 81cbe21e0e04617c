// Activation, focus, capture, cursors, keyboard state, mouse tracking, and the routing of input into
// messages.
#include "platform/window/Input.h"

#include "platform/os/Clock.h"
#include "platform/os/Module.h"
#include "platform/text/CodePage.h"
#include "platform/window/InputMethod.h"
#include "platform/window/LibraryResources.h"
#include "platform/window/WindowState.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace postern::platform {

namespace detail {

// Builds the MK_ flag word that mouse messages carry in wParam, from the global key array (not a
// thread's queue copy), where bit 0x80 of an entry means the key is held down. The caller must
// already hold the state lock.
unsigned MouseKeyFlagsLocked() {
    const uint8_t* k = GetState().keys;
    unsigned flags = 0;
    if (k[VK_LBUTTON] & 0x80)
        flags |= MK_LBUTTON;
    if (k[VK_RBUTTON] & 0x80)
        flags |= MK_RBUTTON;
    if (k[VK_MBUTTON] & 0x80)
        flags |= MK_MBUTTON;
    if (k[VK_SHIFT] & 0x80)
        flags |= MK_SHIFT;
    if (k[VK_CONTROL] & 0x80)
        flags |= MK_CONTROL;
    return flags;
}

// Clears every input role the window holds (focus, capture, active, caption move, last button
// press) and drops its mouse tracking entries, so later input never targets a handle that no
// longer refers to a window. No messages are sent, and roles held by other windows stay as they
// are.
void DropWindowFromInputLocked(WindowHandle window) {
    State& s = GetState();
    if (s.focus == window)
        s.focus = WindowHandle::None;
    if (s.capture == window)
        s.capture = WindowHandle::None;
    if (s.active == window)
        s.active = WindowHandle::None;
    if (s.moveWindow == window)
        s.moveWindow = WindowHandle::None;
    if (s.lastDownWindow == window)
        s.lastDownWindow = WindowHandle::None;
    std::erase_if(s.tracking, [&](const Tracking& t) { return t.window == window; });
}

} // namespace detail

using namespace detail;

// ---- activation, focus, capture ------------------------------------------------------------------

namespace {

// Whether a top-level window may become the active one.
bool CanActivateLocked(const WindowObject* w) {
    // A null pointer gives false, so callers can pass the result of Find directly.
    return w && (w->style & WS_VISIBLE) && !(w->style & (WS_DISABLED | WS_MINIMIZE)) &&
           !(w->exStyle & WS_EX_NOACTIVATE) && !w->destroying;
}

// Moves the focus into the active window unless it is already there (whatever the window procedure
// did with WM_ACTIVATE).
void FocusActiveWindow(WindowHandle root) {
    // The focus is read before the active-window check. The function does nothing when another
    // window became active in the meantime. When activation was cleared, the focus is cleared too.
    // An iconic root never takes the focus this way.
    WindowHandle focus = GetFocus();
    if (GetActiveWindow() != root)
        return;
    if (root == WindowHandle::None) {
        SetFocus(WindowHandle::None);
        return;
    }
    if (focus != root && !IsChild(root, focus) && !IsIconic(root))
        SetFocus(root);
}

} // namespace

// Works on the root of the given window. It returns None without change when the window has no
// root or the root is disabled, and otherwise returns the previously active root. The state
// changes under the lock. The backend notice and the WM_ACTIVATE pair (the old window is
// deactivated first, then the new one is activated) come after the lock is released, so window
// procedures run without it held.
WindowHandle SetActiveWindow(WindowHandle window) {
    State& s = GetState();
    WindowHandle old;
    {
        std::lock_guard lock(s.lock);
        WindowHandle root = RootOf(window);
        if (window != WindowHandle::None && root == WindowHandle::None)
            return WindowHandle::None;
        WindowObject* w = Find(root);
        // A disabled window cannot be activated (a window disabled while queued stays passive).
        if (w && (w->style & WS_DISABLED))
            return WindowHandle::None;
        old = s.active;
        window = root;
        if (old != root) {
            s.active = root;
            // Activation raises the window.
            if (w && w->parent == WindowHandle::None) {
                // Raising removes the root and reinserts it at the front, but a window that is not
                // topmost lands after the leading topmost ones. Example: [T(topmost), A, B] with B
                // activated becomes [T, B, A].
                std::erase(s.topLevels, root);
                auto at = s.topLevels.begin();
                if (!(w->exStyle & WS_EX_TOPMOST))
                    while (at != s.topLevels.end() && (Find(*at)->exStyle & WS_EX_TOPMOST))
                        ++at;
                s.topLevels.insert(at, root);
                EnforceOwnerOrderLocked();
            }
        }
    }
    // The focus is still checked when activation did not change, so a reactivation pulls a stray
    // focus back into the active window.
    if (old != window) {
        if (window != WindowHandle::None)
            NotifyBackendChanged(window, ChangeZOrder);
        if (old != WindowHandle::None)
            SendMessage(old, WM_ACTIVATE, WA_INACTIVE, static_cast<LParam>(window));
        if (window != WindowHandle::None)
            SendMessage(window, WM_ACTIVATE, WA_ACTIVE, static_cast<LParam>(old));
    }
    FocusActiveWindow(window);
    return old;
}

namespace detail {

// Runs only when the leaving window is the active one. Candidates are tried in order: the nearest
// owner up the owner chain that can be activated, then the frontmost top-level window that is not
// the leaving window and not directly owned by it. When none qualifies, activation is cleared
// under the lock. The leaving window is then told it is inactive with no successor, and the focus
// is dropped.
void ActivateAnotherWindow(WindowHandle leaving) {
    State& s = GetState();
    WindowHandle next = WindowHandle::None;
    {
        std::lock_guard lock(s.lock);
        if (s.active != leaving)
            return;
        WindowObject* w = Find(leaving);
        // The owner first, then the frontmost window that can be active.
        for (WindowObject* o = w ? Find(w->owner) : nullptr; o && next == WindowHandle::None;
             o = Find(o->owner))
            if (CanActivateLocked(o))
                next = o->handle;
        for (WindowHandle h : s.topLevels) {
            if (next != WindowHandle::None)
                break;
            WindowObject* c = Find(h);
            if (h != leaving && CanActivateLocked(c) && c->owner != leaving)
                next = h;
        }
        if (next == WindowHandle::None)
            s.active = WindowHandle::None;
    }
    if (next != WindowHandle::None) {
        SetActiveWindow(next);
        return;
    }
    SendMessage(leaving, WM_ACTIVATE, WA_INACTIVE, 0);
    FocusActiveWindow(WindowHandle::None);
}

} // namespace detail

WindowHandle GetActiveWindow() {
    std::lock_guard lock(GetState().lock);
    return GetState().active;
}

// Success is judged afterwards by whether the window's root actually became active, because
// SetActiveWindow can refuse, for example when the root is disabled.
bool SetForegroundWindow(WindowHandle window) {
    if (!IsWindow(window))
        return false;
    SetActiveWindow(window);
    return GetActiveWindow() == GetAncestor(window, GA_ROOT);
}

// Runs in two locked phases with activation in between. Activating the root sends WM_ACTIVATE, and
// a handler may move the focus or destroy the target. It returns None when the window is unknown,
// sits inside a disabled tree, or its root could not be activated.
WindowHandle SetFocus(WindowHandle window) {
    State& s = GetState();
    WindowHandle old;
    WindowHandle root;
    {
        std::lock_guard lock(s.lock);
        WindowObject* w = Find(window);
        if (window != WindowHandle::None && !w)
            return WindowHandle::None;
        // Disabled windows and their children take no focus.
        if (w && !IsEnabledTreeLocked(w))
            return WindowHandle::None;
        old = s.focus;
        if (old == window)
            return old;
        root = RootOf(window);
    }
    if (window != WindowHandle::None && GetActiveWindow() != root) {
        SetActiveWindow(root);
        if (GetActiveWindow() != root)
            return WindowHandle::None;
    }
    {
        std::lock_guard lock(s.lock);
        // Activation may already have moved the focus; the previous holder is whoever has it now.
        old = s.focus;
        if (old == window || (window != WindowHandle::None && !Find(window)))
            return old;
        s.focus = window;
    }
    // The old holder hears WM_KILLFOCUS first. WM_SETFOCUS goes out only if the new window still
    // has the focus afterwards, since the kill-focus handler may have moved it again.
    if (old != WindowHandle::None)
        SendMessage(old, WM_KILLFOCUS, static_cast<WParam>(window), 0);
    if (window != WindowHandle::None && GetFocus() == window)
        SendMessage(window, WM_SETFOCUS, static_cast<WParam>(old), 0);
    return old;
}

WindowHandle GetFocus() {
    std::lock_guard lock(GetState().lock);
    return GetState().focus;
}

// A handle that Find does not know, None included, is refused and returns None. The previous
// holder gets WM_CAPTURECHANGED only when the capture really moves to another window. The backend
// is told in every case, even when the same window captures again.
WindowHandle SetCapture(WindowHandle window) {
    State& s = GetState();
    WindowHandle old;
    {
        std::lock_guard lock(s.lock);
        if (!Find(window))
            return WindowHandle::None;
        old = s.capture;
        s.capture = window;
    }
    if (old != WindowHandle::None && old != window)
        SendMessage(old, WM_CAPTURECHANGED, 0, static_cast<LParam>(window));
    GetDisplayBackend().CaptureChanged(window);
    return old;
}

// Always reports success. The message and the backend notice happen only when some window actually
// held the capture.
bool ReleaseCapture() {
    State& s = GetState();
    WindowHandle old;
    {
        std::lock_guard lock(s.lock);
        old = std::exchange(s.capture, WindowHandle::None);
    }
    if (old != WindowHandle::None) {
        SendMessage(old, WM_CAPTURECHANGED, 0, 0);
        GetDisplayBackend().CaptureChanged(WindowHandle::None);
    }
    return true;
}

WindowHandle GetCapture() {
    std::lock_guard lock(GetState().lock);
    return GetState().capture;
}

// ---- cursors -------------------------------------------------------------------------------------

CursorHandle LoadCursor(ModuleHandle module, unsigned id) {
    // This library's own module resolves through its resource table. Any other non-null module
    // yields no cursor. A null module yields one of the stock cursors listed below, whose handle
    // value is the id itself.
    if (module == ThisModule())
        return LibraryCursor(id);
    if (module)
        return CursorHandle::None;
    switch (id) {
    case IDC_ARROW:
    case IDC_IBEAM:
    case IDC_WAIT:
    case IDC_CROSS:
    case IDC_SIZEALL:
    case IDC_HAND:
        return static_cast<CursorHandle>(id);
    default:
        return CursorHandle::None;
    }
}

IconHandle LoadIcon(ModuleHandle module, unsigned id) {
    if (module == ThisModule())
        return LibraryIcon(id);
    if (!module && id == IDI_APPLICATION)
        return static_cast<IconHandle>(id);
    return IconHandle::None;
}

// The backend is told only when the handle actually changes, so repeated WM_SETCURSOR replies with
// the same cursor cost nothing.
CursorHandle SetCursor(CursorHandle cursor) {
    CursorHandle old;
    {
        std::lock_guard lock(GetState().lock);
        old = std::exchange(GetState().cursor, cursor);
    }
    if (old != cursor)
        GetDisplayBackend().CursorChanged(cursor);
    return old;
}

CursorHandle GetCursor() {
    std::lock_guard lock(GetState().lock);
    return GetState().cursor;
}

bool GetCursorPos(Point* point) {
    if (!point)
        return false;
    std::lock_guard lock(GetState().lock);
    *point = GetState().cursorPos;
    return true;
}

// Goes through the same path as real pointer motion, so moving the cursor from code also posts
// mouse-move messages and updates hover and leave tracking.
bool SetCursorPos(int x, int y) {
    InputMouseMove(x, y);
    return true;
}

// ---- keyboard state ------------------------------------------------------------------------------

int16_t GetKeyState(unsigned virtualKey) {
    // Reads the calling thread's queue copy of the key array rather than the global one. Bit 0x80
    // (down) maps to 0x8000 and bit 0x01 (toggled) maps to 0x0001. Example: an entry of 0x81
    // returns 0x8001, which is negative as int16_t. Keys above 255 give 0.
    if (virtualKey > 255)
        return 0;
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::lock_guard lock(GetState().lock);
    uint8_t k = queue->keys[virtualKey];
    return static_cast<int16_t>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

// Reads the global array. Only the down state is reported here, and never the toggle bit.
int16_t GetAsyncKeyState(unsigned virtualKey) {
    if (virtualKey > 255)
        return 0;
    std::lock_guard lock(GetState().lock);
    return static_cast<int16_t>((GetState().keys[virtualKey] & 0x80) ? 0x8000 : 0);
}

bool GetKeyboardState(uint8_t state[256]) {
    if (!state)
        return false;
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::lock_guard lock(GetState().lock);
    std::copy_n(queue->keys, 256, state);
    return true;
}

// ---- mouse tracking ------------------------------------------------------------------------------

namespace {

// The client area of a window holds the pointer (and nothing in front of it takes it).
bool PointerInClientLocked(WindowObject* w) {
    State& s = GetState();
    return ClientRectScreenLocked(w).Contains(s.cursorPos);
}

} // namespace

// The pointer position and the window under it are taken before the lock is acquired, since
// GetCursorPos takes the same lock itself. TME_QUERY answers from the existing entry, or zeroes
// the whole structure when the window is not tracked. Every other request needs FindOwned to find
// the window, or it fails.
bool TrackMouseEvent(TrackMouseEventInfo* info) {
    if (!info)
        return false;
    Point pos;
    GetCursorPos(&pos);
    WindowHandle under = WindowFromPoint(pos);
    State& s = GetState();
    std::lock_guard lock(s.lock);
    auto it = std::find_if(s.tracking.begin(), s.tracking.end(),
                           [&](const Tracking& t) { return t.window == info->window; });
    if (info->flags & TME_QUERY) {
        if (it == s.tracking.end()) {
            *info = TrackMouseEventInfo{0, WindowHandle::None, 0};
        } else {
            info->flags = it->flags;
            info->hoverTimeMs = it->hoverTime;
        }
        return true;
    }
    WindowObject* w = FindOwned(info->window);
    if (!w)
        return false;
    unsigned wanted = info->flags & (TME_HOVER | TME_LEAVE);
    // Cancelling clears only the requested bits and removes the entry once none remain. It returns
    // true even when nothing was tracked.
    if (info->flags & TME_CANCEL) {
        if (it != s.tracking.end()) {
            it->flags &= ~wanted;
            if (!it->flags)
                s.tracking.erase(it);
        }
        return true;
    }
    // The pointer counts as inside only when the window is what lies under the pointer and the
    // pointer is in its client area. Being over a child or the frame counts as outside.
    bool inside = under == info->window && PointerInClientLocked(w);
    if ((wanted & TME_LEAVE) && !inside) {
        // Asked while already outside: the answer comes at once.
        PostLocked(w, WM_MOUSELEAVE, 0, 0);
        wanted &= ~TME_LEAVE;
    }
    if (!wanted)
        return true;
    // An entry is created only when something remains to track, so a leave request answered at
    // once leaves no entry behind.
    if (it == s.tracking.end()) {
        Tracking fresh;
        fresh.window = info->window;
        s.tracking.push_back(fresh);
        it = s.tracking.end() - 1;
    }
    it->flags |= wanted;
    if (wanted & TME_HOVER) {
        // HOVER_DEFAULT becomes 400 ms. Each hover request restarts the timer from the current
        // pointer position and wakes the window's queue.
        it->hoverTime = info->hoverTimeMs == HOVER_DEFAULT ? 400 : info->hoverTimeMs;
        it->hoverStart = GetTickCount64();
        it->hoverPoint = s.cursorPos;
        WakeQueueLocked(*w->queue);
    }
    return true;
}

// ---- input ---------------------------------------------------------------------------------------

namespace {

constexpr int HoverSlop = 2; // pixels the pointer may wander without restarting the hover time

// The hit-test code of a screen point within a window, from its frame.
int HitTestLocked(WindowObject* w, Point screen) {
    if (ClientRectScreenLocked(w).Contains(screen))
        return HTCLIENT;
    Rect r = WindowRectScreenLocked(w);
    if (!r.Contains(screen))
        return HTNOWHERE;
    Rect insets = ClientInsets(w->style);
    if ((w->style & WS_CAPTION) == WS_CAPTION && screen.y < r.top + insets.top &&
        screen.y >= r.top + insets.left)
        return HTCAPTION;
    return HTBORDER;
}

// For each tracked window, leaving its client area posts WM_MOUSELEAVE once and ends both leave
// and hover tracking. Hover tracking restarts its timer when the pointer strays more than
// HoverSlop pixels on either axis. Example: from (100,100), a move to (102,99) keeps the timer,
// while (103,100) restarts it. Entries left with no flags are removed. Entries whose window is
// gone are skipped, not removed.
void UpdateTrackingOnMoveLocked(WindowHandle under) {
    State& s = GetState();
    for (Tracking& t : s.tracking) {
        WindowObject* w = Find(t.window);
        if (!w)
            continue;
        bool inside = under == t.window && PointerInClientLocked(w);
        if ((t.flags & TME_LEAVE) && !inside) {
            PostLocked(w, WM_MOUSELEAVE, 0, 0);
            t.flags &= ~(TME_LEAVE | TME_HOVER);
        }
        if ((t.flags & TME_HOVER) && (std::abs(s.cursorPos.x - t.hoverPoint.x) > HoverSlop ||
                                      std::abs(s.cursorPos.y - t.hoverPoint.y) > HoverSlop)) {
            t.hoverStart = GetTickCount64();
            t.hoverPoint = s.cursorPos;
        }
    }
    std::erase_if(s.tracking, [](const Tracking& t) { return t.flags == 0; });
}

// The window that gets a mouse message: the capture, else what lies under the pointer.
WindowObject* MouseTargetLocked(WindowHandle under) {
    State& s = GetState();
    // The capture wins even over a disabled window. The result is null if the captured handle no
    // longer exists.
    if (s.capture != WindowHandle::None)
        return Find(s.capture);
    WindowObject* w = Find(under);
    // Nothing inside a disabled window hears the mouse.
    if (!w || !IsEnabledTreeLocked(w))
        return nullptr;
    return w;
}

// Any button other than left or right is treated as the middle button, here and in ButtonMessage.
unsigned ButtonVirtualKey(MouseButton button) {
    switch (button) {
    case MouseButton::Left:
        return VK_LBUTTON;
    case MouseButton::Right:
        return VK_RBUTTON;
    default:
        return VK_MBUTTON;
    }
}

unsigned ButtonMessage(MouseButton button, bool down, bool client) {
    switch (button) {
    case MouseButton::Left:
        return client ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP) : (down ? WM_NCLBUTTONDOWN : WM_NCLBUTTONUP);
    case MouseButton::Right:
        return client ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP) : (down ? WM_NCRBUTTONDOWN : WM_NCRBUTTONUP);
    default:
        return client ? (down ? WM_MBUTTONDOWN : WM_MBUTTONUP) : (down ? WM_NCMBUTTONDOWN : WM_NCMBUTTONUP);
    }
}

} // namespace

// Resolves the window under the pointer before taking the lock, then records the new position.
void InputMouseMove(int x, int y) {
    WindowHandle under = WindowFromPoint(Point{x, y});
    State& s = GetState();
    std::lock_guard lock(s.lock);
    s.cursorPos = Point{x, y};
    // During a caption move all motion goes to the moving window as WM_NCMOUSEMOVE with HTCAPTION
    // and screen coordinates. Tracking and the usual messages are skipped until the left button is
    // released.
    if (WindowObject* moving = Find(s.moveWindow)) {
        // The window follows the pointer; its own thread moves it.
        PostLocked(moving, WM_NCMOUSEMOVE, HTCAPTION, MakeLParam(x, y));
        return;
    }
    UpdateTrackingOnMoveLocked(under);
    WindowObject* w = MouseTargetLocked(under);
    if (!w)
        return;
    // Under capture every point counts as client area and no WM_SETCURSOR is posted. Otherwise
    // WM_SETCURSOR carries the hit code and WM_MOUSEMOVE packed in lParam.
    int hit = s.capture != WindowHandle::None ? HTCLIENT : HitTestLocked(w, s.cursorPos);
    if (s.capture == WindowHandle::None)
        PostLocked(w, WM_SETCURSOR, static_cast<WParam>(w->handle), MakeLParam(hit, WM_MOUSEMOVE));
    if (hit == HTCLIENT) {
        Point origin = ClientOriginScreenLocked(w);
        // Client messages carry client coordinates. Example: client origin (50,80) and pointer
        // (60,90) give (10,10). Non-client messages carry screen coordinates, with the hit code in
        // wParam.
        PostLocked(w, WM_MOUSEMOVE, MouseKeyFlagsLocked(), MakeLParam(x - origin.x, y - origin.y));
    } else {
        PostLocked(w, WM_NCMOUSEMOVE, static_cast<WParam>(hit), MakeLParam(x, y));
    }
}

void InputMouseButton(MouseButton button, bool down) {
    Point pointer;
    GetCursorPos(&pointer);
    WindowHandle under = WindowFromPoint(pointer);
    State& s = GetState();
    std::lock_guard lock(s.lock);
    unsigned vk = ButtonVirtualKey(button);
    // The global down bit changes before any message is built, so the MK_ flags include the button
    // on a press and exclude it on its release.
    s.keys[vk] = down ? static_cast<uint8_t>(s.keys[vk] | 0x80) : static_cast<uint8_t>(s.keys[vk] & ~0x80);
    if (!down && button == MouseButton::Left && s.moveWindow != WindowHandle::None) {
        // The end of a move by the caption; the release belongs to the move.
        s.moveWindow = WindowHandle::None;
        return;
    }
    WindowObject* w = MouseTargetLocked(under);
    if (!w)
        return;
    Point pos = s.cursorPos;
    int hit = s.capture != WindowHandle::None ? HTCLIENT : HitTestLocked(w, pos);
    bool client = hit == HTCLIENT;
    unsigned message = ButtonMessage(button, down, client);
    if (down) {
        WindowHandle root = RootOf(w->handle);
        WindowObject* rootObject = Find(root);
        // WM_MOUSEACTIVATE is posted only when the clicked root is not already active and allows
        // activation. It carries the hit code and the button message.
        if (root != s.active && rootObject && !(rootObject->exStyle & WS_EX_NOACTIVATE))
            PostLocked(w, WM_MOUSEACTIVATE, static_cast<WParam>(root), MakeLParam(hit, message));
        // A client press becomes a double-click only if all of these hold: the class has
        // CS_DBLCLKS, the previous press went to the same window with the same message, it came
        // within 500 ms, and it landed within 2 pixels on each axis. Adding 2 to a down message
        // gives the matching double-click message. Clearing the last press makes a third click
        // start a new pair. Non-client presses are also recorded, so they break a pair.
        if (client && (w->cls->windowClass.style & CS_DBLCLKS) && s.lastDownWindow == w->handle &&
            s.lastDownMessage == message && GetTickCount64() - s.lastDownTime <= 500 &&
            std::abs(pos.x - s.lastDownPoint.x) <= 2 && std::abs(pos.y - s.lastDownPoint.y) <= 2) {
            message += 2; // WM_xBUTTONDBLCLK
            s.lastDownWindow = WindowHandle::None;
        } else {
            s.lastDownWindow = w->handle;
            s.lastDownMessage = message;
            s.lastDownTime = GetTickCount64();
            s.lastDownPoint = pos;
        }
        // Each ancestor of a child window hears of the press first.
        if (client && message != WM_LBUTTONDBLCLK && message != WM_RBUTTONDBLCLK &&
            message != WM_MBUTTONDBLCLK) {
            WindowObject* child = w;
            // Walks up every ancestor, not just the direct parent. Each one gets the button
            // message in the low word and the point in its own client coordinates.
            while (child->parent != WindowHandle::None) {
                WindowObject* parent = Find(child->parent);
                if (!parent)
                    break;
                Point origin = ClientOriginScreenLocked(parent);
                PostLocked(parent, WM_PARENTNOTIFY, MakeWParam(static_cast<int>(message), 0),
                           MakeLParam(pos.x - origin.x, pos.y - origin.y));
                child = parent;
            }
        }
    }
    if (client) {
        Point origin = ClientOriginScreenLocked(w);
        PostLocked(w, message, MouseKeyFlagsLocked(), MakeLParam(pos.x - origin.x, pos.y - origin.y));
    } else {
        PostLocked(w, message, static_cast<WParam>(hit), MakeLParam(pos.x, pos.y));
    }
}

// Messages are posted whether or not the target window is enabled when it holds the focus. The
// wParam packs the MK_ flags in the low word and the delta in the high word. The lParam is in
// screen coordinates.
void InputMouseWheel(int delta) {
    Point pointer;
    GetCursorPos(&pointer);
    WindowHandle under = WindowFromPoint(pointer);
    State& s = GetState();
    std::lock_guard lock(s.lock);
    // The wheel turns what has the keyboard focus, as the messages were defined; without a focus, the
    // window under the pointer.
    WindowObject* w = Find(s.focus);
    if (!w)
        w = MouseTargetLocked(under);
    if (!w)
        return;
    PostLocked(w, WM_MOUSEWHEEL, MakeWParam(static_cast<int>(MouseKeyFlagsLocked()), delta),
               MakeLParam(s.cursorPos.x, s.cursorPos.y));
}

void InputKey(unsigned virtualKey, bool down) {
    // Key 0 and keys above 255 are ignored, since they have no slot in the 256-entry key array.
    if (virtualKey == 0 || virtualKey > 255)
        return;
    State& s = GetState();
    std::lock_guard lock(s.lock);
    uint8_t& state = s.keys[virtualKey];
    bool wasDown = (state & 0x80) != 0;
    // The toggle bit flips only on a fresh press, not on auto-repeat. Example: Caps Lock at 0x00
    // becomes 0x81 when pressed and 0x01 when released.
    if (down && !wasDown)
        state ^= 0x01; // toggle (Caps Lock, Num Lock)
    state = down ? static_cast<uint8_t>(state | 0x80) : static_cast<uint8_t>(state & ~0x80);
    WindowObject* w = Find(s.focus);
    bool altDown = (s.keys[VK_MENU] & 0x80) != 0;
    // A key counts as a system key when Alt is held without Ctrl, when it is F10, or when it is
    // Alt itself.
    bool system = (altDown && !(s.keys[VK_CONTROL] & 0x80)) || virtualKey == VK_F10 || virtualKey == VK_MENU;
    if (!w) {
        // Without a focus the active window gets the keys as system keys.
        w = Find(s.active);
        system = true;
    }
    if (!w)
        return;
    unsigned message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    // Repeat count 1 in the low 16 bits, the virtual key in bits 16–23, Alt in bit 29, the
    // previous down state in bit 30, and release in bit 31. Example: a first press of 'A' (0x41)
    // without Alt gives 0x00410001.
    uint32_t lParam = 1 | (virtualKey & 0xFF) << 16;
    if (altDown)
        lParam |= 1u << 29;
    if (wasDown)
        lParam |= 1u << 30;
    if (!down)
        lParam |= 1u << 31;
    PostLocked(w, message, virtualKey, static_cast<LParam>(lParam));
}

// Without a focus window the text is dropped. Each byte is sent as its own WM_CHAR unless it pairs
// with the next byte as a double-byte character.
void InputText(std::string_view bytes) {
    State& s = GetState();
    std::lock_guard lock(s.lock);
    WindowObject* w = Find(s.focus);
    if (!w)
        return;
    // A double-byte character arrives whole, so that no one sees half of it as a character.
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto lead = static_cast<uint8_t>(bytes[i]);
        // A lead byte at the very end, with no trail byte after it, is posted as a single WM_CHAR.
        if (i + 1 < bytes.size() && IsDoubleByteChar(lead, static_cast<uint8_t>(bytes[i + 1]))) {
            auto trail = static_cast<uint8_t>(bytes[++i]);
            // The lead byte goes in the high byte and the trail byte in the low byte. Example:
            // 0x81 then 0x40 give 0x8140. The lParam of 1 is the repeat count.
            PostLocked(w, WM_IME_CHAR, static_cast<WParam>(lead << 8 | trail), 1);
        } else {
            PostLocked(w, WM_CHAR, lead, 1);
        }
    }
}

namespace {

// The characters of a UTF-8 text with their byte lengths; false when it is not UTF-8.
bool DecodeUtf8(std::string_view utf8, std::vector<std::pair<char32_t, size_t>>& characters) {
    for (size_t at = 0; at < utf8.size();) {
        auto lead = static_cast<uint8_t>(utf8[at]);
        // Leads from 0x80 to 0xC1 and from 0xF8 up are refused, as is a sequence that would run
        // past the end of the text.
        size_t length = lead < 0x80    ? 1
                        : lead >= 0xF8 ? 0
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC2 ? 2
                                       : 0;
        if (length == 0 || at + length > utf8.size())
            return false;
        // Keeps the payload bits of the lead byte: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
        // Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (size_t i = 1; i < length; ++i) {
            auto trail = static_cast<uint8_t>(utf8[at + i]);
            if ((trail & 0xC0) != 0x80)
                return false;
            code = code << 6 | (trail & 0x3F);
        }
        characters.emplace_back(code, length);
        at += length;
    }
    return true;
}

} // namespace

// The whole text is validated before anything is posted, so invalid UTF-8 sends nothing at all.
// Each character is then converted on its own. Characters with an ANSI form go through InputText,
// which keeps double-byte pairs whole. The rest go to the focus window as WM_UNICHAR with the code
// point. The result is true even when there is no focus.
bool InputUnicodeText(std::string_view utf8) {
    std::vector<std::pair<char32_t, size_t>> characters;
    if (!DecodeUtf8(utf8, characters))
        return false;
    size_t at = 0;
    for (auto [code, length] : characters) {
        std::string ansi;
        if (Utf8ToAnsi(utf8.substr(at, length), ansi) && !ansi.empty()) {
            InputText(ansi);
        } else {
            // InputText takes the lock itself, so the lock is held only inside this branch.
            State& s = GetState();
            std::lock_guard lock(s.lock);
            if (WindowObject* w = Find(s.focus))
                PostLocked(w, WM_UNICHAR, static_cast<WParam>(code), 1);
        }
        at += length;
    }
    return true;
}

void InputComposition(CompositionStage stage) {
    State& s = GetState();
    std::lock_guard lock(s.lock);
    WindowObject* w = Find(s.focus);
    if (!w)
        return;
    // Each stage maps to one IME message. Only the change stage carries GCS_COMPSTR, to say the
    // composition string changed. Without a focus window the stage is dropped.
    switch (stage) {
    case CompositionStage::Start:
        PostLocked(w, WM_IME_STARTCOMPOSITION, 0, 0);
        break;
    case CompositionStage::Changed:
        PostLocked(w, WM_IME_COMPOSITION, 0, GCS_COMPSTR);
        break;
    case CompositionStage::End:
        PostLocked(w, WM_IME_ENDCOMPOSITION, 0, 0);
        break;
    }
}

bool InputLockKeyState(unsigned virtualKey, bool toggled) {
    // Only Caps Lock, Num Lock and Scroll Lock are accepted. Any other key returns false and
    // changes nothing.
    if (virtualKey != VK_CAPITAL && virtualKey != VK_NUMLOCK && virtualKey != VK_SCROLL)
        return false;
    State& s = GetState();
    std::lock_guard lock(s.lock);
    // Sets or clears only the toggle bit and leaves the down bit alone.
    auto apply = [&](uint8_t& k) { k = static_cast<uint8_t>(toggled ? (k | 0x01) : (k & ~0x01)); };
    apply(s.keys[virtualKey]);
    // Every thread with windows sees it at once: the change happened outside this program's input.
    for (auto& slot : s.slots)
        if (slot)
            apply(slot->queue->keys[virtualKey]);
    return true;
}

// Clears the global keys and only the calling thread's queue copy. The cursor goes back to (0,0),
// and tracking, double-click history and any caption move are dropped. Focus, capture and
// activation are left as they are.
void ResetInputState() {
    State& s = GetState();
    std::lock_guard lock(s.lock);
    std::fill(std::begin(s.keys), std::end(s.keys), 0);
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::fill(std::begin(queue->keys), std::end(queue->keys), 0);
    s.cursorPos = Point{};
    s.tracking.clear();
    s.lastDownWindow = WindowHandle::None;
    s.moveWindow = WindowHandle::None;
}

// ---- translation ---------------------------------------------------------------------------------

namespace {

// The character a key gives on the US layout, 0 for none.
int CharacterForKey(unsigned vk, bool shift, bool control, bool capsLock) {
    // With Ctrl, letters give control codes 1 to 26 (A gives 1, Z gives 26) regardless of Shift.
    // Otherwise a letter is upper case when exactly one of Shift and Caps Lock applies, so Shift
    // with Caps Lock gives lower case.
    if (vk >= 'A' && vk <= 'Z') {
        if (control)
            return static_cast<int>(vk - 'A' + 1);
        bool upper = shift != capsLock;
        return static_cast<int>(upper ? vk : vk + ('a' - 'A'));
    }
    // Ctrl suppresses every other key.
    if (control)
        return 0;
    if (vk >= '0' && vk <= '9')
        return shift ? ")!@#$%^&*("[vk - '0'] : static_cast<int>(vk);
    struct Pair {
        unsigned vk;
        char plain, shifted;
    };
    static constexpr Pair pairs[] = {
        {VK_SPACE, ' ', ' '},      {VK_RETURN, '\r', '\r'},  {VK_BACK, '\b', '\b'},
        {VK_TAB, '\t', '\t'},      {VK_ESCAPE, 0x1B, 0x1B},  {VK_OEM_1, ';', ':'},
        {VK_OEM_PLUS, '=', '+'},   {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'},
        {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},     {VK_OEM_3, '`', '~'},
        {VK_OEM_4, '[', '{'},      {VK_OEM_5, '\\', '|'},    {VK_OEM_6, ']', '}'},
        {VK_OEM_7, '\'', '"'},
    };
    // Keys not listed in the table give 0, so they produce no character.
    for (const Pair& p : pairs)
        if (p.vk == vk)
            return shift ? p.shifted : p.plain;
    return 0;
}

} // namespace

// Anything that is not a key-down returns true for key-ups and false for every other message, and
// posts nothing.
bool TranslateMessage(const Msg& msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)
        return msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP;
    // Shift, Ctrl and Caps Lock are read from the calling thread's queue copy of the keys, not the
    // global array. Caps Lock is taken from its toggle bit.
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::lock_guard lock(GetState().lock);
    const uint8_t* keys = queue->keys;
    bool shift = (keys[VK_SHIFT] & 0x80) != 0;
    bool control = (keys[VK_CONTROL] & 0x80) != 0;
    bool caps = (keys[VK_CAPITAL] & 0x01) != 0;
    int c = CharacterForKey(static_cast<unsigned>(msg.wParam), shift, control, caps);
    // A key without a character still counts as handled.
    if (!c)
        return true;
    WindowObject* w = Find(msg.hwnd);
    if (!w)
        return false;
    // The character comes next, ahead of anything queued behind the key (as input that is still
    // waiting in the input queue would be).
    Msg ch{msg.hwnd,
           msg.message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR,
           static_cast<WParam>(c),
           msg.lParam,
           msg.time,
           msg.pt};
    PostToQueueLocked(*w->queue, ch, true);
    return true;
}

} // namespace postern::platform
