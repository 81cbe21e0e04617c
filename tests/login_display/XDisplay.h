#pragma once
// What the tests read from the X server directly, as another program on the desktop would: the
// top-level windows with their properties and places, the input focus, the screen's pixels. Kept
// apart from the tests so that Xlib's macros stay in one file.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct _XDisplay; // Xlib's Display

namespace postern::testing {

struct XTopLevel {
    unsigned long id = 0;
    std::string title; // _NET_WM_NAME, else WM_NAME (UTF-8)
    long pid = 0;      // _NET_WM_PID, 0 when not set
    int x = 0, y = 0;  // screen position of the window's top-left
    int width = 0, height = 0;
    bool overrideRedirect = false;
    bool viewable = false;
    bool shaped = false; // the X shape extension cuts its bounding region
};

class XDisplay {
public:
    XDisplay(); // the display named by DISPLAY
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool Connected() const { return display_ != nullptr; }

    // The root's children, bottom to top.
    std::vector<XTopLevel> TopLevels() const;
    // The window holding the input focus (its top-level below the root); 0 for none, 1 for "the
    // window under the pointer" (PointerRoot).
    unsigned long FocusWindow() const;
    // Whether a point of the window (its own coordinates) is inside its X shape.
    bool ShapeContains(unsigned long window, int x, int y) const;
    // Pixels of the screen (0xAARRGGBB, alpha 0xFF) in the rectangle; empty when it cannot be read.
    std::vector<uint32_t> Capture(int x, int y, int width, int height) const;

    // The keyboard's Caps Lock indicator.
    bool CapsLockOn() const;

    // Keeps handling the X server's notices until done() holds or the cap has passed; what ends the
    // wait is the awaited state, the cap is there for a loaded machine only.
    bool WaitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds cap = std::chrono::milliseconds(30000)) const;

    // Gives the spare (highest) keycode the two key symbols (common/SpareKey.h).
    bool MapSpareKey(unsigned long plain, unsigned long shifted) const;

private:
    ::_XDisplay* display_ = nullptr;
};

} // namespace postern::testing
