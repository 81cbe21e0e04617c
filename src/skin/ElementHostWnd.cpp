/*
 * Turns a window's messages into element work: the window procedure finds its ElementHostWnd
 * through the pointer passed at creation and kept as user data, and HandleMessage turns mouse
 * messages into press, drag, release, move, wheel and leave events for the root. A press the root
 * accepts captures the mouse until release, and moves during it become drags. Repaints go through
 * the root's pending rectangle: invalidations post RepaintMessage, RedrawPending redraws that area
 * at once, and WM_PAINT paints the tree through a PaintBuffer.
 */
#include "skin/ElementHostWnd.h"

#include "skin/PaintBuffer.h"

#include "platform/os/Clock.h"

namespace postern::skin {

using platform::LParam;
using platform::LResult;
using platform::Point;
using platform::Rect;
using platform::WindowHandle;
using platform::WParam;

namespace {

constexpr const char* HostClass = "PosternElementHost";

bool RegisterHostClass(platform::WindowProc proc) {
    // The static is initialised on the first call only, so the class is registered once and later
    // calls return that first result, failed or not.
    static const bool registered = [&] {
        platform::WindowClass wc;
        wc.className = HostClass;
        wc.proc = proc;
        wc.cursor = platform::LoadCursor(nullptr, platform::IDC_ARROW);
        return platform::RegisterClass(wc) != 0;
    }();
    return registered;
}

uint32_t KeyFlags(WParam wParam) {
    uint32_t flags = 0;
    // Alt is not among the mouse message's key flags, so it is read from the key state; a negative
    // value means the key is down.
    if (platform::GetKeyState(platform::VK_MENU) < 0)
        flags |= EventAlt;
    if (wParam & platform::MK_SHIFT)
        flags |= EventShift;
    if (wParam & platform::MK_CONTROL)
        flags |= EventCtrl;
    if (wParam & platform::MK_LBUTTON)
        flags |= EventLeftButton;
    if (wParam & platform::MK_MBUTTON)
        flags |= EventMiddleButton;
    if (wParam & platform::MK_RBUTTON)
        flags |= EventRightButton;
    return flags;
}

uint32_t ButtonFlag(unsigned message) {
    switch (message) {
    case platform::WM_LBUTTONDOWN:
    case platform::WM_LBUTTONUP:
    case platform::WM_LBUTTONDBLCLK:
        return EventLeftButton;
    case platform::WM_RBUTTONDOWN:
    case platform::WM_RBUTTONUP:
    case platform::WM_RBUTTONDBLCLK:
        return EventRightButton;
    default:
        // Any other message, here the middle-button ones, counts as the middle button.
        return EventMiddleButton;
    }
}

// Returning true keeps the enumeration going over every child.
bool SendRefresh(WindowHandle window, LParam) {
    platform::SendMessage(window, RefreshMessage, 0, 0);
    return true;
}

} // namespace

ElementHostWnd::ElementHostWnd() = default;

ElementHostWnd::~ElementHostWnd() {
    DestroyHost();
}

bool ElementHostWnd::CreateHost(uint32_t exStyle, uint32_t style, const Rect& rect, WindowHandle parent,
                                uintptr_t id) {
    // One window per object. this goes in as the creation parameter; window_ is set in Procedure
    // at WM_NCCREATE, before CreateWindowEx returns.
    if (window_ != WindowHandle::None || !RegisterHostClass(Procedure))
        return false;
    return platform::CreateWindowEx(exStyle, HostClass, "", style, rect.left, rect.top, rect.Width(),
                                    rect.Height(), parent, id, nullptr, this) != WindowHandle::None;
}

void ElementHostWnd::DestroyHost() {
    // The window may already have been destroyed elsewhere, for example with its parent, so its
    // handle is checked first.
    if (window_ != WindowHandle::None && platform::IsWindow(window_))
        platform::DestroyWindow(window_);
    window_ = WindowHandle::None;
}

LResult ElementHostWnd::Procedure(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    auto* host =
        reinterpret_cast<ElementHostWnd*>(platform::GetWindowLongPtr(window, platform::GWLP_USERDATA));
    if (message == platform::WM_NCCREATE) {
        host = static_cast<ElementHostWnd*>(reinterpret_cast<platform::CreateStruct*>(lParam)->createParams);
        platform::SetWindowLongPtr(window, platform::GWLP_USERDATA, reinterpret_cast<intptr_t>(host));
        host->window_ = window;
        host->root_.SetHost(window);
    }
    // Messages arriving before WM_NCCREATE find no user data and go to DefWindowProc.
    if (host == nullptr)
        return platform::DefWindowProc(window, message, wParam, lParam);
    LResult result = host->HandleMessage(message, wParam, lParam);
    // After the last message the link is cut both ways, so later messages for the handle reach
    // DefWindowProc and the object keeps no dead handle.
    if (message == platform::WM_NCDESTROY) {
        platform::SetWindowLongPtr(window, platform::GWLP_USERDATA, 0);
        host->window_ = WindowHandle::None;
        host->root_.SetHost(WindowHandle::None);
    }
    return result;
}

ElementEvent ElementHostWnd::MakeEvent(int type, WParam wParam, LParam lParam) const {
    ElementEvent event;
    event.type = type;
    event.time = platform::GetTickCount();
    event.flags = KeyFlags(wParam);
    // Client coordinates, which are root coordinates because WM_SIZE places the root at (0,0).
    event.point = {platform::GetXParam(lParam), platform::GetYParam(lParam)};
    return event;
}

void ElementHostWnd::OnMouseMessage(WParam wParam, LParam lParam) {
    // Leave tracking is requested while the mouse is not captured so WM_MOUSELEAVE arrives; a
    // different active request is cancelled first.
    if (!captured_) {
        const unsigned wanted = platform::TME_LEAVE;
        if (tracking_ != wanted) {
            if (tracking_ != 0) {
                platform::TrackMouseEventInfo cancel{tracking_ | platform::TME_CANCEL, window_};
                platform::TrackMouseEvent(&cancel);
            }
            platform::TrackMouseEventInfo request{wanted, window_};
            if (platform::TrackMouseEvent(&request))
                tracking_ = wanted;
        }
    }
    // While a press holds the capture, every move is a drag for the captured element and no hover
    // work happens.
    if (captured_ && pressed_) {
        root_.OnDrag(MakeEvent(ElementEvent::Drag, wParam, lParam));
        return;
    }
    Point screen{platform::GetXParam(lParam), platform::GetYParam(lParam)};
    platform::ClientToScreen(window_, &screen);
    // A move is passed on only when the screen position changed; movedOnce_ is cleared on release
    // and on leave so the next move always goes through.
    if (movedOnce_ && screen == lastScreen_)
        return;
    lastScreen_ = screen;
    movedOnce_ = true;
    root_.OnMouseMove(MakeEvent(ElementEvent::Move, wParam, lParam));
}

void ElementHostWnd::OnPressMessage(unsigned message, WParam wParam, LParam lParam) {
    ElementEvent event = MakeEvent(ElementEvent::Press, wParam, lParam);
    event.flags |= ButtonFlag(message);
    // A double-click message carries both flags; the root strips EventDoubleClick for any element
    // other than the one that took the first press.
    if (message == platform::WM_LBUTTONDBLCLK || message == platform::WM_RBUTTONDBLCLK ||
        message == platform::WM_MBUTTONDBLCLK)
        event.flags |= EventDoubleClick | EventSecondPress;
    // Accepted: capture the mouse so drags and the release still reach this window when the cursor
    // leaves it.
    if (root_.OnPress(event, nullptr)) {
        pressed_ = true;
        if (!captured_) {
            platform::SetCapture(window_);
            captured_ = true;
        }
    }
}

void ElementHostWnd::OnReleaseMessage(unsigned message, WParam wParam, LParam lParam) {
    movedOnce_ = false;
    ElementEvent event = MakeEvent(ElementEvent::Release, wParam, lParam);
    event.flags |= ButtonFlag(message);
    // Capture is released only if this window still holds it; the flags are cleared either way.
    if (captured_ && platform::GetCapture() == window_) {
        captured_ = false;
        platform::ReleaseCapture();
    }
    captured_ = false;
    pressed_ = false;
    root_.OnRelease(event, 0);
}

void ElementHostWnd::PaintWindow() {
    Rect whole{0, 0, root_.rect().Width(), root_.rect().Height()};
    // Example: with nothing pending in a 200×100 window, {0,0,200,100} is invalidated; otherwise
    // only the pending part that lies inside the window.
    Rect area = root_.pendingRect().IsEmpty() ? whole : platform::IntersectRects(root_.pendingRect(), whole);
    if (!area.IsEmpty())
        platform::InvalidateRect(window_, &area, false);
    platform::PaintStruct paint;
    platform::DeviceContext dc = platform::BeginPaint(window_, &paint);
    // The update region is added to the root's pending rectangle, since ElementRoot::Paint draws
    // nothing while that rectangle is empty.
    root_.Invalidate(paint.paint, false);
    if (auto target = native::WindowDrawingContext::Open(dc)) {
        // Only the paint rectangle reaches the window; the rest of the buffer is not drawn.
        target->IntersectClipRect(paint.paint.left, paint.paint.top, paint.paint.right, paint.paint.bottom);
        PaintBuffer buffer(*target, whole);
        if (buffer.IsActive())
            buffer.dc().IntersectClipRect(paint.paint.left, paint.paint.top, paint.paint.right,
                                          paint.paint.bottom);
        root_.Paint(buffer);
    }
    // Called whether or not the drawing context opened.
    platform::EndPaint(window_, paint);
}

LResult ElementHostWnd::HandleMessage(unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case platform::WM_MOUSEMOVE:
        OnMouseMessage(wParam, lParam);
        return 0;
    case platform::WM_LBUTTONDOWN:
    case platform::WM_RBUTTONDOWN:
    case platform::WM_MBUTTONDOWN:
    case platform::WM_LBUTTONDBLCLK:
    case platform::WM_RBUTTONDBLCLK:
    case platform::WM_MBUTTONDBLCLK:
        OnPressMessage(message, wParam, lParam);
        return 0;
    case platform::WM_LBUTTONUP:
    case platform::WM_RBUTTONUP:
    case platform::WM_MBUTTONUP:
        OnReleaseMessage(message, wParam, lParam);
        return 0;
    case platform::WM_MOUSEWHEEL: {
        // The low word of wParam holds the key flags and the high word the signed delta, e.g.
        // 0xFF88 becomes -120; -1 is returned when an element consumed it.
        ElementEvent event = MakeEvent(ElementEvent::Wheel, platform::LoWord(wParam), lParam);
        event.extra = static_cast<int16_t>(platform::HiWord(wParam));
        return root_.OnWheel(event) ? -1 : 0;
    }
    case platform::WM_MOUSELEAVE:
        movedOnce_ = false;
        root_.DropHover();
        // The leave request ends once WM_MOUSELEAVE is delivered, so the next move must ask again.
        tracking_ = 0;
        return 0;
    case platform::WM_SIZE:
        // The low and high words of lParam are the new client width and height; the root covers
        // the whole client area, is laid out again and repainted.
        root_.SetElementRect({0, 0, static_cast<int>(platform::LoWord(static_cast<uintptr_t>(lParam))),
                              static_cast<int>(platform::HiWord(static_cast<uintptr_t>(lParam)))});
        root_.Layout();
        root_.InvalidateSelf();
        return 0;
    case platform::WM_PAINT:
        PaintWindow();
        return 0;
    case RepaintMessage:
        root_.RedrawPending();
        return 0;
    case RefreshMessage:
        // Top-level hosts, or child hosts asked with a nonzero lParam, pass the refresh to their
        // child windows first; then every element refreshes and the window is invalidated without
        // erasing.
        if (!(platform::GetWindowLongPtr(window_, platform::GWL_STYLE) & platform::WS_CHILD) || lParam != 0)
            platform::EnumChildWindows(window_, SendRefresh, 0);
        root_.RefreshAll();
        platform::InvalidateRect(window_, nullptr, false);
        return 0;
    default:
        return platform::DefWindowProc(window_, message, wParam, lParam);
    }
}

} // namespace postern::skin
