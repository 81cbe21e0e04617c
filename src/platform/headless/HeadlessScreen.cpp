/*
 * Implements the headless backend: a mutex-guarded virtual screen whose size, work area, desktop
 * colour and last cursor are changed through free functions. It also holds a software compositor
 * that paints the desktop colour and then each visible window snapshot into a framebuffer. The
 * free functions reach the backend through Active(), so they do nothing unless the installed
 * backend is this one. The input helpers pass straight to the window layer's injection calls. The
 * backend's own CaptureScreen reuses the free compositor.
 */
#include "platform/headless/HeadlessScreen.h"

#include <algorithm>
#include <mutex>

namespace postern::platform::headless {

namespace {

// Each accessor takes lock_, so settings and queries may come from different threads.
class HeadlessBackend final : public DisplayBackend {
public:
    const char* Name() const override { return "headless"; }

    Rect ScreenBounds() const override {
        std::lock_guard lock(lock_);
        return Rect{0, 0, width_, height_};
    }
    Rect WorkArea() const override {
        std::lock_guard lock(lock_);
        return workArea_;
    }
    bool CaptureScreen(std::vector<uint32_t>& pixels, int& width, int& height) override;
    void CursorChanged(CursorHandle cursor) override {
        std::lock_guard lock(lock_);
        cursor_ = cursor;
    }

    // Sizes below 1 are raised to 1; for example SetSize(0, 500) gives a 1 × 500 screen, so a
    // capture always has at least one pixel.
    void SetSize(int width, int height) {
        std::lock_guard lock(lock_);
        width_ = std::max(width, 1);
        height_ = std::max(height, 1);
        workArea_ = Rect{0, 0, width_, height_};
    }
    void SetWork(const Rect& area) {
        std::lock_guard lock(lock_);
        // The area is cut to the current screen, so a rectangle partly off screen shrinks to its
        // visible part.
        workArea_ = IntersectRects(area, Rect{0, 0, width_, height_});
    }
    void SetDesktop(uint32_t colour) {
        std::lock_guard lock(lock_);
        desktop_ = colour;
    }
    uint32_t Desktop() const {
        std::lock_guard lock(lock_);
        return desktop_;
    }
    CursorHandle Cursor() const {
        std::lock_guard lock(lock_);
        return cursor_;
    }

private:
    mutable std::mutex lock_;
    int width_ = 1024;
    int height_ = 768;
    Rect workArea_{0, 0, 1024, 768};
    uint32_t desktop_ = DefaultDesktopColour;
    CursorHandle cursor_ = CursorHandle::None;
};

// dynamic_cast yields nullptr when another backend is installed, which is what turns the free
// functions below into no-ops.
HeadlessBackend* Active() {
    return dynamic_cast<HeadlessBackend*>(&GetDisplayBackend());
}

// Blends a premultiplied source over the destination: each channel is s + d·(255−a)/255, rounded
// and capped at 255, and the alpha is forced to 0xFF. Example: 0x80400000 over 0xFF0000FF has inv
// 127, giving low byte (255·127+127)/255 = 127, middle 0 and shift-16 byte 64, so the result is
// 0xFF40007F.
uint32_t BlendOver(uint32_t src, uint32_t dst) {
    uint32_t a = src >> 24;
    if (a == 0xFF)
        return src;
    uint32_t inv = 255 - a;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        uint32_t v = s + (d * inv + 127) / 255;
        out |= std::min<uint32_t>(v, 255) << shift;
    }
    return out;
}

// Regions intersect: a point counts only when every region holds it, and an empty list admits
// every point.
bool InsideRegions(const std::vector<Region>& regions, Point p) {
    for (const Region& r : regions)
        if (!r.Contains(p))
            return false;
    return true;
}

} // namespace

std::unique_ptr<DisplayBackend> CreateHeadlessBackend() {
    return std::make_unique<HeadlessBackend>();
}

namespace {

// Registers the factory under the name "headless" during static initialisation.
const DisplayBackendRegistration registration("headless", CreateHeadlessBackend);

} // namespace

