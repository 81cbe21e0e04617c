/*
 * Lets a test inspect the X server from outside, the way another client on the same desktop would.
 * The constructor opens the display and subscribes to structure changes under the root, so
 * WaitFor's poll wakes when a top-level window is mapped, moved or restacked. TopLevels,
 * FocusWindow, ShapeContains, Capture and CapsLockOn are single queries that build plain results
 * from Xlib replies. Every method first checks that the connection exists and returns an empty or
 * false value without one.
 */
#include "login_display/XDisplay.h"

#include "common/SpareKey.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <poll.h>

namespace postern::testing {

namespace {

// Returns the property as bytes only when the server stores it in 8-bit format, and an empty
// string otherwise. The length argument counts 32-bit units, so 1024 reads at most 4096 bytes and
// a longer title comes back cut.
std::string TextProperty(Display* display, Window window, const char* name, Atom type) {
    Atom property = XInternAtom(display, name, False);
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    // The data pointer is freed only when the request succeeded and returned data; the empty
    // string stands for both an absent property and one of a different type.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (format == 8)
            out.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return out;
}

// Reads a single 32-bit CARDINAL and returns 0 when the property is missing, has another type or
// holds more than one value.
long CardinalProperty(Display* display, Window window, const char* name) {
    Atom property = XInternAtom(display, name, False);
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long out = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &actualType, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (format == 32 && count == 1)
            out = *reinterpret_cast<const long*>(data);
        XFree(data);
    }
    return out;
}

} // namespace

XDisplay::XDisplay() {
    Display* display = display_ = XOpenDisplay(nullptr);
    if (display)
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
}

XDisplay::~XDisplay() {
    if (display_)
        XCloseDisplay(display_);
}

std::vector<XTopLevel> XDisplay::TopLevels() const {
    std::vector<XTopLevel> out;
    auto* display = display_;
    if (!display)
        return out;
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    // XQueryTree returns the children in stacking order, bottom first, and TopLevels keeps that
    // order.
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return out;
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // A window whose attributes cannot be read is skipped, for example one destroyed after the
        // tree was read.
        if (!XGetWindowAttributes(display, children[i], &attributes))
            continue;
        XTopLevel top;
        top.id = children[i];
        top.title = TextProperty(display, children[i], "_NET_WM_NAME", utf8);
        if (top.title.empty())
            top.title = TextProperty(display, children[i], "WM_NAME", XA_STRING);
        top.pid = CardinalProperty(display, children[i], "_NET_WM_PID");
        top.x = attributes.x;
        top.y = attributes.y;
        top.width = attributes.width;
        top.height = attributes.height;
        top.overrideRedirect = attributes.override_redirect != 0;
        top.viewable = attributes.map_state == IsViewable;
        int shapedBounding = 0, shapedClip = 0, xb = 0, yb = 0, xc = 0, yc = 0;
        unsigned wb = 0, hb = 0, wc = 0, hc = 0;
        // The shape query answers only when the extension is present; otherwise shaped keeps its
        // default of false.
        if (XShapeQueryExtents(display, children[i], &shapedBounding, &xb, &yb, &wb, &hb, &shapedClip, &xc,
                               &yc, &wc, &hc))
            top.shaped = shapedBounding != 0;
        out.push_back(top);
    }
    if (children)
        XFree(children);
    return out;
}

unsigned long XDisplay::FocusWindow() const {
    auto* display = display_;
    if (!display)
        return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // None (0) and PointerRoot (1) are not real windows, so there is no parent chain to climb and
    // they are returned as they are.
    if (focus == None || focus == PointerRoot)
        return focus;
    // The top-level that holds it: GTK focuses a child window of its own.
    Window root = DefaultRootWindow(display);
    for (Window at = focus;;) {
        Window rootOut = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // If a window in the chain disappears during the walk, the window that holds focus is
        // returned instead of its top-level.
        if (!XQueryTree(display, at, &rootOut, &parent, &children, &count))
            return focus;
        if (children)
            XFree(children);
        // Climbs one parent at a time and stops at the window whose parent is the root, which is
        // the top-level the tests compare against.
        if (parent == root || parent == 0)
            return at;
        at = parent;
    }
}

bool XDisplay::ShapeContains(unsigned long window, int x, int y) const {
    auto* display = display_;
    if (!display)
        return false;
    int count = 0, ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
    bool inside = false;
    for (int i = 0; i < count && !inside; ++i) {
        const XRectangle& r = rectangles[i];
        // The test is half-open: a rectangle at x 0 with width 10 contains x 9 but not x 10.
        inside = x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
    }
    if (rectangles)
        XFree(rectangles);
    return inside;
}

std::vector<uint32_t> XDisplay::Capture(int x, int y, int width, int height) const {
    std::vector<uint32_t> out;
    auto* display = display_;
    if (!display)
        return out;
    // Reads from the root window in screen coordinates. A rectangle that is not wholly on screen
    // makes XGetImage fail, and the result is then empty.
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return out;
    out.resize(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            unsigned long pixel = XGetPixel(image, col, row);
            // A 24-bit TrueColor screen: red, green, blue in the masks the visual names.
            auto channel = [&](unsigned long mask) {
                int shift = 0;
                while (mask && !(mask & 1)) {
                    mask >>= 1;
                    ++shift;
                }
                return static_cast<uint32_t>((pixel >> shift) & 0xFF);
            };
            // Row-major with forced opaque alpha: with width 4, row 2 column 3 is stored at index
            // 11.
            out[static_cast<size_t>(row) * width + col] = 0xFF000000u | (channel(image->red_mask) << 16) |
                                                          (channel(image->green_mask) << 8) |
                                                          channel(image->blue_mask);
        }
    XDestroyImage(image);
    return out;
}

bool XDisplay::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds cap) const {
    auto* display = display_;
    auto deadline = std::chrono::steady_clock::now() + cap;
    for (;;) {
        // The condition is checked before the deadline, so a state that already holds returns true
        // even when the cap is zero.
        if (done())
            return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0 || !display)
            return false;
        // A notice of the server (a window mapped, moved, changed) wakes the wait at once; what the
        // server has no notice for (pixels, another process's state) is looked at again shortly.
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        // Sleeps for at most 50 ms: with 120 ms left the wait is 50 ms, with 20 ms left it is 20
        // ms. Queued events are then drained only so that the connection does not fill up; their
        // content is not used.
        poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 50)));
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
    }
}

bool XDisplay::CapsLockOn() const {
    unsigned state = 0;
    // Reads only the lowest bit of the core keyboard's indicator state.
    return display_ && XkbGetIndicatorState(display_, XkbUseCoreKbd, &state) == Success && (state & 1) != 0;
}

bool XDisplay::MapSpareKey(unsigned long plain, unsigned long shifted) const {
    if (!display_)
        return false;
    // The result reports only that a connection exists; the mapping call's own outcome is not
    // checked.
    testing_support::MapSpareKey(display_, plain, shifted);
    return true;
}

} // namespace postern::testing
