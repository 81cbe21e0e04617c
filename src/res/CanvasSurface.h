#pragma once
// The off-screen picture a canvas draws into: a PixelBuffer with the rectangle still to present, a
// clip, the show state, and the drawing commands recorded during a frame.
#include "platform/window/Window.h"
#include "res/DrawList.h"
#include "res/GlyphFont.h"
#include "res/PixelBuffer.h"

#include <cstdint>
#include <memory>

namespace postern {

struct SkinFrame;

// Show states of a surface.
enum SurfaceState : int32_t { SurfaceShown = 0, SurfacePresentedOnce = 1, SurfaceHidden = 2 };

// How a surface is handed to its window: 0 as the window needs it (premultiplied for a layered
// window), 1 as it is, 2 premultiplied whatever the window.
enum PresentMode : int32_t { PresentAuto = 0, PresentStraight = 1, PresentPremultiplied = 2 };

// The five lists: the order of execution, and one list per command kind that it points into.
enum class DrawKind : uint8_t { Fill = 0, Frame = 1, Text = 2 };
struct DrawOrderRecord {
    DrawKind kind;
    uint32_t index;
};
struct FillRecord {
    platform::Rect area;
    uint32_t colour;
    uint8_t blend; // 0 stores the colour, 1 blends it
};
struct FrameRecord {
    const PixelBuffer* image;
    PixelRect source;
    platform::Rect dest;
    platform::Rect clip; // empty: none
    bool stretch;
    uint32_t opacity;
};
struct TextRecord {
    GlyphFont* font;
    int32_t x, y;
    TextMode mode;
    uint32_t colour;
    platform::Rect clip;
    uint32_t offset, length; // into the text bytes
};
struct TextBytesRecord {
    char bytes[64];
};

class CanvasSurface {
public:
    // A surface of its own memory; nullptr for a zero size or without memory.
    static std::unique_ptr<CanvasSurface> Create(int width, int height);

    // Keeps the pixel memory when it is large enough already; everything becomes dirty.
    bool Resize(int width, int height);

    PixelBuffer& pixels() { return *pixels_; }
    const PixelBuffer& pixels() const { return *pixels_; }
    // The block the picture lives in; it only changes when the surface grows past it.
    const uint32_t* memoryBlock() const { return memory_->pixels(); }
    int width() const { return bounds.Width(); }
    int height() const { return bounds.Height(); }

    // A rectangle that must reach the window; nullptr: all of it. Parts outside the surface count for
    // nothing.
    void AddDirtyRect(const platform::Rect* rect);
    void SetClip(int x, int y, int width, int height);

    // Recording, between BeginFrame and EndFrame of the canvas. False when memory runs out.
    bool RecordFill(const platform::Rect& area, uint32_t colour, bool blend);
    bool RecordFrame(const FrameRecord& frame);
    bool RecordText(const TextRecord& text, const char* bytes, size_t length);
    void ResetLists();
    // Runs the recorded commands, limited, when limitToDirty, to the dirty rectangle.
    void ExecuteLists(bool limitToDirty);
    size_t RecordedCount() const { return order_.size(); }

    platform::Rect bounds;
    platform::Rect dirty;
    platform::Rect clip; // empty: no clipping
    int32_t state = SurfaceShown;
    int32_t presentMode = PresentAuto;
    // The opacity image frames are drawn with (0 counts as 255).
    int32_t frameOpacity = 0;

private:
    CanvasSurface() = default;
    void ExecuteFill(const FillRecord& fill, const platform::Rect& limit);
    void ExecuteFrame(const FrameRecord& frame, const platform::Rect& limit);
    void ExecuteText(const TextRecord& text, const platform::Rect& limit);
    bool RecordOrder(DrawKind kind, size_t index);

    std::unique_ptr<PixelBuffer> memory_;
    std::unique_ptr<PixelBuffer> pixels_; // a view of memory_ at the surface's size
    DrawList<DrawOrderRecord> order_;
    DrawList<FillRecord> fills_;
    DrawList<FrameRecord> frames_;
    DrawList<TextRecord> texts_;
    DrawList<TextBytesRecord> textBytes_;
};

} // namespace postern
