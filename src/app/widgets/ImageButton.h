#pragma once
// A push button drawn from one skin image of four frames (normal, hover, pressed, disabled). It tells
// its owner about clicks with NotifyButtonClicked and, when asked to, repeats clicks while it is held.
#include "ui/core/Widget.h"

#include <cstdint>

namespace postern {

constexpr unsigned NotifyButtonClicked = 0x210; // wParam 1

enum ButtonState : int { ButtonNormal = 0, ButtonHover = 1, ButtonPressed = 2, ButtonDisabled = 3 };

class ImageButton : public Widget {
public:
    static const WidgetClassInfo ClassInfo;
    static constexpr uint32_t RepeatDelay = 500; // milliseconds held before clicks repeat

    const WidgetClassInfo* GetClassInfo() const override { return &ClassInfo; }

    // Takes the size of one frame. False when the image cannot be loaded.
    bool Create(const char* name, const char* imagePath, Widget* owner);
    // The button's own enabled state (frame 3 and no mouse handling while off); this is not the
    // widget flag of the same name.
    void SetEnabled(bool enabled);
    bool buttonEnabled() const { return enabled_; }

    virtual void Click();
    // Only the low 8 bits count; states 0..3 select the frame of the same number, others are ignored.
    virtual void ShowState(int state, bool quiet);

    bool OnFrame(float frameTime) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnLeftButton(int x, int y, MouseAction action) override;

    bool repeatWhileHeld = false;
    bool clickOnDoubleClick = false;

protected:
    virtual uint32_t CurrentTick() const;

private:
    bool MuteSounds() const;

    uint32_t pressTick_ = 0;
    bool enabled_ = true;
};

} // namespace postern
