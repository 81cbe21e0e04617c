#pragma once
// The X anchors of the present benchmark, apart from the toolkit's headers, whose names Xlib's
// macros would clash with: cairo on an xlib surface of a window, and MIT-SHM images put rectangle by
// rectangle.
#include <gdk/gdk.h>

#include <cstdint>

namespace bench {

struct XRect {
    int x, y, w, h;
};

class XAnchors {
public:
    // The picture is copied once into the shared-memory image.
    XAnchors(GdkWindow* window, const uint32_t* pixels, int width, int height, int strideBytes);
    ~XAnchors();
    XAnchors(const XAnchors&) = delete;
    XAnchors& operator=(const XAnchors&) = delete;

    // Runs the main loop until it has nothing to do and waits for the X server to finish.
    void Finish();
    void PaintWithCairo(const XRect* rects, int count);
    bool HaveShm() const { return shared_ != nullptr; }
    void PutShm(const XRect* rects, int count);

private:
    struct State;
    State* state_;
    void* shared_ = nullptr;
};

} // namespace bench
