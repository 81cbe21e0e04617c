/*
 * Keeps checked and the frame shown in step: every change of checked is followed by UpdateImage.
 * Without a group a click toggles the box. With a group, CheckInGroup walks the parent's children,
 * clears each sibling of the same class name and group, then checks this box, so a click can only
 * check it. Each click while enabled is reported to the owner with the resulting state.
 */
#include "app/widgets/ImageCheckBox.h"

#include <cstring>

namespace postern {

const WidgetClassInfo ImageCheckBox::ClassInfo{"ImageCheckBox", 0, &Widget::ClassInfo};

bool ImageCheckBox::Create(const char* name, const char* imagePath, Widget* owner) {
    return CreateWithImage(name, imagePath, 0, 2, 0, 0, owner, 0);
}

void ImageCheckBox::UpdateImage() {
    // Any nonzero value shows frame 1.
    SetImageFrame(checked != 0 ? 1 : 0, false, false);
}

void ImageCheckBox::SetChecked(int32_t value) {
    // An ungrouped box stores the value as given (5 stays 5); a grouped box always ends at 1.
    if (group_ == NoGroup) {
        checked = value;
        UpdateImage();
    } else if (value != 0) {
        CheckInGroup();
    }
}

void ImageCheckBox::CheckInGroup() {
    // Without a parent no sibling is cleared, but this box is still checked.
    if (Widget* parent = GetParent()) {
        const char* className = GetClassInfo()->className;
        for (Widget* child = parent->NextChild(nullptr); child != nullptr; child = parent->NextChild(child)) {
            // The same class by name, as the design says; the kind check keeps the cast sound.
            if (child == this || std::strcmp(child->GetClassInfo()->className, className) != 0 ||
                !child->IsKindOf(&ImageCheckBox::ClassInfo))
                continue;
            auto* sibling = static_cast<ImageCheckBox*>(child);
            // Only an exact group match is cleared, so an ungrouped sibling keeps its state.
            if (sibling->group_ == group_) {
                sibling->checked = 0;
                sibling->UpdateImage();
            }
        }
    }
    checked = 1;
    UpdateImage();
}

void ImageCheckBox::OnLeftButton(int x, int y, MouseAction action) {
    if (enabled_ && action == MouseClick) {
        if (group_ == NoGroup)
            SetChecked(checked == 0 ? 1 : 0);
        else
            CheckInGroup();
        // Sent after the change, so wParam is the new state; a grouped box reports 1 on every
        // click.
        NotifyOwner(NotifyCheckBoxClicked, static_cast<platform::WParam>(checked), 0);
    }
    Widget::OnLeftButton(x, y, action);
}

} // namespace postern
