#pragma once
// The balloon of the login window's hints: a layered bubble with a tail in one of four directions
// pointing at a screen point, and a BalloonText window kept over its content area.
#include "skin/BalloonText.h"
#include "skin/LayeredPopup.h"

namespace postern::skin {

// The delay of the login window's balloon. Its hints follow the user's clicks and key presses, so
// they come at the first 100 ms timer tick rather than after the popup's default 300 ms.
constexpr uint32_t LoginBalloonDelayMs = 50;

class BalloonTip final : public LayeredPopup {
public:
    enum Direction : int { UpLeft = 0, UpRight = 1, DownLeft = 2, DownRight = 3 };
    // The skin slice of each direction's background.
    static const char* DirectionSlice(int direction);
    static constexpr Margins BalloonMargins{37, 17, 37, 17};

    BalloonTip();
    ~BalloonTip() override;

    // The balloon (hidden) and its text window, owned by owner.
    bool Create(platform::WindowHandle owner, int width, int height);
    // Directions outside 0..3 keep the background; a slice name replaces the direction's slice.
    void SetDirection(int direction, const char* sliceName = nullptr);
    // Anchors the balloon so its tail points at the screen point, then schedules the show.
    void PlaceAt(platform::Point target, int item, int value);
    void SetText(const std::string& text);

    int direction() const { return direction_; }
    const platform::Rect& contentRect() const { return content_; }
    BalloonText& textWindow() { return text_; }

protected:
    platform::LResult HandleMessage(unsigned message, platform::WParam wParam,
                                    platform::LParam lParam) override;

private:
    void UpdateContentRect();

    BalloonText text_;
    int direction_ = UpLeft;
    platform::Rect content_;
};

} // namespace postern::skin
