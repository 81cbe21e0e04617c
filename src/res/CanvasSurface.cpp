/*
 * Keeps the surface's pixels and the drawing commands recorded for one frame. The pixels are a
 * view, at the surface's own size, into a block that is only replaced when a larger size no longer
 * fits. Each Record call adds an entry to the list for its kind and then an entry to order_ that
 * points at it. ExecuteLists replays order_ in sequence, cuts each command to the bounds (and to
 * the dirty rectangle when asked), and always empties every list afterwards.
 */
#include "res/CanvasSurface.h"

#include "res/PixelKernels.h"
#include "res/RectConversion.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace postern {

// The constructor is private, so this is the only way to get a surface; the first Resize allocates
// its memory block.
std::unique_ptr<CanvasSurface> CanvasSurface::Create(int width, int height) {
    if (width <= 0 || height <= 0)
        return nullptr;
    std::unique_ptr<CanvasSurface> surface(new CanvasSurface());
    if (!surface->Resize(width, height))
        return nullptr;
    return surface;
}

bool CanvasSurface::Resize(int width, int height) {
    if (width <= 0 || height <= 0)
        return false;
    // A resize to the current size returns here and leaves dirty as it was; any other size marks
    // the whole surface dirty below.
    if (pixels_ && width == bounds.Width() && height == bounds.Height())
        return true;
    // A smaller size reuses the existing block without allocating. A new block is made only when
    // stride times height exceeds what the block holds.
    bool fits = memory_ && memory_->ValueCount() >= static_cast<size_t>(PixelBuffer::StrideFor(width)) *
                                                        static_cast<size_t>(height);
    if (!fits) {
        std::unique_ptr<PixelBuffer> grown = PixelBuffer::Create(width, height, 0);
        if (!grown)
            return false;
        memory_ = std::move(grown);
    }
    // The picture is a view of the (possibly larger) block with the stride of its own width, as a
    // bitmap of that size would have.
    pixels_ = PixelBuffer::Wrap(width, height, memory_->pixels(), PixelBuffer::StrideFor(width));
    if (!pixels_)
        return false;
    // Resized contents have to be presented again, so the whole surface becomes dirty.
    bounds = dirty = platform::Rect{0, 0, width, height};
    return true;
}

void CanvasSurface::AddDirtyRect(const platform::Rect* rect) {
    if (rect == nullptr) {
        dirty = bounds;
        return;
    }
    // Dirty only grows. For example, dirty {0,0,10,10} plus {5,5,20,20} gives {0,0,20,20}, and a
    // rectangle entirely outside bounds changes nothing.
    platform::Rect clipped = platform::IntersectRects(*rect, bounds);
    if (!clipped.IsEmpty())
        dirty = platform::UnionRects(dirty, clipped);
}

void CanvasSurface::SetClip(int x, int y, int width, int height) {
    // Takes a size and stores edges: (10,20,30,40) becomes {10,20,40,60}. A zero width or height
    // gives an empty rectangle, which means no clipping.
    clip = width == 0 || height == 0 ? platform::Rect{} : platform::Rect{x, y, x + width, y + height};
}

// The kind's record is already committed when this runs, so index is size()-1. Only order_ drives
// execution, so a record whose order entry failed is never drawn.
bool CanvasSurface::RecordOrder(DrawKind kind, size_t index) {
    DrawOrderRecord* order = order_.Reserve();
    if (order == nullptr)
        return false;
    order->kind = kind;
    order->index = static_cast<uint32_t>(index);
    order_.Commit();
    return true;
}

bool CanvasSurface::RecordFill(const platform::Rect& area, uint32_t colour, bool blend) {
    FillRecord* fill = fills_.Reserve();
    if (fill == nullptr)
        return false;
    fill->area = area;
    fill->colour = colour;
    fill->blend = blend ? 1 : 0;
    fills_.Commit();
    return RecordOrder(DrawKind::Fill, fills_.size() - 1);
}

bool CanvasSurface::RecordFrame(const FrameRecord& frame) {
    FrameRecord* record = frames_.Reserve();
    if (record == nullptr)
        return false;
    *record = frame;
    frames_.Commit();
    return RecordOrder(DrawKind::Frame, frames_.size() - 1);
}

bool CanvasSurface::RecordText(const TextRecord& text, const char* bytes, size_t length) {
    size_t first = textBytes_.size();
    // The text takes whole 64-byte records, rounded up: 130 bytes need 3 records (192 bytes). Each
    // text therefore begins on a record boundary, and an empty text reserves nothing.
    size_t records = (length + sizeof(TextBytesRecord) - 1) / sizeof(TextBytesRecord);
    for (size_t i = 0; i < records; ++i)
        if (textBytes_.Reserve() == nullptr)
            return false;
    textBytes_.Commit();
    if (length != 0)
        std::memcpy(textBytes_.data() + first, bytes, length);
    TextRecord* record = texts_.Reserve();
    if (record == nullptr)
        return false;
    *record = text;
    // The offset is in bytes from the start of the text bytes, which is how ExecuteText reads it
    // back.
    record->offset = static_cast<uint32_t>(first * sizeof(TextBytesRecord));
    record->length = static_cast<uint32_t>(length);
    texts_.Commit();
    return RecordOrder(DrawKind::Text, texts_.size() - 1);
}

void CanvasSurface::ResetLists() {
    order_.Reset();
    fills_.Reset();
    frames_.Reset();
    texts_.Reset();
    textBytes_.Reset();
}