void SetScreenSize(int width, int height) {
    if (HeadlessBackend* b = Active())
        b->SetSize(width, height);
}

void SetWorkArea(const Rect& area) {
    if (HeadlessBackend* b = Active())
        b->SetWork(area);
}

void SetDesktopColour(uint32_t bgra) {
    if (HeadlessBackend* b = Active())
        b->SetDesktop(bgra);
}

CursorHandle CurrentCursor() {
    HeadlessBackend* b = Active();
    return b ? b->Cursor() : CursorHandle::None;
}

// Returns a 0 × 0 framebuffer with no pixels when the headless backend is not active.
Framebuffer CaptureScreen() {
    Framebuffer fb;
    HeadlessBackend* b = Active();
    if (!b)
        return fb;
    Rect screen = b->ScreenBounds();
    fb.width = screen.Width();
    fb.height = screen.Height();
    // The desktop fill goes first; each snapshot is then painted in the order returned, so later
    // ones cover earlier ones.
    fb.pixels.assign(static_cast<size_t>(fb.width) * fb.height, b->Desktop());
    for (const WindowSnapshot& shot : SnapshotVisibleWindows()) {
        // Only the on-screen part of the clip is walked, which keeps every index into fb.pixels in
        // range.
        Rect area = IntersectRects(shot.clip, screen);
        bool layered = (shot.exStyle & WS_EX_LAYERED) != 0;
        bool captioned = (shot.style & WS_CAPTION) == WS_CAPTION;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                Point p{x, y};
                if (!InsideRegions(shot.regions, p))
                    continue;
                uint32_t& dst = fb.pixels[static_cast<size_t>(y) * fb.width + x];
                // Client pixels are read row-major with the client width as stride. For a client
                // rect at (10,20) that is 100 wide, screen pixel (15,22) reads index 2·100 + 5 =
                // 205.
                if (shot.clientRect.Contains(p)) {
                    uint32_t src =
                        shot.pixels[static_cast<size_t>(y - shot.clientRect.top) * shot.clientRect.Width() +
                                    (x - shot.clientRect.left)];
                    // Non-layered windows are made opaque by OR-ing in a full alpha, whatever
                    // alpha their pixels held.
                    dst = layered ? BlendOver(src, dst) : (src | 0xFF000000u);
                } else {
                    // Caption colour covers rows above the client area and below the window's top
                    // edge, strictly inside the left and right edges. The outer one-pixel ring
                    // therefore stays frame colour, and windows without both WS_CAPTION bits get
                    // frame colour everywhere outside the client.
                    bool inCaption = captioned && y < shot.clientRect.top && y > shot.windowRect.top &&
                                     x > shot.windowRect.left && x < shot.windowRect.right - 1;
                    dst = inCaption ? CaptionColour : FrameColour;
                }
            }
        }
    }
    return fb;
}

void MoveMouse(int x, int y) {
    InputMouseMove(x, y);
}
void PressButton(MouseButton button) {
    InputMouseButton(button, true);
}
void ReleaseButton(MouseButton button) {
    InputMouseButton(button, false);
}

// Move, press and release are injected back to back with nothing between them.
void Click(int x, int y, MouseButton button) {
    InputMouseMove(x, y);
    InputMouseButton(button, true);
    InputMouseButton(button, false);
}

void Wheel(int delta) {
    InputMouseWheel(delta);
}

void PressKey(unsigned virtualKey) {
    InputKey(virtualKey, true);
    InputKey(virtualKey, false);
}

void TypeText(std::string_view text) {
    InputText(text);
}

// Fails only on an empty composition, which happens when this instance is not the active backend,
// because SetSize never goes below 1 × 1.
bool HeadlessBackend::CaptureScreen(std::vector<uint32_t>& pixels, int& width, int& height) {
    Framebuffer screen = headless::CaptureScreen();
    if (screen.width <= 0 || screen.height <= 0)
        return false;
    pixels = std::move(screen.pixels);
    width = screen.width;
    height = screen.height;
    return true;
}

} // namespace postern::platform::headless
