/*
 * Implements both forms of PaintBuffer over an off-screen DrawingContext. Window-area form copies
 * the picture back to its target with BitBlt. Layered form hands the pixels to
 * UpdateLayeredWindow. The slice calls all end in one AlphaBlend from the slice's surface.
 * DrawNineGridFromSlice cuts a source slice into nine temporary slices and lets NineGrid lay them
 * out.
 */
#include "skin/PaintBuffer.h"

#include "skin/NineGrid.h"

namespace postern::skin {

using platform::Rect;

PaintBuffer::PaintBuffer(native::DrawingContext& target, const Rect& rect) : target_(&target), rect_(rect) {
    // An empty rectangle leaves dc_ null, so IsActive is false and every draw and Flush does
    // nothing.
    if (rect.IsEmpty())
        return;
    // Example: rect {10,20,110,60} makes a 100x40 picture. After the viewport shift, drawing at
    // (10,20) lands on its first pixel.
    dc_ = native::DrawingContext::CreateOffscreen(rect.Width(), rect.Height());
    // Drawing uses the target's coordinates: the rectangle's top-left is the picture's first pixel.
    if (dc_)
        dc_->SetViewportOrg(-rect.left, -rect.top);
}

PaintBuffer::PaintBuffer(platform::WindowHandle layeredWindow) : layeredWindow_(layeredWindow) {
    Rect client;
    // The client rectangle starts at (0,0), so the layered picture needs no viewport shift.
    if (!platform::GetClientRect(layeredWindow, &client) || client.IsEmpty())
        return;
    rect_ = client;
    dc_ = native::DrawingContext::CreateOffscreen(client.Width(), client.Height());
}

PaintBuffer::~PaintBuffer() {
    Flush();
}

void PaintBuffer::Flush() {
    // flushed_ makes the destructor's Flush do nothing after an explicit one. It is set before the
    // window rectangle is read, so a failed read is not tried again.
    if (!dc_ || flushed_)
        return;
    flushed_ = true;
    if (layeredWindow_ != platform::WindowHandle::None) {
        Rect window;
        if (!platform::GetWindowRect(layeredWindow_, &window))
            return;
        const PixelBuffer& pixels = dc_->target();
        // The window's screen position is passed with the picture's size, so the pushed surface
        // takes the whole window. constantAlpha_ is applied on top of the per-pixel alpha.
        platform::PixelView view{pixels.pixels(), pixels.width(), pixels.height(), pixels.stride()};
        platform::Point position{window.left, window.top};
        platform::Size size{pixels.width(), pixels.height()};
        platform::UpdateLayeredWindow(layeredWindow_, &position, &size, &view, {0, 0}, constantAlpha_);
        return;
    }
    // The source is addressed in the same logical coordinates as the target because the viewport
    // shift maps rect_'s top-left to the picture's first pixel.
    target_->BitBlt(rect_.left, rect_.top, rect_.Width(), rect_.Height(), *dc_, rect_.left, rect_.top);
}

void PaintBuffer::DrawSlice(const ImageSlice* slice, int x, int y, uint8_t alpha) {
    if (slice == nullptr)
        return;
    // The destination has the slice's own size, so the blend copies it one to one.
    DrawSliceStretched(slice, {x, y, x + slice->width(), y + slice->height()}, alpha);
}

void PaintBuffer::DrawSliceStretched(const ImageSlice* slice, const Rect& dest, uint8_t alpha) {
    if (!dc_ || slice == nullptr || !slice->IsDrawable() || dest.IsEmpty())
        return;
    // The slice's rectangle on its surface is scaled to the destination; alpha is the constant
    // opacity of the blend.
    dc_->AlphaBlend(dest.left, dest.top, dest.Width(), dest.Height(), slice->surface()->dc(), slice->x(),
                    slice->y(), slice->width(), slice->height(), alpha);
}

bool PaintBuffer::DrawNineGridFromSlice(const ImageSlice* source, const Rect& dest, const Margins& m) {
    if (source == nullptr || !source->IsDrawable())
        return false;
    DibSurface* s = source->surface();
    // Example: a 40x30 source with all margins 8 gives 8x8 corners, a top and bottom of 24x8,
    // sides of 8x14 and a centre of 24x14 at offset (8,8).
    const int x = source->x(), y = source->y(), w = source->width(), h = source->height();
    // Parts whose size comes out at zero or below (margins wider than the source) stay empty.
    ImageSlice parts[NineGrid::PartCount];
    parts[NineGrid::TopLeft].Assign(s, x, y, m.left, m.top);
    parts[NineGrid::Top].Assign(s, x + m.left, y, w - m.right - m.left, m.top);
    parts[NineGrid::TopRight].Assign(s, x + w - m.right, y, m.right, m.top);
    parts[NineGrid::Left].Assign(s, x, y + m.top, m.left, h - m.top - m.bottom);
    parts[NineGrid::Centre].Assign(s, x + m.left, y + m.top, w - m.right - m.left, h - m.top - m.bottom);
    parts[NineGrid::Right].Assign(s, x + w - m.right, y + m.top, m.right, h - m.top - m.bottom);
    parts[NineGrid::BottomLeft].Assign(s, x, y + h - m.bottom, m.left, m.bottom);
    parts[NineGrid::Bottom].Assign(s, x + m.left, y + h - m.bottom, w - m.right - m.left, m.bottom);
    parts[NineGrid::BottomRight].Assign(s, x + w - m.right, y + h - m.bottom, m.right, m.bottom);
    // The nine slices live in this frame only. The grid holds pointers to them and draws before
    // the method returns. Its default mode is Full, so the centre is drawn too.
    NineGrid grid;
    for (int part = 0; part < NineGrid::PartCount; ++part)
        grid.Set(static_cast<NineGrid::Part>(part), &parts[part]);
    grid.Draw(*this, dest);
    return true;
}

} // namespace postern::skin
