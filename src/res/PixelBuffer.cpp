/*
 * Implements the PixelBuffer picture: owning blocks allocated 64-byte aligned, or caller memory
 * wrapped without taking ownership, plus filling, line and outline drawing, and the blit modes.
 * Every blit clips through ClipBlit, which runs ClipAxis on the source and then on the destination
 * for each axis. It then passes each clipped row to a row function of the kernel table that
 * ActivePixelKernels returns when the call starts. Tile reuses ClipBlit for each tile and draws a
 * row of tiles one line at a time. An owning buffer's block is freed with the same alignment it
 * was allocated with.
 */
#include "res/PixelBuffer.h"

#include "res/PixelKernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <new>
#include <vector>

namespace postern {

namespace {

// Rows start on cache-line boundaries when the stride allows it; the SIMD kernels do not rely on it.
constexpr size_t PixelAlignment = 64;

// Moves one axis of a rectangle into [0, limit); the amount the start moved forward is added to
// *moved. Follows ClipRect's rules for that axis.
bool ClipAxis(int limit, int& pos, int& size, int* moved) {
    // A negative size is rejected outright, before any position handling.
    if (size < 0)
        return false;
    // Example: pos -3, size 10 gives grown 7, so *moved becomes 3, size 7 and pos 0.
    if (pos < 0) {
        // 64-bit: a position near INT_MIN plus a size must not wrap.
        long long grown = static_cast<long long>(size) + pos;
        // The rectangle ends at or before 0, for example pos -5 with size 5; a size of 0 with a
        // negative position also ends here, because grown is then the negative position.
        if (grown <= 0)
            return false;
        if (moved != nullptr)
            *moved = -pos;
        size = static_cast<int>(grown);
        pos = 0;
    }
    // A start at or past the limit leaves nothing, whatever the size.
    if (pos >= limit)
        return false;
    // Trims the end to the limit, computed in 64 bits; for example limit 100, pos 90, size 20
    // gives size 10.
    if (static_cast<long long>(pos) + size > limit)
        size = limit - pos;
    // Only a size of 0 given by the caller reaches this, since the branches above leave a positive
    // size; with limit 100 and pos 30 it becomes 70.
    if (size == 0)
        size = limit - pos;
    return true;
}

} // namespace

bool ClipRect(int limitWidth, int limitHeight, int& x, int& y, int& w, int& h) {
    // Clips copies, so the caller's values stay untouched when the call returns false.
    int nx = x, ny = y, nw = w, nh = h;
    if (!ClipAxis(limitWidth, nx, nw, nullptr) || !ClipAxis(limitHeight, ny, nh, nullptr))
        return false;
    x = nx;
    y = ny;
    w = nw;
    h = nh;
    return true;
}

void BlendPixel(uint32_t& dest, uint32_t colour) {
    // The source alpha is the top byte; at 0 the destination is left as it is without calling the
    // reference blend.
    uint32_t a = colour >> 24;
    if (a != 0)
        dest = ReferenceBlend(dest, colour, a);
}

// strideBytes_ is the stride times 4; Allocate and Wrap both bound the stride so that this product
// fits an int.
PixelBuffer::PixelBuffer(bool ownsPixels, int width, int height, int stride, uint32_t* pixels)
    : ownsPixels_(ownsPixels), width_(width), height_(height), stride_(stride), strideBytes_(stride * 4),
      pixels_(pixels) {}

// Only blocks from Allocate are freed, with the alignment they were allocated with; wrapped memory
// stays with its caller.
PixelBuffer::~PixelBuffer() {
    if (ownsPixels_)
        ::operator delete(pixels_, std::align_val_t(PixelAlignment));
}

std::unique_ptr<PixelBuffer> PixelBuffer::Allocate(int width, int height) {
    // The width bound keeps StrideFor(width) below INT_MAX / 4, because rounding up adds at most 3
    // and the spare pixels add 4, so strideBytes_ cannot overflow.
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() / 4 - 8)
        return nullptr;
    int stride = StrideFor(width);
    size_t rowBytes = static_cast<size_t>(stride) * 4;
    // Rejects a height whose total byte count would wrap size_t.
    if (static_cast<size_t>(height) > std::numeric_limits<size_t>::max() / rowBytes)
        return nullptr;
    // The nothrow form returns nullptr instead of throwing when memory runs out.
    void* block =
        ::operator new(rowBytes* static_cast<size_t>(height), std::align_val_t(PixelAlignment), std::nothrow);
    if (block == nullptr)
        return nullptr;
    // If the object itself cannot be allocated, the block is freed with the matching aligned
    // delete so nothing leaks.
    auto* buffer = new (std::nothrow) PixelBuffer(true, width, height, stride, static_cast<uint32_t*>(block));
    if (buffer == nullptr) {
        ::operator delete(block, std::align_val_t(PixelAlignment));
        return nullptr;
    }
    return std::unique_ptr<PixelBuffer>(buffer);
}

