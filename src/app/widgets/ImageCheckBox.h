#pragma once
// A check box drawn from an image of two frames (unchecked, checked). With a group number it is a
// radio button: checking it clears the siblings of the same class and group, and it cannot be cleared
// by a click. Clicks are reported to the owner with NotifyCheckBoxClicked.
#include "ui/core/Widget.h"

#include <cstdint>

namespace postern {

constexpr unsigned NotifyCheckBoxClicked = 0x211; // wParam the checked state after the click

class ImageCheckBox : public Widget {
public:
    static const WidgetClassInfo ClassInfo;
    static constexpr int32_t NoGroup = -1;

    const WidgetClassInfo* GetClassInfo() const override { return &ClassInfo; }

    bool Create(const char* name, const char* imagePath, Widget* owner);
    // The box's own enabled state: while off, clicks are ignored. Nothing is redrawn.
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    void SetGroup(int32_t group) { group_ = group; }
    int32_t group() const { return group_; }
    // A radio button is never cleared directly: SetChecked(0) on one changes nothing.
    void SetChecked(int32_t checked);

    virtual void UpdateImage();
    void OnLeftButton(int x, int y, MouseAction action) override;

    // Read by the owner.
    int32_t checked = 0;

private:
    void CheckInGroup();

    bool enabled_ = true;
    int32_t group_ = NoGroup;
};

} // namespace postern
