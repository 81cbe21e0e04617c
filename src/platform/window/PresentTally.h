#pragma once
// What a window's surface has been handed since the last look: the transfers (PresentPixels,
// UpdateLayeredWindow), the pixels they covered and the rectangle around them, in client coordinates.
// It is what the display backend was told to show, whichever backend is in use: a frame in which
// nothing changed must leave it at zero.
#include "platform/window/Window.h"

#include <cstdint>

namespace postern::platform {

struct PresentTally {
    int presents = 0;
    int64_t pixels = 0;
    Rect bounds;
};

// The window's tally so far, which then starts again from zero; zero for a window that does not exist.
PresentTally TakePresentTally(WindowHandle window);

} // namespace postern::platform
