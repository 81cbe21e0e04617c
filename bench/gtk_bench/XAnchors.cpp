/*
 * Holds two ways of putting one fixed picture into an X window, so they can be timed against each
 * other: cairo painting an image surface onto an xlib surface of the window, and MIT-SHM images
 * put with XShmPutImage. The constructor builds both from the GdkWindow's display, XID and visual.
 * The shared-memory path is built only when the server has the extension, the depth is 24 or 32
 * and every step succeeds; shared_ records that. The cairo source wraps the caller's pixels
 * without copying, so they must outlive the object. Each paint method ends in Finish, so the
 * server's work is counted.
 */
#include "XAnchors.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

namespace bench {

struct XAnchors::State {
    Display* display = nullptr;
    ::Window window = 0;
    GC gc = nullptr;
    cairo_surface_t* source = nullptr;
    cairo_surface_t* xlib = nullptr;
    cairo_t* cr = nullptr;
    XShmSegmentInfo shm{};
    XImage* image = nullptr;
};

XAnchors::XAnchors(GdkWindow* window, const uint32_t* pixels, int width, int height, int strideBytes)
    : state_(new State) {
    State& s = *state_;
    s.display = gdk_x11_display_get_xdisplay(gdk_window_get_display(window));
    s.window = gdk_x11_window_get_xid(window);
    GdkVisual* gdkVisual = gdk_window_get_visual(window);
    Visual* visual = gdk_x11_visual_get_xvisual(gdkVisual);
    int depth = gdk_visual_get_depth(gdkVisual);
    s.gc = XCreateGC(s.display, s.window, 0, nullptr);
    s.source =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels)),
                                            CAIRO_FORMAT_ARGB32, width, height, strideBytes);
    s.xlib = cairo_xlib_surface_create(s.display, s.window, visual, width, height);
    s.cr = cairo_create(s.xlib);
    // Without MIT-SHM, or at another depth, the object still works but has only the cairo path;
    // the row copy below assumes 4 bytes per pixel.
    if (!XShmQueryExtension(s.display) || (depth != 24 && depth != 32))
        return;
    s.image = XShmCreateImage(s.display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &s.shm,
                              static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (s.image == nullptr)
        return;
    s.shm.shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(s.image->bytes_per_line) * height, IPC_CREAT | 0600);
    s.shm.shmaddr = s.image->data = static_cast<char*>(shmat(s.shm.shmid, nullptr, 0));
    s.shm.readOnly = False;
    // On any failure the segment is marked for removal and data is cleared before XDestroyImage,
    // so Xlib does not free memory it did not allocate.
    if (s.shm.shmid < 0 || s.shm.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(s.display, &s.shm)) {
        if (s.shm.shmid >= 0)
            shmctl(s.shm.shmid, IPC_RMID, nullptr);
        s.image->data = nullptr;
        XDestroyImage(s.image);
        s.image = nullptr;
        return;
    }
    // XSync makes the server attach before the segment is marked for removal.
    XSync(s.display, False);
    shmctl(s.shm.shmid, IPC_RMID, nullptr); // freed once both sides detach
    // Copied row by row because the caller's stride and the image's bytes_per_line may differ.
    for (int y = 0; y < height; ++y)
        std::memcpy(s.image->data + static_cast<size_t>(y) * s.image->bytes_per_line,
                    reinterpret_cast<const char*>(pixels) + static_cast<size_t>(y) * strideBytes,
                    static_cast<size_t>(width) * 4);
    shared_ = s.image;
}

XAnchors::~XAnchors() {
    State& s = *state_;
    if (s.image != nullptr) {
        XShmDetach(s.display, &s.shm);
        XSync(s.display, False);
        shmdt(s.shm.shmaddr);
        // Cleared so XDestroyImage does not free the detached shared memory.
        s.image->data = nullptr;
        XDestroyImage(s.image);
    }
    cairo_destroy(s.cr);
    cairo_surface_destroy(s.xlib);
    cairo_surface_destroy(s.source);
    XFreeGC(s.display, s.gc);
    delete state_;
}

void XAnchors::Finish() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    XSync(state_->display, False);
}

void XAnchors::PaintWithCairo(const XRect* rects, int count) {
    cairo_t* cr = state_->cr;
    // SOURCE replaces the window's pixels rather than blending by alpha.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    for (int i = 0; i < count; ++i) {
        cairo_rectangle(cr, rects[i].x, rects[i].y, rects[i].w, rects[i].h);
        // Each rectangle gets its own clip, and the clip is reset after painting, so every paint
        // covers only its rectangle.
        cairo_clip(cr);
        cairo_set_source_surface(cr, state_->source, 0, 0);
        cairo_paint(cr);
        cairo_reset_clip(cr);
    }
    cairo_surface_flush(state_->xlib);
    Finish();
}

void XAnchors::PutShm(const XRect* rects, int count) {
    State& s = *state_;
    // The last argument asks for no completion event; Finish's XSync does the waiting instead.
    for (int i = 0; i < count; ++i)
        XShmPutImage(s.display, s.window, s.gc, s.image, rects[i].x, rects[i].y, rects[i].x, rects[i].y,
                     static_cast<unsigned>(rects[i].w), static_cast<unsigned>(rects[i].h), False);
    Finish();
}

} // namespace bench
