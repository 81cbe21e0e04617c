/*
 * Composes one window and its descendants into a picture of the window's rectangle, built from the
 * system's snapshots of visible windows. Snapshots from the window's own onward are walked in
 * drawing order. For each pixel inside a window's clip and all its regions, a non-layered window
 * overwrites the picture, and a layered one is blended over it with premultiplied alpha. Pixels
 * come from the client buffer or, outside it, from the headless screen's frame and caption
 * colours. A last pass turns the premultiplied result into straight alpha.
 */
#include "app/WindowPicture.h"

#include "platform/headless/HeadlessScreen.h"
#include "platform/window/DisplayBackend.h"

#include <algorithm>

namespace postern {

namespace {

using platform::Point;
using platform::Rect;
using platform::WindowSnapshot;

bool InsideRegions(const WindowSnapshot& shot, Point p) {
    // A point must lie inside every region of the snapshot; a snapshot with no regions accepts
    // every point.
    return std::all_of(shot.regions.begin(), shot.regions.end(),
                       [p](const platform::Region& r) { return r.Contains(p); });
}

// Premultiplied source over premultiplied destination: the picture starts fully transparent, so a
// layered window's own alpha has to survive into the result.
uint32_t Over(uint32_t src, uint32_t dst) {
    // inv is the share of the destination still showing through: 255 minus the source alpha.
    uint32_t inv = 255 - (src >> 24);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        // Each channel, alpha included, is the source plus the destination scaled by inv with
        // rounding, capped at 255. For example, a source alpha of 128 over an opaque destination
        // gives 128 + 127 = 255.
        out |= std::min<uint32_t>(s + (d * inv + 127) / 255, 255) << shift;
    }
    return out;
}

uint32_t Straight(uint32_t premultiplied) {
    uint32_t a = premultiplied >> 24;
    // Fully transparent pixels become 0, and fully opaque ones need no change.
    if (a == 0)
        return 0;
    if (a == 255)
        return premultiplied;
    uint32_t out = a << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t c = (premultiplied >> shift) & 0xFF;
        // Divides by alpha with rounding: a channel of 64 at alpha 128 gives (16320 + 64) / 128 =
        // 128.
        out |= std::min<uint32_t>((c * 255 + a / 2) / a, 255) << shift;
    }
    return out;
}

uint32_t SnapshotPixel(const WindowSnapshot& shot, Point p) {
    if (shot.clientRect.Contains(p)) {
        uint32_t src = shot.pixels[static_cast<size_t>(p.y - shot.clientRect.top) * shot.clientRect.Width() +
                                   static_cast<size_t>(p.x - shot.clientRect.left)];
        // A non-layered window's client pixels are forced opaque, while a layered window keeps the
        // alpha of its buffer.
        return (shot.exStyle & platform::WS_EX_LAYERED) ? src : (src | 0xFF000000u);
    }
    bool captioned = (shot.style & platform::WS_CAPTION) == platform::WS_CAPTION;
    // The caption lies between the window's top edge and the client area, one pixel in from the
    // left and right edges.
    bool inCaption = captioned && p.y < shot.clientRect.top && p.y > shot.windowRect.top &&
                     p.x > shot.windowRect.left && p.x < shot.windowRect.right - 1;
    return inCaption ? platform::headless::CaptionColour : platform::headless::FrameColour;
}

} // namespace

std::unique_ptr<PixelBuffer> PictureOfWindow(platform::WindowHandle window) {
    if (!platform::IsWindowVisible(window))
        return nullptr;
    std::vector<WindowSnapshot> shots = platform::SnapshotVisibleWindows();
    auto own = std::find_if(shots.begin(), shots.end(),
                            [window](const WindowSnapshot& s) { return s.window == window; });
    // A window missing from the snapshots gives no picture.
    if (own == shots.end())
        return nullptr;
    const Rect bounds = own->windowRect;
    std::unique_ptr<PixelBuffer> picture = PixelBuffer::Create(bounds.Width(), bounds.Height(), 0);
    if (!picture)
        return nullptr;
    // Children follow their parent in drawing order, so everything after the window's own snapshot
    // that descends from it lies above it.
    for (auto it = own; it != shots.end(); ++it) {
        if (it != own && !platform::IsChild(window, it->window))
            continue;
        // Only the part of the snapshot's clip that lies inside the window's rectangle is drawn.
        Rect area = IntersectRects(it->clip, bounds);
        bool layered = (it->exStyle & platform::WS_EX_LAYERED) != 0;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                Point p{x, y};
                if (!InsideRegions(*it, p))
                    continue;
                // Picture coordinates are relative to the window's top-left corner.
                uint32_t& dst = picture->At(x - bounds.left, y - bounds.top);
                uint32_t src = SnapshotPixel(*it, p);
                dst = layered ? Over(src, dst) : src;
            }
        }
    }
    for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x)
            picture->At(x, y) = Straight(picture->At(x, y));
    return picture;
}

} // namespace postern
