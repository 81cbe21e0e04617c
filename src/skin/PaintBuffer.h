#pragma once
// An off-screen drawing target for one paint. Window-area form: drawn in the target's coordinates and
// copied to the target in one transfer when it is destroyed. Layered form: a transparent picture of
// the whole window, pushed as the layered window's per-pixel-alpha surface when it is destroyed.
// Plain drawing (text, rectangles, lines) goes to dc().
#include "skin/ImageSlice.h"

#include "native/DrawingContext.h"
#include "platform/window/Window.h"

#include <memory>

namespace postern::skin {

struct Margins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class PaintBuffer {
public:
    // Window-area form over a rectangle of the target (in the target's logical coordinates).
    PaintBuffer(native::DrawingContext& target, const platform::Rect& rect);
    // Layered form for a WS_EX_LAYERED window: the picture covers its client area.
    explicit PaintBuffer(platform::WindowHandle layeredWindow);
    ~PaintBuffer();
    PaintBuffer(const PaintBuffer&) = delete;
    PaintBuffer& operator=(const PaintBuffer&) = delete;

    // False when no picture could be made (an empty rectangle); drawing then does nothing.
    bool IsActive() const { return dc_ != nullptr; }
    native::DrawingContext& dc() { return *dc_; }
    const platform::Rect& rect() const { return rect_; }
    void SetConstantAlpha(uint8_t alpha) { constantAlpha_ = alpha; }

    // The slice at its own size; nothing for a null or empty slice.
    void DrawSlice(const ImageSlice* slice, int x, int y, uint8_t alpha = 255);
    void DrawSliceStretched(const ImageSlice* slice, const platform::Rect& dest, uint8_t alpha = 255);
    // The source cut into nine parts by the margins and drawn as a stretchable frame; false for a
    // null or empty source.
    bool DrawNineGridFromSlice(const ImageSlice* source, const platform::Rect& dest, const Margins& margins);

    // Sends the picture on now (the destructor otherwise does).
    void Flush();

private:
    native::DrawingContext* target_ = nullptr;
    platform::WindowHandle layeredWindow_ = platform::WindowHandle::None;
    platform::Rect rect_;
    std::unique_ptr<native::DrawingContext> dc_;
    uint8_t constantAlpha_ = 255;
    bool flushed_ = false;
};

} // namespace postern::skin
