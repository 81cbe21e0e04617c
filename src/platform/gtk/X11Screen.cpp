/*
 * Asks the default GDK screen whether the window manager advertises _NET_WM_MOVERESIZE. When there
 * is no default screen, or it is not an X11 screen, the checks short-circuit to false before the
 * hint is queried.
 */
#include "platform/gtk/X11Screen.h"

#include <gdk/gdkx.h>

namespace postern::platform::gtk {

bool WindowManagerMovesWindows() {
    GdkScreen* screen = gdk_screen_get_default();
    return screen && GDK_IS_X11_SCREEN(screen) &&
           gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_MOVERESIZE"));
}

} // namespace postern::platform::gtk
