#pragma once
// The drawing target of one toolkit host window. Widgets draw into an off-screen surface during a
// frame (the commands are recorded, then run at the end of the frame inside the rectangle that
// changed); the end of the frame sends only that rectangle to the window.
//
// For the user-interface thread only.
#include "platform/window/Window.h"
#include "res/CanvasSurface.h"
#include "res/GlyphFont.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace postern {

class Canvas {
public:
    static constexpr int DefaultFontHeight = 12;
    static constexpr size_t TextBufferSize = 10240;

    Canvas() = default;
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // False for no window, a zero size, or a second Init; what was acquired is given back then.
    bool Init(platform::WindowHandle window, int width, int height);
    bool Release();
    bool ResizeSurface(int width, int height);

    // nullptr: the default surface. A frame already open is refused with a warning.
    bool BeginFrame(CanvasSurface* target = nullptr);
    void EndFrame(bool present);
    bool PresentTo(platform::DeviceContext dc, const platform::Rect* dest = nullptr,
                   const platform::Rect* src = nullptr);
    // On the current target; nullptr marks all of it.
    void AddDirtyRect(const platform::Rect* rect);
    void GetDirtyRect(platform::Rect* out) const;
    void SetClip(int x, int y, int width, int height);
    // Fills out with the current target's bounds and returns its clip.
    platform::Rect GetBounds(platform::Rect* out) const;
    bool SetShown(bool shown);
    // The window gained or lost the keyboard focus: the next present sends the whole window.
    void FocusChanged();
    int SurfaceWidth() const;
    int SurfaceHeight() const;
    int SetPresentMode(int mode);
    int GetPresentMode() const;
    // The opacity image frames are drawn with (0 or 255: opaque); returns the previous one.
    int SetFrameOpacity(int opacity);

    // Drawing into the current target.
    void Clear(uint32_t colour);
    void FillRect(const platform::Rect& rect, uint32_t colour);
    // A frame of a skin image at (x, y): its own size when width and height are 0, else stretched.
    // clip (optional) limits it further.
    bool DrawFrame(const platform::Rect* clip, int x, int y, int width, int height, int flag,
                   const SkinFrame* frame);
    // printf-style text with font (nullptr: the default font); addDirty reports its box as changed.
    // Returns whether the text was recorded.
    bool DrawFormattedText(GlyphFont* font, int x, int y, bool addDirty, TextMode mode, const char* format,
                           ...) __attribute__((format(printf, 7, 8)));

    // Saves the default surface; path nullptr picks the next free numbered name (see Screenshot.h).
    bool Screenshot(const char* path, int format);

    platform::WindowHandle window() const { return window_; }
    bool frameOpen() const { return frameOpen_; }
    CanvasSurface* defaultSurface() { return defaultSurface_.get(); }
    CanvasSurface* currentTarget() { return target_; }
    // The default face at the default height, made on first use; nullptr when no face can be opened.
    GlyphFont* defaultFont();
    // Bytes sent to the window since the canvas was made.
    uint64_t presentedBytes() const { return presentedBytes_; }
    // Nested BeginFrame calls refused so far.
    int nestedFrameCount() const { return nestedFrames_; }

private:
    bool PresentSurface(CanvasSurface& surface);
    bool Premultiplies(const CanvasSurface& surface) const;

    platform::WindowHandle window_ = platform::WindowHandle::None;
    platform::DeviceContext dc_ = platform::DeviceContext::None;
    std::unique_ptr<GlyphFont> font_;
    bool frameOpen_ = false;
    std::unique_ptr<CanvasSurface> defaultSurface_;
    CanvasSurface* target_ = nullptr;
    uint64_t presentedBytes_ = 0;
    int nestedFrames_ = 0;
};

} // namespace postern