std::unique_ptr<PixelBuffer> PixelBuffer::Create(int width, int height, uint32_t fill) {
    // Fill writes the spare pixels too, so every value of the block is defined.
    auto buffer = Allocate(width, height);
    if (buffer)
        buffer->Fill(fill);
    return buffer;
}

std::unique_ptr<PixelBuffer> PixelBuffer::CreateUninitialised(int width, int height) {
    return Allocate(width, height);
}

std::unique_ptr<PixelBuffer> PixelBuffer::Wrap(int width, int height, uint32_t* pixels, int stride) {
    // Unlike Allocate, the stride only has to reach the width, so a wrapped row may have no spare
    // pixels; the upper bound keeps strideBytes_ within an int.
    if (width <= 0 || height <= 0 || pixels == nullptr || stride < width ||
        stride > std::numeric_limits<int>::max() / 4)
        return nullptr;
    return std::unique_ptr<PixelBuffer>(new (std::nothrow) PixelBuffer(false, width, height, stride, pixels));
}

bool PixelBuffer::CopyPixels(const void* src, int srcRowBytes, int w, int h, int bitsPerPixel,
                             bool bottomUp) {
    if (pixels_ == nullptr || src == nullptr || w > width_ || std::abs(static_cast<long long>(h)) > height_)
        return false;
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return false;
    // The source rows are read in reverse for a bottom-up picture instead of being reversed in place:
    // the block belongs to the caller, who may decode it again.
    const auto* first = static_cast<const uint8_t*>(src);
    for (int y = 0; y < height_; ++y) {
        // With bottomUp, destination row 0 reads source row height_ - 1, and so on down; the
        // ptrdiff_t multiply keeps large offsets from overflowing int.
        const uint8_t* in = first + static_cast<ptrdiff_t>(bottomUp ? height_ - 1 - y : y) * srcRowBytes;
        uint32_t* out = Row(y);
        if (bitsPerPixel == 32) {
            std::memcpy(out, in, static_cast<size_t>(width_) * 4);
        } else {
            // Bytes B, G, R become 0xFFRRGGBB; for example 0x10, 0x20, 0x30 give 0xFF302010.
            for (int x = 0; x < width_; ++x, in += 3)
                out[x] = 0xFF000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
        }
    }
    return true;
}

// The C library's wide-character fill is a tuned 32-bit fill (wchar_t is 32 bits here), faster
// than a plain loop on every size that matters.
static_assert(sizeof(wchar_t) == sizeof(uint32_t));
static void FillValues(uint32_t* values, size_t count, uint32_t colour) {
    std::wmemset(reinterpret_cast<wchar_t*>(values), static_cast<wchar_t>(colour), count);
}

void PixelBuffer::Fill(uint32_t colour) {
    // ValueCount is stride times height, so for a wrapped buffer the values between the width and
    // the stride are written as well.
    FillValues(pixels_, ValueCount(), colour);
}

bool PixelBuffer::FillRect(PixelRect rect, uint32_t colour) {
    // rect is a copy, so clipping changes only this call's values; a width or height of 0 fills to
    // the edge.
    if (!ClipRect(width_, height_, rect.x, rect.y, rect.width, rect.height))
        return false;
    for (int y = rect.y; y < rect.y + rect.height; ++y)
        FillValues(Row(y) + rect.x, static_cast<size_t>(rect.width), colour);
    return true;
}

