#pragma once
// A picture of one window as the user sees it, for hosts and scripts: the window and its child windows
// composed over nothing, so that what lies outside the window's region stays transparent.
#include "platform/window/Window.h"
#include "res/PixelBuffer.h"

#include <memory>

namespace postern {

// The window's rectangle (frame included) with straight alpha: 0 outside its region, the window's
// own alpha where it is layered, opaque elsewhere. Windows it owns are left out. Null when the window
// is not visible.
std::unique_ptr<PixelBuffer> PictureOfWindow(platform::WindowHandle window);

} // namespace postern
