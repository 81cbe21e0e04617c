/*
 * Gives the highest keycode on the X server behind GDK's default display a plain and a shifted key
 * symbol. It returns false when there is no default display or it is not X11.
 */
#include "platform_gtk/SpareKey.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace postern::testing {

bool MapSpareKey(unsigned long plain, unsigned long shifted) {
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    if (!gdkDisplay || !GDK_IS_X11_DISPLAY(gdkDisplay))
        return false;
    Display* display = gdk_x11_display_get_xdisplay(gdkDisplay);
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    KeySym symbols[2] = {plain, shifted};
    // One keycode, the last, is rewritten with two symbols: column 0 unshifted and column 1
    // shifted. XSync then waits until the server has applied the change.
    XChangeKeyboardMapping(display, maxCode, 2, symbols, 1);
    XSync(display, False);
    return true;
}

} // namespace postern::testing
