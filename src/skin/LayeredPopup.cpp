/*
 * Shows a pop-up for an item after a delay. ScheduleShow records the item and the tick when it is
 * due. A 100 ms timer calls OnShowTimer, which calls ShowNow once that tick has passed. ShowNow
 * places the window by the anchor and offset and shows it without activation. PaintLayered then
 * draws the background nine-grid and the element tree into a layered PaintBuffer, whose
 * destruction pushes the picture. Hide clears the item and due tick and stops the timer.
 * CreatePopup must succeed first: StartTimer, ShowNow and PaintLayered do nothing while there is
 * no window.
 */
#include "skin/LayeredPopup.h"

#include "platform/os/Clock.h"

namespace postern::skin {

using platform::LParam;
using platform::LResult;
using platform::Point;
using platform::Rect;
using platform::WindowHandle;
using platform::WParam;

// The default tick source is the system tick count; SetClock may replace it.
LayeredPopup::LayeredPopup() : clock_([] { return platform::GetTickCount(); }) {}

LayeredPopup::~LayeredPopup() {
    DestroyHost();
}

bool LayeredPopup::CreatePopup(WindowHandle owner, int width, int height) {
    // The size is stored before the window exists because Placement's callers and every
    // SetWindowPos reuse it. The layered style is what lets UpdateLayeredWindow push per-pixel
    // alpha, and no-activate keeps focus where it is.
    size_ = {width, height};
    return CreateHost(platform::WS_EX_LAYERED | platform::WS_EX_TOPMOST | platform::WS_EX_TOOLWINDOW |
                          platform::WS_EX_NOACTIVATE,
                      platform::WS_POPUP, {0, 0, width, height}, owner);
}

void LayeredPopup::StartTimer() {
    // timerStarted_ keeps the timer from being set twice. It is true only when SetTimer returned
    // nonzero, so a failed start is tried again on the next call.
    if (!timerStarted_ && window() != WindowHandle::None)
        timerStarted_ = platform::SetTimer(window(), ShowTimerId, ShowTimerMs, nullptr) != 0;
}

void LayeredPopup::ScheduleShow(int item, int value) {
    if (followCursor_)
        platform::GetCursorPos(&anchor_);
    itemValue_ = value;
    // While a popup is shown nothing waits: the same item may only move, and another item replaces
    // it at once without a new delay.
    if (shown_) {
        if (item == currentItem_) {
            // The same item at a new anchor (every hint of a window may share one item): follow it.
            if (!(anchor_ == shownAnchor_)) {
                Point at = Placement();
                shownAnchor_ = anchor_;
                platform::SetWindowPos(window(), platform::HWND_TOPMOST, at.x, at.y, size_.cx, size_.cy,
                                       platform::SWP_NOACTIVATE);
            }
            return;
        }
        // Hide clears currentItem_ and stops the timer, so the new item and value are set after
        // it, and ShowNow restarts the timer.
        Hide();
        currentItem_ = item;
        itemValue_ = value;
        ShowNow();
        return;
    }
    // Asking again for the item that is already waiting keeps its time: repeated requests (a hint
    // refreshed on every key) would otherwise put the show off for as long as they come.
    const bool waiting = showAt_ != 0 && item == currentItem_;
    currentItem_ = item;
    if (!waiting)
        showAt_ = clock_() + delay_;
    StartTimer();
    // A zero delay shows at once; showAt_ is cleared so the timer does not show it a second time.
    if (delay_ == 0) {
        showAt_ = 0;
        ShowNow();
    }
}

Point LayeredPopup::Placement() const {
    Point at{anchor_.x + offset_.x, anchor_.y + offset_.y};
    Rect work;
    if (platform::SystemParametersInfo(platform::SPI_GETWORKAREA, 0, &work, 0)) {
        // Only the placed point is tested. Past the right or bottom edge the offset is mirrored to
        // the anchor's other side. Example: anchor x 1910, offset x 16, work right 1920: 1926 ≥
        // 1920, so x becomes 1894. If the work area cannot be read, the point stays unchanged.
        if (at.x >= work.right)
            at.x = anchor_.x - offset_.x;
        if (at.y >= work.bottom)
            at.y = anchor_.y - offset_.y;
    }
    return at;
}

void LayeredPopup::ShowNow() {
    if (shown_ || window() == WindowHandle::None)
        return;
    // The anchor recorded here lets ScheduleShow tell when the same item has moved.
    extraOffset_ = {};
    if (followCursor_)
        platform::GetCursorPos(&anchor_);
    Point at = Placement();
    shown_ = true;
    shownAnchor_ = anchor_;
    platform::SetWindowPos(window(), platform::HWND_TOPMOST, at.x, at.y, size_.cx, size_.cy,
                           platform::SWP_NOACTIVATE);
    platform::ShowWindow(window(), platform::SW_SHOWNOACTIVATE);
    PaintLayered();
    // The timer keeps running while the popup is shown; OnShowTimer ignores it then, and only Hide
    // kills it.
    StartTimer();
}

void LayeredPopup::Hide() {
    currentItem_ = 0;
    showAt_ = 0;
    if (shown_) {
        shown_ = false;
        platform::ShowWindow(window(), platform::SW_HIDE);
    }
    if (timerStarted_) {
        platform::KillTimer(window(), ShowTimerId);
        timerStarted_ = false;
    }
}

void LayeredPopup::OnShowTimer() {
    // Wrapping tick counts compare by their difference.
    if (!shown_ && showAt_ != 0 && static_cast<int32_t>(clock_() - showAt_) >= 0) {
        showAt_ = 0;
        ShowNow();
    }
}

void LayeredPopup::PaintLayered() {
    if (window() == WindowHandle::None)
        return;
    // The buffer pushes its picture to the layered window when it goes out of scope at the end of
    // this method, after the background and elements are drawn.
    PaintBuffer buffer(window());
    if (!buffer.IsActive())
        return;
    if (background_)
        buffer.DrawNineGridFromSlice(background_, buffer.rect(), margins_);
    // The whole area is invalidated before Paint because the buffer starts as a fresh transparent
    // picture, so every element must draw again.
    root().Invalidate(buffer.rect(), true);
    root().Paint(buffer);
}

LResult LayeredPopup::HandleMessage(unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case platform::WM_TIMER:
        if (wParam == ShowTimerId) {
            OnShowTimer();
            return 0;
        }
        break;
    case platform::WM_PAINT: {
        platform::PaintStruct paint;
        // BeginPaint and EndPaint validate the update region so WM_PAINT stops coming. A layered
        // window shows only what UpdateLayeredWindow pushes, so the drawing itself goes through
        // PaintLayered.
        platform::BeginPaint(window(), &paint);
        platform::EndPaint(window(), paint);
        PaintLayered();
        return 0;
    }
    default:
        break;
    }
    return ElementHostWnd::HandleMessage(message, wParam, lParam);
}

} // namespace postern::skin
