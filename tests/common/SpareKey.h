#pragma once
// Gives the highest keycode of an X display two key symbols (plain, shifted), so that xdotool types
// characters on no key of the layout from the keymap every client already has, instead of through a
// spare key it remaps for each character and takes back at once, which races the keymap a client
// reads when the event arrives. Header only, for the test programs that link Xlib.
#include <X11/Xlib.h>

namespace testing_support {

inline void MapSpareKey(Display* display, KeySym plain, KeySym shifted) {
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    KeySym symbols[2] = {plain, shifted};
    XChangeKeyboardMapping(display, maxCode, 2, symbols, 1);
    XSync(display, False);
}

} // namespace testing_support
