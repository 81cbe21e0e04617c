#pragma once
// Drawing contexts: the drawing state (origin, clip, colours, background mode, selected font, brush
// and pen) over a picture of 32-bit pixels, with the operations the skinned windows paint with. An
// off-screen context draws into a PixelBuffer; a window context (WindowDrawingContext) draws into a
// copy of a window's client surface and hands it to the window when it closes.
//
// Pixels are 0xAARRGGBB with premultiplied alpha, like the skin images they are blended from.
// Fills, outlines, lines and copies store opaque pixels; text blends its coverage over what is there
// and keeps the destination's alpha. Coordinates are logical: the viewport origin is added to them.
// One thread at a time (the user-interface thread), like the fonts it selects.
#include "native/GdiObjects.h"
#include "platform/window/Window.h"
#include "res/PixelBuffer.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace postern::native {

using platform::Point;
using platform::Rect;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// DrawText formats.
constexpr unsigned DT_LEFT = 0x0000;
constexpr unsigned DT_CENTER = 0x0001;
constexpr unsigned DT_RIGHT = 0x0002;
constexpr unsigned DT_VCENTER = 0x0004;
constexpr unsigned DT_BOTTOM = 0x0008;
constexpr unsigned DT_SINGLELINE = 0x0020;
constexpr unsigned DT_NOCLIP = 0x0100;
constexpr unsigned DT_CALCRECT = 0x0400;
constexpr unsigned DT_NOPREFIX = 0x0800;
constexpr unsigned DT_END_ELLIPSIS = 0x8000;

// Clip results.
constexpr int ERROR_REGION = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;

class DrawingContext {
public:
    // Draws into a buffer the caller keeps alive for the context's lifetime.
    explicit DrawingContext(PixelBuffer& target);
    // A context with a buffer of its own, cleared to transparent black (a memory context with its
    // bitmap); null for an impossible size.
    static std::unique_ptr<DrawingContext> CreateOffscreen(int width, int height);
    virtual ~DrawingContext();
    DrawingContext(const DrawingContext&) = delete;
    DrawingContext& operator=(const DrawingContext&) = delete;

    PixelBuffer& target() { return *target_; }
    const PixelBuffer& target() const { return *target_; }

    // ---- state --------------------------------------------------------------------------------
    ColourRef SetTextColor(ColourRef colour);
    ColourRef GetTextColor() const { return state_.textColour; }
    ColourRef SetBkColor(ColourRef colour);
    ColourRef GetBkColor() const { return state_.bkColour; }
    int SetBkMode(int mode); // 0 (failure) for anything but TRANSPARENT and OPAQUE
    int GetBkMode() const { return state_.bkMode; }
    // The previous selection; an unknown handle selects nothing and gives None.
    FontHandle SelectFont(FontHandle font);
    FontHandle GetCurrentFont() const { return state_.font; }
    BrushHandle SelectBrush(BrushHandle brush);
    // A one-pixel solid pen; returns the previous colour.
    ColourRef SetPenColor(ColourRef colour);

    bool SetViewportOrg(int x, int y, Point* previous = nullptr);
    bool OffsetViewportOrg(int dx, int dy, Point* previous = nullptr);
    Point GetViewportOrg() const { return state_.origin; }

    // Narrows the clip to a rectangle in logical coordinates.
    int IntersectClipRect(int left, int top, int right, int bottom);
    // Replaces the clip by a rectangle in device coordinates; null clips to the whole picture.
    int SelectClipRect(const Rect* deviceRect);
    // The clip in logical coordinates.
    Rect GetClipBox() const;
    // Whether any part of a logical rectangle lies inside the clip.
    bool RectVisible(const Rect& rect) const;
    // A level number for RestoreDC (from 1), 0 on failure.
    int SaveDC();
    // A level from SaveDC, or a negative number counting back from the last save.
    bool RestoreDC(int level);

