#pragma once
// What the tests ask of the X server directly, as a window manager or a keyboard layout would.
// Kept apart from the tests: Xlib's macros clash with the window layer's names.
#include <vector>

namespace postern::testing {

// Maps the highest keycode to the key symbols (plain, shifted). Characters on no key then get typed
// by xdotool from the keymap, instead of through a spare key it remaps for each and takes back at
// once, which races the keymap the display reads when the event arrives.
bool MapSpareKey(unsigned long plain, unsigned long shifted);

// Sends a top-level window the window manager's close request (WM_DELETE_WINDOW), as the close
// button of a frame would. False when no window has that title.
bool RequestClose(const char* title);

// The pointer's current image as the X server shows it: size, hot spot and ARGB pixels.
struct PointerImage {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<unsigned> argb;
};
bool CurrentCursor(PointerImage& shape);

} // namespace postern::testing
