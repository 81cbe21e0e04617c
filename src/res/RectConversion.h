#pragma once
// The one place where the window layer's rectangles (edges, right and bottom exclusive) and the pixel
// layer's (position and size) meet.
#include "platform/window/Window.h"
#include "res/PixelBuffer.h"

namespace postern {

// An empty rectangle becomes a size of 0, which the clipping operations read as "up to the edge":
// callers test IsEmpty() before handing the result to one of them.
inline PixelRect ToPixelRect(const platform::Rect& r) {
    return PixelRect{r.left, r.top, r.Width(), r.Height()};
}

inline platform::Rect ToPlatformRect(const PixelRect& r) {
    return platform::Rect{r.x, r.y, r.x + r.width, r.y + r.height};
}

} // namespace postern
