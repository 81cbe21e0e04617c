#pragma once
// Gives characters that are on no key a key of their own on the X server, so that xdotool types them
// from the keymap instead of remapping a spare key for each and taking it back at once (which races
// the keymap the display reads when the event arrives). Kept apart: Xlib's macros clash with tests.
namespace postern::testing {

// Maps the highest keycode to the key symbols (plain, shifted) and waits until GDK sees the second.
bool MapSpareKey(unsigned long plain, unsigned long shifted);

} // namespace postern::testing
