#pragma once
// Scripted input for host programs: key names as the X window system spells them, turned into the
// window layer's virtual keys, and whole strokes played through the layer's input path.
#include "platform/window/Window.h"

#include <string_view>

namespace postern {

struct KeyStroke {
    unsigned virtualKey = 0;
    bool shift = false; // held around the key (capital letters)
};

// False for a name the scripts do not know.
bool KeyStrokeFromName(std::string_view name, KeyStroke& stroke);

// Presses and releases the key (with Shift around it when asked) for the focus window.
void PlayKeyStroke(const KeyStroke& stroke);

// Moves the pointer to client coordinates of the window and clicks the left button there; false when
// the handle is no window.
bool ClickInWindow(platform::WindowHandle window, int x, int y);

} // namespace postern
