/*
 * Lets tests act directly on the X server behind GDK's default display. They can remap a spare
 * key, close a top-level window by its title as a window manager would, and read the pointer's
 * current image through XFixes. Each entry point returns false before any Xlib call when there is
 * no default display or it is not X11.
 */
#include "platform_gtk/XServer.h"

#include "common/SpareKey.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>

#include <cstring>

namespace postern::testing {

bool MapSpareKey(unsigned long plain, unsigned long shifted) {
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    if (!gdkDisplay || !GDK_IS_X11_DISPLAY(gdkDisplay))
        return false;
    // The shared helper does the Xlib work; this wrapper only supplies the display after the X11
    // check.
    testing_support::MapSpareKey(gdk_x11_display_get_xdisplay(gdkDisplay), plain, shifted);
    return true;
}

namespace {

// Checks only the direct children of parent, not deeper descendants, and returns the first whose
// window name equals title exactly. It returns 0 when the tree query fails or nothing matches.
Window FindByTitle(Display* display, Window parent, const char* title) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::strcmp(name, title) == 0)
                found = children[i];
            // XFetchName allocates the name, so it is freed whether or not it matched.
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

bool RequestClose(const char* title) {
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    if (!gdkDisplay || !GDK_IS_X11_DISPLAY(gdkDisplay))
        return false;
    Display* display = gdk_x11_display_get_xdisplay(gdkDisplay);
    Window target = FindByTitle(display, DefaultRootWindow(display), title);
    if (!target)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes data.l hold longs: the WM_DELETE_WINDOW atom first, then a timestamp.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the target window. XSync
    // waits until the server has processed the send.
    XSendEvent(display, target, False, NoEventMask, &event);
    XSync(display, False);
    return true;
}

bool CurrentCursor(PointerImage& shape) {
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    if (!gdkDisplay || !GDK_IS_X11_DISPLAY(gdkDisplay))
        return false;
    Display* display = gdk_x11_display_get_xdisplay(gdkDisplay);
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image)
        return false;
    shape.width = image->width;
    shape.height = image->height;
    shape.hotX = image->xhot;
    shape.hotY = image->yhot;
    // The pixel count is widened to size_t before multiplying. Every pixel is copied into the
    // vector, so the Xlib image can be freed right after.
    shape.argb.assign(image->pixels, image->pixels + static_cast<size_t>(image->width) * image->height);
    XFree(image);
    return true;
}

} // namespace postern::testing
