#pragma once
// The GTK 3 display on X11. Each top-level window of the window layer becomes an undecorated GTK
// window (an override-redirect one for owned pop-ups such as drop-down lists and balloons) that shows
// the window and its children as the layer composes them; X input flows back through Input.h.
// GTK is only ever called on the thread that created the backend (the user-interface thread); hooks
// from other threads are remembered and applied there on its next pump.
#include "platform/window/DisplayBackend.h"

#include <memory>

namespace postern::platform::gtk {

// nullptr when no X display can be opened. Must be called on the thread that will run the windows.
std::unique_ptr<DisplayBackend> CreateGtkBackend();

// The GDK key value of a key as a virtual key; 0 for keys the window layer has no code for.
unsigned VirtualKeyFromKeyval(unsigned keyval);

} // namespace postern::platform::gtk
