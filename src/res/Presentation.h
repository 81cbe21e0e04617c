#pragma once
// The step from a canvas to a window: a rectangle of a straight-alpha PixelBuffer copied into the
// window's client surface, premultiplied on the way for layered windows (which are blended with
// premultiplied alpha).
#include "platform/window/Window.h"
#include "res/PixelBuffer.h"

namespace postern {

// Copies (sx, sy, w, h) of src to (dx, dy) of the window behind dc. False when nothing is left after
// clipping against the source or the window refuses.
bool PresentBuffer(platform::DeviceContext dc, int dx, int dy, const PixelBuffer& src, int sx, int sy, int w,
                   int h, bool premultiply);

// Whether a window shows premultiplied pixels (WS_EX_LAYERED).
bool IsLayeredWindow(platform::WindowHandle window);

} // namespace postern
