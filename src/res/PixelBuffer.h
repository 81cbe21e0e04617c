#pragma once
// The only in-memory picture of the system: 32-bit pixels 0xAARRGGBB (blue, green, red, alpha in
// memory order), straight alpha, rows top-down. Images are decoded into it, canvases draw into it.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace postern {

// A rectangle in pixels. A width or height of 0 handed to a clipping operation means "up to the edge".
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Clips (x, y, w, h) against a W x H area, in place. A negative position eats into the size; a size of
// 0 runs to the edge. False when nothing of the rectangle is left.
bool ClipRect(int limitWidth, int limitHeight, int& x, int& y, int& w, int& h);

// One pixel of the Blend mode: colour over *dest, the destination's alpha kept.
void BlendPixel(uint32_t& dest, uint32_t colour);

class PixelBuffer {
public:
    // Every row has room for the width rounded up to 4 plus 4 spare pixels, so row loops may run a
    // few pixels past the picture without touching the next row.
    static constexpr int SparePixels = 4;
    static int StrideFor(int width) { return ((width + 3) / 4) * 4 + SparePixels; }

    // Owning buffer with every value (spare pixels included) set to fill. nullptr for a zero or
    // negative size, a size whose memory cannot be addressed, or when there is no memory.
    static std::unique_ptr<PixelBuffer> Create(int width, int height, uint32_t fill);
    // Owning buffer whose pixels are left as the allocator gives them, for producers that write every
    // pixel of every row themselves (spare pixels included). Same failures as Create.
    static std::unique_ptr<PixelBuffer> CreateUninitialised(int width, int height);
    // Wraps memory of the caller (stride in pixels, at least the width); the caller keeps it alive.
    static std::unique_ptr<PixelBuffer> Wrap(int width, int height, uint32_t* pixels, int stride);

    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    bool ownsPixels() const { return ownsPixels_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }
    int strideBytes() const { return strideBytes_; }
    uint32_t* pixels() { return pixels_; }
    const uint32_t* pixels() const { return pixels_; }
    uint32_t* Row(int y) { return pixels_ + static_cast<ptrdiff_t>(y) * stride_; }
    const uint32_t* Row(int y) const { return pixels_ + static_cast<ptrdiff_t>(y) * stride_; }
    uint32_t& At(int x, int y) { return Row(y)[x]; }
    uint32_t At(int x, int y) const { return Row(y)[x]; }
    // stride x height values.
    size_t ValueCount() const { return static_cast<size_t>(stride_) * static_cast<size_t>(height_); }

    // Fills width x |h| pixels from rows of 24-bit (B, G, R; alpha becomes 255) or 32-bit pixels,
    // srcRowBytes apart; bottomUp takes the last source row first. The source is only read.
    bool CopyPixels(const void* src, int srcRowBytes, int w, int h, int bitsPerPixel, bool bottomUp);

    // Every value of the block, spare pixels included.
    void Fill(uint32_t colour);
    // Stores colour in the clipped rectangle without blending.
    bool FillRect(PixelRect rect, uint32_t colour);
    // A line blended pixel by pixel; points outside the buffer are skipped.
    bool DrawLine(int x0, int y0, int x1, int y1, uint32_t colour);
    // The outline of the clipped rectangle, four blended lines (each corner blended twice).
    bool DrawRect(PixelRect rect, uint32_t colour);

    // The blit modes. The source rectangle (sx, sy, w, h) is clipped against the source, then the
    // destination rectangle (dx, dy, w, h) against this buffer, each clip moving the other rectangle
    // along. False when nothing is left or the mode has nothing to do. Colour channels are mixed; the
    // destination keeps its alpha (except where Blend stores a fully opaque source pixel as it is).
    // Fully transparent source pixels never change the destination.
    bool Blend(int dx, int dy, const PixelBuffer& src, int sx, int sy, int w, int h);
    bool BlendWithOpacity(int dx, int dy, const PixelBuffer& src, int sx, int sy, int w, int h, int opacity);
    // The source's colour channels replaced by colour's, its alpha scaled by colour's alpha.
    bool Tint(int dx, int dy, const PixelBuffer& src, int sx, int sy, int w, int h, uint32_t colour);
    bool Add(int dx, int dy, const PixelBuffer& src, int sx, int sy, int w, int h, int opacity);
    bool AddTinted(int dx, int dy, const PixelBuffer& src, int sx, int sy, int w, int h, uint32_t colour);
    bool Subtract(int dx, int dy, const PixelBuffer& src, int sx, int sy, int w, int h, int opacity);
    bool SubtractTinted(int dx, int dy, const PixelBuffer& src, int sx, int sy, int w, int h, uint32_t colour);
    // Repeats the tile (tx, ty, tw, th) of src over dest (limited to clip when given), blended with
    // opacity. False when nothing was drawn.
    bool Tile(PixelRect dest, const PixelBuffer& src, int opacity, int tx, int ty, int tw, int th,
              const PixelRect* clip = nullptr);

private:
    PixelBuffer(bool ownsPixels, int width, int height, int stride, uint32_t* pixels);
    static std::unique_ptr<PixelBuffer> Allocate(int width, int height);
    enum class Mode;
    bool Blit(Mode mode, int dx, int dy, const PixelBuffer& src, int sx, int sy, int w, int h, uint32_t argument);

    bool ownsPixels_;
    int width_;
    int height_;
    int stride_;
    int strideBytes_;
    uint32_t* pixels_;
};

} // namespace postern
