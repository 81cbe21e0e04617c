/*
 * Copies a clipped rectangle of a straight-alpha pixel buffer to a window, either handing the
 * buffer's own memory to the platform or, when premultiplying, first converting the clipped rows
 * into a per-thread scratch block with the active pixel kernels.
 */
#include "res/Presentation.h"

#include "res/PixelKernels.h"

#include <vector>

namespace postern {

bool PresentBuffer(platform::DeviceContext dc, int dx, int dy, const PixelBuffer& src, int sx, int sy, int w,
                   int h, bool premultiply) {
    if (w <= 0 || h <= 0)
        return false;
    int cx = sx, cy = sy, cw = w, ch = h;
    if (!ClipRect(src.width(), src.height(), cx, cy, cw, ch))
        return false;
    // The destination moves by as much as clipping moved the source start: an sx of -5 clipped to
    // 0 adds 5 to dx.
    dx += cx - sx;
    dy += cy - sy;
    if (!premultiply) {
        platform::PixelView view{src.pixels(), src.width(), src.height(), src.stride()};
        return platform::PresentPixels(dc, dx, dy, view, cx, cy, cw, ch);
    }
    // One scratch block per thread, kept between frames: presenting is done every frame and must not
    // allocate in the steady state.
    thread_local std::vector<uint32_t> scratch;
    scratch.resize(static_cast<size_t>(cw) * static_cast<size_t>(ch));
    const PixelKernels& kernels = ActivePixelKernels();
    for (int row = 0; row < ch; ++row)
        kernels.premultiply(scratch.data() + static_cast<size_t>(row) * cw, src.Row(cy + row) + cx, cw);
    // The scratch holds only the clipped rectangle, packed with stride cw, so it is presented from
    // 0, 0.
    platform::PixelView view{scratch.data(), cw, ch, cw};
    return platform::PresentPixels(dc, dx, dy, view, 0, 0, cw, ch);
}

bool IsLayeredWindow(platform::WindowHandle window) {
    return (platform::GetWindowLongPtr(window, platform::GWL_EXSTYLE) & platform::WS_EX_LAYERED) != 0;
}

} // namespace postern
