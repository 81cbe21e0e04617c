#pragma once
// Small types shared by the widget core and the widget host: roles, mouse actions, notification codes
// and the per-class identity record.
#include <cstdint>

namespace postern {

class Widget;
class WidgetHost;

// The widgets a host singles out; each role has at most one holder.
enum HostRole : int {
    ActiveRole = 0,      // the widget that last took a button press (the host when none)
    MessageHookRole = 1, // sees every window message before the host does
    ModalRole = 2,       // while visible, takes the mouse and the keys
    OverlayRole = 3,     // while visible, takes the mouse; a click outside hides it
    PopupRole = 4,       // while visible, is tried first; a click outside hides it
    TipRole = 5,         // is told which tip source the mouse passed through
    FocusRole = 6,       // receives the keys
};
constexpr int HostRoleCount = 7;

enum MouseAction : int {
    MouseUp = 0,
    MouseDown = 1,
    MouseClick = 2, // up over the widget that took the down, without a drag
    MouseDoubleClick = 3,
    MouseCancel = 4, // released elsewhere or abandoned; coordinates 0, 0
};

// Codes a widget sends its owner through OnNotify.
enum WidgetNotification : unsigned {
    NotifyMouseEntered = 257,
    NotifyMouseLeft = 258,
    NotifyLeftButton = 259,
    NotifyRightButton = 260,
    NotifyMiddleButton = 261,
    NotifyAnimationDone = 273,
    NotifyMotionDone = 274,
};

// One static record per widget class.
struct WidgetClassInfo {
    const char* className;
    uintptr_t word;
    const WidgetClassInfo* base;
};

} // namespace postern
