#pragma once
// What the backend asks of the X screen itself. Kept apart from the backend's source: Xlib's macros
// (None, Status, ...) clash with the window layer's names.

namespace postern::platform::gtk {

// True when a window manager runs that moves windows on a client's request (_NET_WM_MOVERESIZE);
// false on a bare X server.
bool WindowManagerMovesWindows();

} // namespace postern::platform::gtk
