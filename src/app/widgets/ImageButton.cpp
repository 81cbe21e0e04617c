/*
 * Runs the button as a small state machine over four skin frames. Mouse enter, leave and
 * left-button handlers choose the frame from whether this button is the pressed or hover widget,
 * and clicks go to the owner through Click. A mouse-down records the tick; while repeatWhileHeld
 * is set, OnFrame keeps requesting frames and clicks on every frame once the hold passes
 * RepeatDelay. enabled_ gates all mouse handling, and SetEnabled redraws at once.
 */
#include "app/widgets/ImageButton.h"

#include "platform/os/Clock.h"
#include "ui/core/TickCount.h"
#include "ui/core/WidgetHost.h"

namespace postern {

const WidgetClassInfo ImageButton::ClassInfo{"ImageButton", 0, &Widget::ClassInfo};

bool ImageButton::Create(const char* name, const char* imagePath, Widget* owner) {
    // The 4 matches the four frames that ButtonState numbers 0..3.
    return CreateWithImage(name, imagePath, 0, 4, 0, 0, owner, 0);
}

uint32_t ImageButton::CurrentTick() const {
    return platform::GetTickCount();
}

bool ImageButton::MuteSounds() const {
    WidgetHost* host = GetHost();
    // With no host, sounds are not muted.
    return host != nullptr && host->muteFrameSounds;
}

void ImageButton::SetEnabled(bool enabled) {
    // Disabled wins over pressed and pressed wins over hover, so enabling under a held press shows
    // frame 2.
    enabled_ = enabled;
    if (!enabled)
        ShowState(ButtonDisabled, true);
    else if (GetPressedWidget() == this)
        ShowState(ButtonPressed, true);
    else if (GetHoverWidget() == this)
        ShowState(ButtonHover, true);
    else
        ShowState(ButtonNormal, true);
}

void ImageButton::Click() {
    // A direct call while disabled still notifies the owner, with wParam 0; the mouse paths never
    // reach Click while disabled.
    NotifyOwner(NotifyButtonClicked, enabled_ ? 1 : 0, 0);
}

void ImageButton::ShowState(int state, bool quiet) {
    // Example: 0x102 keeps 0x02 and shows the pressed frame; 4, or -1 (low byte 0xFF), shows
    // nothing.
    int frame = state & 0xFF;
    if (frame >= ButtonNormal && frame <= ButtonDisabled)
        SetImageFrame(frame, quiet, false);
}

bool ImageButton::OnFrame(float frameTime) {
    // The press stays where it was: once the delay has passed, every frame clicks. The tick count
    // wraps, so the time held is an unsigned difference.
    bool held = enabled_ && repeatWhileHeld && GetPressedWidget() == this && GetHoverWidget() == this;
    // Example: pressed at 0xFFFFFF00 and now 0x00000100 gives 512 ms, past the 500 ms delay, even
    // though the counter wrapped.
    if (held && TicksElapsed(pressTick_, CurrentTick()) > RepeatDelay)
        Click();
    if (held)
        RequestFrame(); // the press is looked at again in the next frame
    return Widget::OnFrame(frameTime);
}

void ImageButton::OnMouseEnter() {
    if (enabled_) {
        // Coming back over the button while it is still pressed shows the pressed frame silently;
        // a plain hover plays its sound unless the host mutes frame sounds.
        if (GetPressedWidget() == this)
            ShowState(ButtonPressed, true);
        else
            ShowState(ButtonHover, MuteSounds());
    }
    Widget::OnMouseEnter();
}

void ImageButton::OnMouseLeave() {
    Widget::OnMouseLeave();
    if (enabled_)
        ShowState(GetPressedWidget() == this ? ButtonPressed : ButtonNormal, true);
}

void ImageButton::OnLeftButton(int x, int y, MouseAction action) {
    if (enabled_) {
        // A double click counts only when clickOnDoubleClick is set; otherwise it falls to the
        // last branch and just redraws hover or normal.
        if (action == MouseClick || (action == MouseDoubleClick && clickOnDoubleClick)) {
            Click();
        } else if (action == MouseDown) {
            ShowState(ButtonPressed, MuteSounds());
            // Starts the hold that OnFrame measures.
            pressTick_ = CurrentTick();
        } else if (action == MouseUp) {
            ShowState(ButtonHover, true);
        } else if (action == MouseCancel) {
            ShowState(ButtonNormal, true);
        } else {
            ShowState(GetHoverWidget() == this ? ButtonHover : ButtonNormal, true);
        }
    }
    // The base handler runs even while the button is disabled.
    Widget::OnLeftButton(x, y, action);
}

} // namespace postern
