/*
 * Draws into a window through an off-screen CanvasSurface. Init takes the window's device context
 * and creates the default surface. BeginFrame picks a target surface, the default one unless
 * another is given, and resets its clip and lists; the drawing calls then record fills, frames and
 * text into that target. EndFrame executes the lists and, for the default surface only, sends its
 * dirty area to the window. Outside frames, target_ points at the default surface, and that
 * surface is where the setters and drawing calls act. Frames do not nest: a second BeginFrame is
 * refused until EndFrame. Release undoes Init and also runs from the destructor.
 */
#include "res/Canvas.h"

#include "res/Presentation.h"
#include "res/Screenshot.h"
#include "res/SkinImage.h"
#include "support/Logger.h"

#include <cstdarg>
#include <cstdio>

namespace postern {

namespace {

constexpr const char* NestedFrameText = "Canvas: BeginFrame while a frame is open";

} // namespace

Canvas::~Canvas() {
    // Release does nothing when Init never stored a window.
    Release();
}

bool Canvas::Init(platform::WindowHandle window, int width, int height) {
    // A canvas that already owns a surface refuses a second Init.
    if (window == platform::WindowHandle::None || width <= 0 || height <= 0 || defaultSurface_)
        return false;
    // window_ is stored before GetDC because Release does nothing while window_ is None, and the
    // failure paths below rely on Release to undo what was done.
    window_ = window;
    dc_ = platform::GetDC(window);
    if (dc_ == platform::DeviceContext::None) {
        Release();
        return false;
    }
    SetPresentMode(PresentAuto);
    if (!ResizeSurface(width, height)) {
        Release();
        return false;
    }
    return true;
}

GlyphFont* Canvas::defaultFont() {
    // Made when first asked for: opening a face costs more than a first frame without text, and many
    // canvases (a window of pictures, a plug-in's) never draw with it.
    if (!font_ && window_ != platform::WindowHandle::None) {
        font_ = CreateGlyphFont(platform::DefaultFaceName, DefaultFontHeight);
        // After Release, window_ is None, so no font is made and null comes back;
        // DrawFormattedText then fails.
        if (font_)
            font_->FollowSystemEdges();
    }
    return font_.get();
}

bool Canvas::Release() {
    // Returns true whether or not there was anything to release.
    if (window_ == platform::WindowHandle::None)
        return true;
    // target_ is cleared before the surface it may point at is destroyed, so it never points at a
    // freed surface.
    target_ = nullptr;
    defaultSurface_.reset();
    if (dc_ != platform::DeviceContext::None)
        platform::ReleaseDC(window_, dc_);
    dc_ = platform::DeviceContext::None;
    font_.reset();
    window_ = platform::WindowHandle::None;
    // Clearing frameOpen_ lets a frame begin after a new Init. nestedFrames_ is left as it was, so
    // the warning is still raised only once per canvas.
    frameOpen_ = false;
    return true;
}

bool Canvas::ResizeSurface(int width, int height) {
    if (width <= 0 || height <= 0)
        return false;
    // The first call creates the surface and points target_ at it. Later calls resize that same
    // object, so target_ stays valid.
    if (!defaultSurface_) {
        defaultSurface_ = CanvasSurface::Create(width, height);
        if (!defaultSurface_)
            return false;
        target_ = defaultSurface_.get();
        return true;
    }
    return defaultSurface_->Resize(width, height);
}

bool Canvas::BeginFrame(CanvasSurface* target) {
    if (frameOpen_) {
        // A warning box inside a frame handler that runs thirty times a second would be re-entered by
        // the next frame: the box is raised once per canvas, the line is written every time.
        LogMessage(nestedFrames_ == 0 ? Warning : Trace, "%s", NestedFrameText);
        ++nestedFrames_;
        // The open frame keeps its target; the refused call changes nothing else.
        return false;
    }
    CanvasSurface* chosen = target != nullptr ? target : defaultSurface_.get();
    if (chosen == nullptr)
        return false;
    frameOpen_ = true;
    target_ = chosen;
    // An empty clip means no clipping, as Clipped and DrawFrame treat it.
    target_->clip = platform::Rect{};
    target_->ResetLists();
    return true;
}

void Canvas::EndFrame(bool present) {
    if (target_ != nullptr) {
        // Lists run on any target, but only the default surface is presented. A surface given to
        // BeginFrame just has its lists executed.
        bool isDefault = target_ == defaultSurface_.get();
        target_->ExecuteLists(isDefault);
        if (present && isDefault)
            PresentSurface(*target_);
    }
    // Drawing calls between frames go to the default surface again.
    target_ = defaultSurface_.get();
    frameOpen_ = false;
}

bool Canvas::Premultiplies(const CanvasSurface& surface) const {
    // PresentAuto, and any other stored value, follows whether the window is layered.
    switch (surface.presentMode) {
    case PresentStraight:
        return false;
    case PresentPremultiplied:
        return true;
    default:
        return IsLayeredWindow(window_);
    }
}

bool Canvas::PresentSurface(CanvasSurface& surface) {
    bool sent = false;
    // Only the dirty rectangle is sent, to the same coordinates on the device context. At four
    // bytes a pixel, a 100 × 50 dirty area adds 20000 to presentedBytes_.
    if (!surface.dirty.IsEmpty()) {
        const platform::Rect& d = surface.dirty;
        sent = PresentBuffer(dc_, d.left, d.top, surface.pixels(), d.left, d.top, d.Width(), d.Height(),
                             Premultiplies(surface));
        if (sent)
            presentedBytes_ += static_cast<uint64_t>(d.Width()) * static_cast<uint64_t>(d.Height()) * 4;
        // The dirty area is cleared even when the send failed, so that area is not sent again.
        surface.dirty = platform::Rect{};
    }
    // A hidden surface moves to SurfacePresentedOnce at its first present, whether anything was
    // sent or not.
    if (surface.state == SurfaceHidden)
        surface.state = SurfacePresentedOnce;
    return sent;
}

bool Canvas::PresentTo(platform::DeviceContext dc, const platform::Rect* dest, const platform::Rect* src) {
    if (!defaultSurface_)
        return false;
    // Without src the whole surface is sent. dest supplies only the position, because width and
    // height always come from the source. Unlike PresentSurface, this leaves the dirty area, the
    // state and presentedBytes_ untouched.
    platform::Rect source = src != nullptr ? *src : defaultSurface_->bounds;
    platform::Rect target = dest != nullptr ? *dest : source;
    return PresentBuffer(dc, target.left, target.top, defaultSurface_->pixels(), source.left, source.top,
                         source.Width(), source.Height(), Premultiplies(*defaultSurface_));
}

void Canvas::AddDirtyRect(const platform::Rect* rect) {
    if (target_ != nullptr)
        target_->AddDirtyRect(rect);
}

void Canvas::GetDirtyRect(platform::Rect* out) const {
    *out = target_ != nullptr ? target_->dirty : platform::Rect{};
}

void Canvas::SetClip(int x, int y, int width, int height) {
    if (target_ != nullptr)
        target_->SetClip(x, y, width, height);
}

// Writes the target's bounds to out and returns its clip; both are empty when there is no target.
platform::Rect Canvas::GetBounds(platform::Rect* out) const {
    if (target_ == nullptr) {
        *out = platform::Rect{};
        return platform::Rect{};
    }
    *out = target_->bounds;
    return target_->clip;
}

bool Canvas::SetShown(bool shown) {
    // Showing marks the whole surface dirty, so the next present sends all of it. Hiding only sets
    // the state, which the next PresentSurface turns into SurfacePresentedOnce.
    if (defaultSurface_) {
        if (shown) {
            defaultSurface_->state = SurfaceShown;
            defaultSurface_->dirty = defaultSurface_->bounds;
        } else {
            defaultSurface_->state = SurfaceHidden;
        }
    }
    return shown;
}

void Canvas::FocusChanged() {
    if (defaultSurface_)
        defaultSurface_->AddDirtyRect(nullptr);
}

int Canvas::SurfaceWidth() const {
    return defaultSurface_ ? defaultSurface_->width() : 0;
}

int Canvas::SurfaceHeight() const {
    return defaultSurface_ ? defaultSurface_->height() : 0;
}

int Canvas::SetPresentMode(int mode) {
    if (!defaultSurface_)
        return PresentAuto;
    int previous = defaultSurface_->presentMode;
    // Any value other than the two explicit modes is stored as PresentAuto, so mode 7 is stored as
    // PresentAuto. The previous mode is returned.
    defaultSurface_->presentMode =
        mode == PresentStraight || mode == PresentPremultiplied ? mode : PresentAuto;
    return previous;
}

int Canvas::GetPresentMode() const {
    return defaultSurface_ ? defaultSurface_->presentMode : PresentAuto;
}

int Canvas::SetFrameOpacity(int opacity) {
    if (target_ == nullptr)
        return 0;
    // Set on the current target, not the default surface, and not range-checked. The result is 0
    // when there is no target.
    int previous = target_->frameOpacity;
    target_->frameOpacity = opacity;
    return previous;
}

namespace {

// A rectangle limited by a surface's clip (an empty clip limits nothing).
platform::Rect Clipped(const CanvasSurface& surface, const platform::Rect& rect) {
    return surface.clip.IsEmpty() ? rect : platform::IntersectRects(rect, surface.clip);
}

} // namespace

void Canvas::Clear(uint32_t colour) {
    if (target_ != nullptr)
        target_->RecordFill(Clipped(*target_, target_->bounds), colour, false);
}

void Canvas::FillRect(const platform::Rect& rect, uint32_t colour) {
    if (target_ != nullptr)
        target_->RecordFill(Clipped(*target_, rect), colour, true);
}

bool Canvas::DrawFrame(const platform::Rect* clip, int x, int y, int width, int height, int flag,
                       const SkinFrame* frame) {
    (void)flag; // the one drawing mode frames have is blending
    if (target_ == nullptr || frame == nullptr || frame->image == nullptr)
        return false;
    FrameRecord record{};
    record.image = frame->image;
    // A frame width or height of 0 or less means the image's own.
    int fw = frame->width > 0 ? frame->width : frame->image->width();
    int fh = frame->height > 0 ? frame->height : frame->image->height();
    record.source = PixelRect{frame->x, frame->y, fw, fh};
    // Stretching needs both sizes given and at least one of them different from the source. A 32 ×
    // 32 frame drawn at 64 × 32 stretches, while width 0 draws it at 32 × 32 unstretched.
    record.stretch = width > 0 && height > 0 && (width != fw || height != fh);
    int dw = width > 0 && height > 0 ? width : fw;
    int dh = width > 0 && height > 0 ? height : fh;
    record.dest = platform::Rect{x, y, x + dw, y + dh};
    // The frame's own clip and the surface's together; empty means none.
    platform::Rect limit = target_->clip;
    if (clip != nullptr) {
        if (clip->IsEmpty())
            return false; // a clip that lets nothing through
        limit = limit.IsEmpty() ? *clip : platform::IntersectRects(limit, *clip);
        if (limit.IsEmpty())
            return false;
    }
    record.clip = limit;
    return target_->RecordFrame(record);
}

bool Canvas::DrawFormattedText(GlyphFont* font, int x, int y, bool addDirty, TextMode mode,
                               const char* format, ...) {
    if (target_ == nullptr)
        return false;
    if (font == nullptr)
        font = defaultFont();
    if (font == nullptr)
        return false;
    char text[TextBufferSize];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf returns the length the whole text would have had. A longer text is written cut to
    // TextBufferSize − 1 bytes, and length is clamped to match.
    int n = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (n < 0)
        return false;
    size_t length = std::min(static_cast<size_t>(n), sizeof text - 1);
    TextSize size = font->MeasureDrawnText(std::string_view(text, length));
    if (addDirty) {
        // The dirty box is the measured size placed at x, y.
        platform::Rect box{x, y, x + size.width, y + size.height};
        target_->AddDirtyRect(&box);
    }
    TextRecord record{};
    record.font = font;
    record.x = x;
    record.y = y;
    record.mode = mode;
    // Colour and clip are copied now, so later changes to the font's colour or to the clip leave
    // this record as it is.
    record.colour = font->textColour();
    record.clip = target_->clip;
    return target_->RecordText(record, text, length);
}

bool Canvas::Screenshot(const char* path, int format) {
    // Saves the default surface whatever the current target is; the result is false when there is
    // no surface.
    return defaultSurface_ && SaveScreenshot(defaultSurface_->pixels(), path, format);
}

} // namespace postern