// Bresenham's method on doubled deltas, which keeps the error term integral; it steps one pixel at
// a time along the longer axis.
bool PixelBuffer::DrawLine(int x0, int y0, int x1, int y1, uint32_t colour) {
    // 64-bit deltas: the doubled distance between far-apart ints does not fit 32 bits.
    long long dx2 = std::llabs(2LL * (static_cast<long long>(x1) - x0));
    long long dy2 = std::llabs(2LL * (static_cast<long long>(y1) - y0));
    int sx = x1 < x0 ? -1 : 1;
    int sy = y1 < y0 ? -1 : 1;
    long long x = x0, y = y0;
    // Points outside the buffer are skipped but still stepped through, so the loop's cost follows
    // the line's length, not its visible part.
    auto plot = [&]() {
        if (x >= 0 && x < width_ && y >= 0 && y < height_)
            BlendPixel(At(static_cast<int>(x), static_cast<int>(y)), colour);
    };
    // The x-major case. Example (0,0) to (4,2): dx2 8 and dy2 4 give e 0, and the pixels plotted
    // are (0,0), (1,1), (2,1), (3,2) and (4,2).
    if (dy2 < dx2) {
        long long e = dy2 - dx2 / 2;
        for (;;) {
            plot();
            if (x == x1)
                break;
            x += sx;
            if (e >= 0) {
                y += sy;
                e -= dx2;
            }
            e += dy2;
        }
    } else {
        // y-major case, including equal deltas, which step both axes each time; a single point
        // plots once and stops.
        long long e = dx2 - dy2 / 2;
        for (;;) {
            plot();
            if (y == y1)
                break;
            y += sy;
            if (e >= 0) {
                x += sx;
                e -= dy2;
            }
            e += dx2;
        }
    }
    // Always true: clipping is done per point, not up front.
    return true;
}

bool PixelBuffer::DrawRect(PixelRect r, uint32_t colour) {
    // The outline is drawn at the clipped edges; for example x -5 with width 20 puts the left side
    // at column 0, not off the buffer.
    if (!ClipRect(width_, height_, r.x, r.y, r.width, r.height))
        return false;
    int right = r.x + r.width - 1;
    int bottom = r.y + r.height - 1;
    DrawLine(r.x, r.y, right, r.y, colour);
    DrawLine(right, r.y, right, bottom, colour);
    DrawLine(right, bottom, r.x, bottom, colour);
    DrawLine(r.x, bottom, r.x, r.y, colour);
    return true;
}

// One value per public blit; Blit selects the row kernel per row from it.
enum class PixelBuffer::Mode { Blend, BlendOpacity, Tint, Add, AddTinted, Subtract, SubtractTinted };

// The clipping of every blit: source first, then destination; whatever one clip moves forward, the
// other rectangle follows, so the pixels that remain are those an unclipped blit would have put there.
// The horizontal and vertical results do not depend on each other.
static bool ClipBlit(const PixelBuffer& dest, const PixelBuffer& src, int& dx, int& dy, int& sx, int& sy,
                     int& w, int& h) {
    int movedX = 0, movedY = 0;
    if (!ClipAxis(src.width(), sx, w, &movedX) || !ClipAxis(src.height(), sy, h, &movedY))
        return false;
    // Advancing the destination by what the source clip skipped must not pass INT_MAX; the 64-bit
    // sum catches that first.
    if (static_cast<long long>(dx) + movedX > std::numeric_limits<int>::max() ||
        static_cast<long long>(dy) + movedY > std::numeric_limits<int>::max())
        return false;
    // Example: sx -3 moved the source start by 3, so the destination start moves by 3 too and the
    // same pixels line up.
    dx += movedX;
    dy += movedY;
    movedX = movedY = 0;
    if (!ClipAxis(dest.width(), dx, w, &movedX) || !ClipAxis(dest.height(), dy, h, &movedY))
        return false;
    // What the destination clip skipped is skipped in the source too, keeping the two starts
    // paired.
    sx += movedX;
    sy += movedY;
    // The destination clip moved the source start forward; the size already fits both.
    if (sx >= src.width() || sy >= src.height())
        return false;
    w = std::min(w, src.width() - sx);
    h = std::min(h, src.height() - sy);
    return true;
}

