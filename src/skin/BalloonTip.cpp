/*
 * A layered balloon whose background slice and content area depend on its tail direction, plus a
 * separate BalloonText pop-up kept over that content area. The text window is not a child, so
 * HandleMessage moves, resizes, shows and hides it with the balloon, and SetDirection repositions
 * it at once when the content shifts. Create must come first, and PlaceAt relies on the direction
 * already set.
 */
#include "skin/BalloonTip.h"

#include "skin/SkinLibrary.h"

namespace postern::skin {

using platform::LParam;
using platform::LResult;
using platform::Point;
using platform::Rect;
using platform::WindowHandle;
using platform::WParam;

// Unknown directions give nullptr, which SetDirection takes as keeping the current background.
const char* BalloonTip::DirectionSlice(int direction) {
    switch (direction) {
    case UpLeft:
        return "balloon.up_left";
    case UpRight:
        return "balloon.up_right";
    case DownLeft:
        return "balloon.down_left";
    case DownRight:
        return "balloon.down_right";
    default:
        return nullptr;
    }
}

BalloonTip::BalloonTip() = default;

BalloonTip::~BalloonTip() {
    // The text window is owned by the balloon: it goes with it.
    DestroyHost();
}

bool BalloonTip::Create(WindowHandle owner, int width, int height) {
    if (!CreatePopup(owner, width, height))
        return false;
    SetDirection(UpLeft);
    SetMargins(BalloonMargins);
    UpdateContentRect();
    // The text control is created with WS_VISIBLE, so it is hidden at once to match the hidden
    // balloon; the comma expression discards ShowWindow's result, leaving success to CreateText
    // alone.
    return text_.CreateText(window(), content_) &&
           (platform::ShowWindow(text_.window(), platform::SW_HIDE), true);
}

void BalloonTip::UpdateContentRect() {
    const int w = size().cx, h = size().cy;
    // The tail side gets a 13-pixel inset, the others 7: a 200×80 balloon gives {7, 13, 193, 73}
    // with an up tail and {7, 7, 193, 67} with a down tail. Any direction of 1 or less, values
    // below 0 included, takes the up layout.
    content_ = direction_ <= UpRight ? Rect{7, 13, w - 7, h - 7} : Rect{7, 7, w - 7, h - 13};
}

void BalloonTip::SetDirection(int direction, const char* sliceName) {
    // Kept so that a balloon on show is repainted only when the background actually changed.
    const ImageSlice* before = background();
    direction_ = direction;
    if (sliceName)
        SetBackground(SkinLibrary::Instance().FindSlice(sliceName));
    else if (const char* name = DirectionSlice(direction))
        SetBackground(SkinLibrary::Instance().FindSlice(name));
    UpdateContentRect();
    // Up and down tails put the content at different heights: the text window follows at once.
    platform::Rect balloon;
    if (text_.window() != WindowHandle::None && platform::GetWindowRect(window(), &balloon))
        platform::SetWindowPos(text_.window(), WindowHandle::None, balloon.left + content_.left,
                               balloon.top + content_.top, content_.Width(), content_.Height(),
                               platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
    // A balloon on show whose tail turns draws its new bubble now, not at its next show.
    if (shown() && background() != before)
        PaintLayered();
}

void BalloonTip::PlaceAt(Point p, int item, int value) {
    const int w = size().cx, h = size().cy;
    switch (direction_) {
    case UpLeft:
        // The tail sits 15 pixels in from its side: for a 200×80 balloon and target (500, 300),
        // UpLeft anchors at (485, 300) and DownRight at (315, 220), the down cases lifting the
        // balloon by its height.
        SetAnchor({p.x - 15, p.y});
        break;
    case UpRight:
        SetAnchor({p.x - w + 15, p.y});
        break;
    case DownLeft:
        SetAnchor({p.x - 15, p.y - h});
        break;
    case DownRight:
        SetAnchor({p.x - w + 15, p.y - h});
        break;
    default:
        SetAnchor(p);
        break;
    }
    ScheduleShow(item, value);
}

void BalloonTip::SetText(const std::string& text) {
    text_.SetText(text);
}

LResult BalloonTip::HandleMessage(unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case platform::WM_SIZE: {
        // The base runs first so size() already holds the new size when the content rect is
        // recomputed; returning here keeps the base from handling WM_SIZE twice.
        LResult result = LayeredPopup::HandleMessage(message, wParam, lParam);
        UpdateContentRect();
        if (text_.window() != WindowHandle::None)
            platform::SetWindowPos(text_.window(), WindowHandle::None, 0, 0, content_.Width(),
                                   content_.Height(),
                                   platform::SWP_NOMOVE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
        return result;
    }
    case platform::WM_MOVE:
        if (text_.window() != WindowHandle::None)
            platform::SetWindowPos(text_.window(), WindowHandle::None,
                                   platform::GetXParam(lParam) + content_.left,
                                   platform::GetYParam(lParam) + content_.top, 0, 0,
                                   platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
        break;
    case platform::WM_SHOWWINDOW:
        if (text_.window() != WindowHandle::None)
            platform::ShowWindow(text_.window(), wParam ? platform::SW_SHOWNOACTIVATE : platform::SW_HIDE);
        break;
    default:
        break;
    }
    return LayeredPopup::HandleMessage(message, wParam, lParam);
}

} // namespace postern::skin
