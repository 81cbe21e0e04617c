#pragma once
// A translucent pop-up drawn from a skin slice as a nine-grid and pushed as a layered window with
// per-pixel alpha. It is shown for an item after a delay (checked by a 100 ms timer), never takes the
// activation, and keeps clear of the bottom and right edges of the work area.
#include "skin/ElementHostWnd.h"
#include "skin/PaintBuffer.h"

#include <functional>

namespace postern::skin {

constexpr uint32_t DefaultPopupDelayMs = 300;

class LayeredPopup : public ElementHostWnd {
public:
    static constexpr uintptr_t ShowTimerId = 1;
    static constexpr unsigned ShowTimerMs = 100;

    LayeredPopup();
    ~LayeredPopup() override;

    // The window (hidden) of the given size, owned by owner; false on failure.
    bool CreatePopup(platform::WindowHandle owner, int width, int height);

    // Shows the popup for an item after the delay; again for the shown item only follows a moved anchor.
    void ScheduleShow(int item, int value);
    void ShowNow();
    void Hide();

    void SetBackground(const ImageSlice* slice) { background_ = slice; }
    const ImageSlice* background() const { return background_; }
    void SetMargins(const Margins& margins) { margins_ = margins; }
    void SetAnchor(platform::Point anchor) { anchor_ = anchor; }
    platform::Point anchor() const { return anchor_; }
    void SetOffset(platform::Point offset) { offset_ = offset; }
    void SetFollowCursor(bool follow) { followCursor_ = follow; }
    void SetDelay(uint32_t ms) { delay_ = ms; }
    uint32_t delay() const { return delay_; }
    bool shown() const { return shown_; }
    int currentItem() const { return currentItem_; }
    int itemValue() const { return itemValue_; }
    platform::Size size() const { return size_; }
    // The tick source of the delay (the system tick count unless a test replaces it).
    void SetClock(std::function<uint32_t()> clock) { clock_ = std::move(clock); }

    // The timer's work: shows a scheduled popup once its time has come.
    void OnShowTimer();
    // Draws the background and the elements and pushes them to the layered window.
    void PaintLayered();

protected:
    platform::LResult HandleMessage(unsigned message, platform::WParam wParam,
                                    platform::LParam lParam) override;
    // Where the popup goes for the current anchor, kept inside the work area's bottom-right edges.
    platform::Point Placement() const;
    void StartTimer();

private:
    const ImageSlice* background_ = nullptr;
    Margins margins_;
    int currentItem_ = 0;
    int itemValue_ = 0;
    bool timerStarted_ = false;
    bool shown_ = false;
    platform::Point anchor_;
    uint32_t showAt_ = 0;
    platform::Point extraOffset_;
    platform::Point offset_;
    platform::Size size_;
    bool followCursor_ = false;
    uint32_t delay_ = DefaultPopupDelayMs;
    platform::Point shownAnchor_;
    std::function<uint32_t()> clock_;
};

} // namespace postern::skin
