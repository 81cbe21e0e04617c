/*
 * Builds a skin slice by clipping the requested rectangle to its surface. The constructor only
 * stores the name and leaves the clipping to Assign.
 */
#include "skin/ImageSlice.h"

#include "platform/window/Window.h"

namespace postern::skin {

ImageSlice::ImageSlice(std::string name, DibSurface* surface, int x, int y, int width, int height)
    : name_(std::move(name)) {
    Assign(surface, x, y, width, height);
}

void ImageSlice::Assign(DibSurface* surface, int x, int y, int width, int height) {
    // The slice is reset first, so every early return leaves an empty slice that cannot be drawn.
    // Example: on a 100x50 surface, x=-10, y=40, width=30, height=20 gives left 0, top 40, right
    // 20, bottom 50, so the slice is 20x10 at (0,40).
    surface_ = nullptr;
    x_ = y_ = width_ = height_ = 0;
    if (surface == nullptr || width <= 0 || height <= 0)
        return;
    // 64-bit sums: x + width may pass the limits of int with hostile values.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + width, surface->width());
    const int64_t bottom = std::min<int64_t>(int64_t{y} + height, surface->height());
    if (right <= left || bottom <= top)
        return;
    x_ = static_cast<int>(left);
    y_ = static_cast<int>(top);
    width_ = static_cast<int>(right - left);
    height_ = static_cast<int>(bottom - top);
    surface_ = surface;
}

} // namespace postern::skin