    // ---- shapes -------------------------------------------------------------------------------
    // The rectangle (right and bottom exclusive) filled with a brush; the hollow brush draws nothing.
    bool FillRect(const Rect& rect, BrushHandle brush);
    bool FillSolidRect(const Rect& rect, ColourRef colour);
    // Outlined with the pen, filled with the selected brush.
    bool Rectangle(int left, int top, int right, int bottom);
    bool RoundRect(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
    bool MoveTo(int x, int y, Point* previous = nullptr);
    // A line from the current position up to, not including, (x, y), which becomes the current position.
    bool LineTo(int x, int y);

    // ---- text ---------------------------------------------------------------------------------
    // The line's top-left at (x, y).
    bool TextOut(int x, int y, std::string_view text);
    // Formats the text in the rectangle; returns the height of the text, or with DT_VCENTER or
    // DT_BOTTOM the offset from rect.top to the text's bottom; 0 on failure. DT_CALCRECT only
    // measures, widening or narrowing the rectangle's right and bottom to the text.
    int DrawText(std::string_view text, Rect* rect, unsigned format);
    // Tabs move to the stops (pixels from tabOrigin); without stops every 8 average character
    // widths, with one stop every that many pixels. Returns the extent, width low and height high.
    long TabbedTextOut(int x, int y, std::string_view text, const std::vector<int>& tabStops, int tabOrigin);
    bool GetTextExtent(std::string_view text, TextSize* size) const;
    // The selected font's metrics; false when no font can be had.
    bool GetTextMetrics(platform::TextMetrics* metrics) const;

    // ---- pictures -----------------------------------------------------------------------------
    // Copies pixels as they are (source rectangle in the source's logical coordinates).
    bool BitBlt(int x, int y, int width, int height, const DrawingContext& source, int sourceX, int sourceY);
    bool StretchBlt(int x, int y, int width, int height, const DrawingContext& source, int sourceX,
                    int sourceY, int sourceWidth, int sourceHeight);
    // Premultiplied source-over with a constant alpha (0..255) applied to every source pixel, the source
    // rectangle stretched to the destination by nearest pixel.
    bool AlphaBlend(int x, int y, int width, int height, const DrawingContext& source, int sourceX,
                    int sourceY, int sourceWidth, int sourceHeight, uint8_t constantAlpha);

protected:
    DrawingContext(std::unique_ptr<PixelBuffer> owned);

private:
    struct State {
        Point origin;
        Rect clip; // device coordinates, always inside the picture
        ColourRef textColour = 0;
        ColourRef bkColour = Rgb(255, 255, 255);
        int bkMode = OPAQUE;
        FontHandle font = FontHandle::None;
        std::shared_ptr<GlyphFont> glyphFont; // kept so a deleted font still draws until replaced
        BrushHandle brush = BrushHandle::None;
        ColourRef penColour = 0;
        Point position;
    };
    enum class TransferMode { Copy, Blend };

    GlyphFont* Font() const;
    Rect ToDevice(const Rect& logical) const;
    bool FillDevice(const Rect& device, uint32_t pixel);
    void PlotDevice(int x, int y, uint32_t pixel);
    bool Transfer(TransferMode mode, int x, int y, int width, int height, const DrawingContext& source,
                  int sourceX, int sourceY, int sourceWidth, int sourceHeight, uint8_t constantAlpha);
    // width: the line's measured width, or -1 when not measured yet.
    bool DrawLine(int x, int y, std::string_view line, const Rect* clip, int width);

    std::unique_ptr<PixelBuffer> owned_;
    PixelBuffer* target_;
    State state_;
    std::vector<State> saved_;
};

// A context over a window's client surface, from BeginPaint or GetDC. It starts from what the window
// shows and, when it closes (Present or destruction), gives the window the picture in one copy —
// unless LockWindowUpdate holds the window or one of its ancestors.
class WindowDrawingContext final : public DrawingContext {
public:
    // Null when the context names no window.
    static std::unique_ptr<WindowDrawingContext> Open(platform::DeviceContext dc);
    ~WindowDrawingContext() override;
    platform::WindowHandle window() const { return window_; }
    // Copies the picture to the window now; the context stays usable.
    bool Present();

private:
    WindowDrawingContext(platform::WindowHandle window, std::unique_ptr<PixelBuffer> pixels);
    platform::WindowHandle window_;
};

// Contexts travel in window messages (the colour requests) as the pointer, in a pointer-sized word.
inline platform::WParam DcToParam(DrawingContext* dc) {
    return reinterpret_cast<platform::WParam>(dc);
}
inline DrawingContext* DcFromParam(platform::WParam param) {
    return reinterpret_cast<DrawingContext*>(param);
}

} // namespace postern::native
