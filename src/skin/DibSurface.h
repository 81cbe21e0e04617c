#pragma once
// A picture of premultiplied 32-bit pixels with a drawing context of its own, so it can be the source
// of an alpha blend. Skin images live in these; they are never the straight-alpha PixelBuffers of the
// image layer, and the two are converted only here, once, at load time.
#include "native/DrawingContext.h"

#include <cstdint>
#include <memory>

namespace postern::skin {

// The stored value of one straight-alpha pixel: each colour channel scaled by alpha with a shift right
// by 8 (a division by 256, as the skins were authored for), alpha kept.
constexpr uint32_t PremultiplyPixel(uint32_t straight) {
    const uint32_t a = straight >> 24;
    const uint32_t r = (((straight >> 16) & 0xFF) * a) >> 8;
    const uint32_t g = (((straight >> 8) & 0xFF) * a) >> 8;
    const uint32_t b = ((straight & 0xFF) * a) >> 8;
    return (a << 24) | (r << 16) | (g << 8) | b;
}
static_assert(PremultiplyPixel(0x80FFFFFF) == 0x807F7F7F);
static_assert(PremultiplyPixel(0x00FFFFFF) == 0);

class DibSurface {
public:
    // A surface cleared to transparent black; null for an impossible size.
    static std::unique_ptr<DibSurface> Create(int width, int height);
    // Premultiplies a straight-alpha picture into a new surface.
    static std::unique_ptr<DibSurface> FromStraight(const PixelBuffer& straight);
    // Decodes an 8-bit RGBA PNG file (disk or packages); every other kind of PNG is refused.
    static std::unique_ptr<DibSurface> LoadPng(const char* path);

    virtual ~DibSurface() = default;
    DibSurface(const DibSurface&) = delete;
    DibSurface& operator=(const DibSurface&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // Bytes from one row to the next.
    int stride() const { return dc_->target().strideBytes(); }
    uint32_t Pixel(int x, int y) const { return dc_->target().At(x, y); }
    native::DrawingContext& dc() { return *dc_; }
    const native::DrawingContext& dc() const { return *dc_; }

private:
    DibSurface(int width, int height, std::unique_ptr<native::DrawingContext> dc);
    int width_;
    int height_;
    std::unique_ptr<native::DrawingContext> dc_;
};

} // namespace postern::skin