bool PixelBuffer::Blit(Mode mode, int dx, int dy, const PixelBuffer& src, int sx, int sy, int w, int h,
                       uint32_t argument) {
    // The clip values are copies, so a rejected blit leaves nothing changed.
    if (pixels_ == nullptr || src.pixels_ == nullptr || !ClipBlit(*this, src, dx, dy, sx, sy, w, h))
        return false;
    // Read once per blit, so every row of one call uses the same table.
    const PixelKernels& kernels = ActivePixelKernels();
    for (int row = 0; row < h; ++row) {
        // Each buffer's own stride locates the row, so source and destination may have different
        // strides.
        uint32_t* d = Row(dy + row) + dx;
        const uint32_t* s = src.Row(sy + row) + sx;
        switch (mode) {
        case Mode::Blend:
            kernels.blend(d, s, w);
            break;
        case Mode::BlendOpacity:
            kernels.blendOpacity(d, s, w, argument);
            break;
        case Mode::Tint:
            kernels.tint(d, s, w, argument);
            break;
        case Mode::Add:
            kernels.add(d, s, w, argument);
            break;
        case Mode::AddTinted:
            kernels.addTinted(d, s, w, argument);
            break;
        case Mode::Subtract:
            kernels.subtract(d, s, w, argument);
            break;
        case Mode::SubtractTinted:
            kernels.subtractTinted(d, s, w, argument);
            break;
        }
    }
    return true;
}

bool PixelBuffer::Blend(int dx, int dy, const PixelBuffer& src, int sx, int sy, int w, int h) {
    return Blit(Mode::Blend, dx, dy, src, sx, sy, w, h, 0);
}

bool PixelBuffer::BlendWithOpacity(int dx, int dy, const PixelBuffer& src, int sx, int sy, int w, int h,
                                   int opacity) {
    // An opacity of 0 or less draws nothing and reports false.
    if (opacity <= 0)
        return false;
    // 255 or more goes to the plain Blend mode, so no opacity above 255 reaches a kernel.
    if (opacity >= 255)
        return Blit(Mode::Blend, dx, dy, src, sx, sy, w, h, 0);
    return Blit(Mode::BlendOpacity, dx, dy, src, sx, sy, w, h, static_cast<uint32_t>(opacity));
}

bool PixelBuffer::Tint(int dx, int dy, const PixelBuffer& src, int sx, int sy, int w, int h,
                       uint32_t colour) {
    // A colour whose alpha is 0 returns false without touching any pixel.
    if ((colour >> 24) == 0)
        return false;
    return Blit(Mode::Tint, dx, dy, src, sx, sy, w, h, colour);
}

bool PixelBuffer::Add(int dx, int dy, const PixelBuffer& src, int sx, int sy, int w, int h, int opacity) {
    if (opacity <= 0)
        return false;
    // Opacity is capped, for example 300 becomes 255.
    return Blit(Mode::Add, dx, dy, src, sx, sy, w, h, static_cast<uint32_t>(std::min(opacity, 255)));
}

bool PixelBuffer::AddTinted(int dx, int dy, const PixelBuffer& src, int sx, int sy, int w, int h,
                            uint32_t colour) {
    if ((colour >> 24) == 0)
        return false;
    return Blit(Mode::AddTinted, dx, dy, src, sx, sy, w, h, colour);
}

bool PixelBuffer::Subtract(int dx, int dy, const PixelBuffer& src, int sx, int sy, int w, int h,
                           int opacity) {
    if (opacity <= 0)
        return false;
    return Blit(Mode::Subtract, dx, dy, src, sx, sy, w, h, static_cast<uint32_t>(std::min(opacity, 255)));
}

bool PixelBuffer::SubtractTinted(int dx, int dy, const PixelBuffer& src, int sx, int sy, int w, int h,
                                 uint32_t colour) {
    if ((colour >> 24) == 0)
        return false;
    return Blit(Mode::SubtractTinted, dx, dy, src, sx, sy, w, h, colour);
}