void CanvasSurface::ExecuteLists(bool limitToDirty) {
    // Clips were applied to each command as it was recorded: the clip may change during a frame.
    platform::Rect limit = bounds;
    // With limitToDirty false, commands are cut only to the surface bounds.
    if (limitToDirty)
        limit = platform::IntersectRects(limit, dirty);
    // A frame in which nothing changed draws nothing: what is outside the dirty rectangle is on the
    // surface already.
    if (!limit.IsEmpty()) {
        for (const DrawOrderRecord& order : order_) {
            switch (order.kind) {
            case DrawKind::Fill:
                ExecuteFill(fills_[order.index], limit);
                break;
            case DrawKind::Frame:
                ExecuteFrame(frames_[order.index], limit);
                break;
            case DrawKind::Text:
                ExecuteText(texts_[order.index], limit);
                break;
            }
        }
    }
    // The lists are cleared even when nothing was drawn, so each frame starts recording from
    // empty.
    ResetLists();
}

void CanvasSurface::ExecuteFill(const FillRecord& fill, const platform::Rect& limit) {
    platform::Rect area = platform::IntersectRects(fill.area, limit);
    if (area.IsEmpty())
        return;
    if (!fill.blend) {
        // An unblended fill overwrites the pixels with the colour; a blended fill mixes it into
        // each pixel in turn.
        pixels_->FillRect(ToPixelRect(area), fill.colour);
        return;
    }
    for (int y = area.top; y < area.bottom; ++y) {
        uint32_t* row = pixels_->Row(y);
        for (int x = area.left; x < area.right; ++x)
            BlendPixel(row[x], fill.colour);
    }
}

void CanvasSurface::ExecuteFrame(const FrameRecord& frame, const platform::Rect& limit) {
    platform::Rect area = platform::IntersectRects(frame.dest, limit);
    if (!frame.clip.IsEmpty())
        area = platform::IntersectRects(area, frame.clip);
    const PixelBuffer& image = *frame.image;
    // The source rectangle must lie inside the image: a frame naming more than its picture has draws
    // what there is.
    int sx = frame.source.x, sy = frame.source.y, sw = frame.source.width, sh = frame.source.height;
    if (area.IsEmpty() || sw <= 0 || sh <= 0 || sx < 0 || sy < 0 || sx + sw > image.width() ||
        sy + sh > image.height())
        return;
    // Uses the surface's frameOpacity at execution time; 0 and anything at or above 255 draw fully
    // opaque.
    uint32_t opacity = frameOpacity <= 0 || frameOpacity >= 255 ? 255u : static_cast<uint32_t>(frameOpacity);
    if (!frame.stretch) {
        int dx = area.left, dy = area.top;
        // The source start moves by the amount the destination was cut on the left or top. With
        // dest.left 10, area.left 15 and sx 4, srcX is 9.
        int srcX = sx + (dx - frame.dest.left), srcY = sy + (dy - frame.dest.top);
        int w = std::min(area.Width(), sx + sw - srcX), h = std::min(area.Height(), sy + sh - srcY);
        if (w <= 0 || h <= 0)
            return;
        if (opacity == 255)
            pixels_->Blend(dx, dy, image, srcX, srcY, w, h);
        else
            pixels_->BlendWithOpacity(dx, dy, image, srcX, srcY, w, h, static_cast<int>(opacity));
        return;
    }
    // Stretching samples the nearest source pixel into a row, then blends the row.
    int dw = frame.dest.Width(), dh = frame.dest.Height();
    if (dw <= 0 || dh <= 0)
        return;
    // One reusable row per thread, so stretching allocates only when a row is wider than any
    // before it.
    thread_local std::vector<uint32_t> row;
    row.resize(static_cast<size_t>(area.Width()));
    const PixelKernels& kernels = ActivePixelKernels();
    for (int y = area.top; y < area.bottom; ++y) {
        // Nearest-neighbour mapping in 64-bit so the product cannot overflow. With sh 10, dh 20
        // and a row 7 below dest.top, this takes source row sy+3.
        int srcY = sy + static_cast<int>(static_cast<int64_t>(y - frame.dest.top) * sh / dh);
        const uint32_t* source = image.Row(srcY);
        for (int x = area.left; x < area.right; ++x)
            row[static_cast<size_t>(x - area.left)] =
                source[sx + static_cast<int>(static_cast<int64_t>(x - frame.dest.left) * sw / dw)];
        uint32_t* dest = pixels_->Row(y) + area.left;
        if (opacity == 255)
            kernels.blend(dest, row.data(), area.Width());
        else
            kernels.blendOpacity(dest, row.data(), area.Width(), opacity);
    }
}

void CanvasSurface::ExecuteText(const TextRecord& text, const platform::Rect& limit) {
    platform::Rect area = text.clip.IsEmpty() ? limit : platform::IntersectRects(limit, text.clip);
    if (area.IsEmpty() || text.font == nullptr)
        return;
    const char* bytes = reinterpret_cast<const char*>(textBytes_.begin()) + text.offset;
    uint32_t colour = text.font->textColour();
    // The font may be shared, so its own colour is saved here and restored after drawing this
    // text.
    text.font->SetTextColour(text.colour);
    text.font->DrawText(*pixels_, text.x, text.y, std::string_view(bytes, text.length), ToPixelRect(area),
                        text.mode);
    text.font->SetTextColour(colour);
}

} // namespace postern