bool PixelBuffer::Tile(PixelRect dest, const PixelBuffer& src, int opacity, int tx, int ty, int tw, int th,
                       const PixelRect* clip) {
    if (clip != nullptr) {
        // Intersects dest with clip in 64 bits; dest (0,0,100,50) with clip (80,10,50,50) becomes
        // (80,10,20,40).
        long long left = std::max<long long>(dest.x, clip->x);
        long long top = std::max<long long>(dest.y, clip->y);
        long long right = std::min<long long>(static_cast<long long>(dest.x) + dest.width,
                                              static_cast<long long>(clip->x) + clip->width);
        long long bottom = std::min<long long>(static_cast<long long>(dest.y) + dest.height,
                                               static_cast<long long>(clip->y) + clip->height);
        if (right <= left || bottom <= top)
            return false;
        dest = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                static_cast<int>(bottom - top)};
    }
    // A tile without size would never advance.
    if (dest.width <= 0 || dest.height <= 0 || tw <= 0 || th <= 0)
        return false;
    // A step is the tile size unless the area is smaller; an area 20 wide with 32-wide tiles steps
    // by 20.
    int stepX = dest.width >= tw ? tw : dest.width;
    int stepY = dest.height >= th ? th : dest.height;
    // Only the tiles that meet this buffer are visited: an area far larger than the buffer (or one of
    // 1 x 1 tiles over the whole int range) would otherwise take for ever. The tiles keep their
    // places on the grid that starts at the area's corner.
    auto visible = [](int start, int length, int step, int limit, int& first, int& end) {
        // Example: start -25, length 100, step 10, limit 50 gives 10 tiles, 2 skipped and 8
        // reaching, so columns 2 to 7 are visited; column 2 starts at -5 and is cut by ClipBlit.
        long long tiles = (static_cast<long long>(length) + step - 1) / step;
        long long skipped = start < 0 ? -static_cast<long long>(start) / step : 0;
        long long reaching = limit > start ? (static_cast<long long>(limit) - start + step - 1) / step : 0;
        first = static_cast<int>(std::min(skipped, tiles));
        end = static_cast<int>(std::min(reaching, tiles));
    };
    int firstColumn = 0, columns = 0, firstRow = 0, rows = 0;
    visible(dest.x, dest.width, stepX, width_, firstColumn, columns);
    visible(dest.y, dest.height, stepY, height_, firstRow, rows);
    // Checked after the visible range, but before any pixel is touched.
    if (opacity <= 0)
        return false;
    if (pixels_ == nullptr || src.pixels_ == nullptr)
        return false;
    // Each tile is the blit Blend (or BlendWithOpacity) would make of it. The tiles of one row share
    // their vertical clipping, so the row is drawn line by line across all its tiles: the destination
    // is then walked in memory order instead of one narrow column after another.
    struct Segment {
        int dx, dy, sx, sy, w, h;
    };
    std::vector<Segment> segments;
    // The reservation is capped at 4096 so a huge column count does not allocate up front.
    segments.reserve(static_cast<size_t>(std::clamp(columns - firstColumn, 0, 4096)));
    const PixelKernels& kernels = ActivePixelKernels();
    bool drawn = false;
    long long right = static_cast<long long>(dest.x) + dest.width;
    long long bottom = static_cast<long long>(dest.y) + dest.height;
    for (int row = firstRow; row < rows; ++row) {
        long long top = dest.y + static_cast<long long>(row) * stepY;
        // The last row of tiles is cut to the area's bottom edge.
        int tileHeight = static_cast<int>(std::min<long long>(stepY, bottom - top));
        segments.clear();
        int lines = 0;
        for (int column = firstColumn; column < columns; ++column) {
            long long left = dest.x + static_cast<long long>(column) * stepX;
            Segment segment{static_cast<int>(left),
                            static_cast<int>(top),
                            tx,
                            ty,
                            static_cast<int>(std::min<long long>(stepX, right - left)),
                            tileHeight};
            // Each tile is clipped as a Blend of the source rectangle (tx, ty) would be; tiles
            // with nothing left are dropped.
            if (!ClipBlit(*this, src, segment.dx, segment.dy, segment.sx, segment.sy, segment.w, segment.h))
                continue;
            segments.push_back(segment);
            // lines is the tallest clipped segment of this row; shorter ones drop out below.
            lines = std::max(lines, segment.h);
        }
        drawn |= !segments.empty();
        // Line-major order: one destination line across every tile of the row before the next
        // line.
        for (int line = 0; line < lines; ++line)
            for (const Segment& segment : segments) {
                // This segment's clipped height has already been drawn.
                if (line >= segment.h)
                    continue;
                uint32_t* d = Row(segment.dy + line) + segment.dx;
                const uint32_t* s = src.Row(segment.sy + line) + segment.sx;
                if (opacity >= 255)
                    kernels.blend(d, s, segment.w);
                else
                    kernels.blendOpacity(d, s, segment.w, static_cast<uint32_t>(opacity));
            }
    }
    // True when at least one tile survived clipping, even if its pixels were left unchanged.
    return drawn;
}

} // namespace postern
