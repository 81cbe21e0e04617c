#pragma once
// The root of a widget tree and the only object of the toolkit with a real window. It owns the
// window's canvas, turns window messages into widget calls (mouse by hit test, keys to the focus
// role), and paces frames with a thread of its own that only posts: each frame message ticks, paints
// and presents the tree on the user-interface thread. Frames come only while something can change a
// pixel: a message for the window, a widget that changed or moves, an animation, or a time a widget
// asked to be woken at (a caret's blink). Otherwise both threads sleep.
#include "platform/os/ManualResetEvent.h"
#include "platform/window/Input.h"
#include "platform/window/Window.h"
#include "ui/core/Widget.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace postern {

class Canvas;
class WindowManager;

// Private messages of host windows.
constexpr unsigned FrameMessage = 0x464; // WM_USER + 100, posted by the frame thread
constexpr unsigned StartMessage = 0x465; // WM_USER + 101, posted by RunHost

// Bits of CreateHostWindow's style flags.
enum HostStyle : uint32_t {
    HostPopup = 0x01,
    HostChild = 0x02,
    HostBorder = 0x04,
    HostMinimized = 0x08,
    HostCaption = 0x10,
    HostSystemMenu = 0x20,
    HostMinimizeBox = 0x40,
    HostMaximizeBox = 0x80,
    HostDoubleClicks = 0x100,
};

// Filled by the manager before the window is created.
struct WindowParams {
    int32_t x = 0;
    int32_t y = 0;
    uintptr_t largeIcon = 0;
    uintptr_t smallIcon = 0;
    platform::CursorHandle cursor = platform::CursorHandle::None;
};

struct MouseMessageRecord {
    unsigned message = 0;
    platform::WParam wParam = 0;
    platform::LParam lParam = 0;
    uint32_t tick = 0;
    int32_t x = 0;
    int32_t y = 0;
};

class WidgetHost : public Widget {
public:
    static const WidgetClassInfo ClassInfo;
    static constexpr const char* WindowClassName = "PosternToolkitHost"; // 18 characters
    static constexpr const char* DefaultTitle = "Postern";
    static constexpr unsigned DefaultFramesPerSecond = 30;

    explicit WidgetHost(WindowManager* manager);
    ~WidgetHost() override;

    const WidgetClassInfo* GetClassInfo() const override { return &ClassInfo; }

    // Creates the window and its canvas; false (with an error line) when either fails.
    bool CreateHostWindow(const char* title, int width, int height, uint32_t styleFlags,
                          platform::WindowHandle parentWindow);
    bool RunHost(uint32_t backgroundColour, unsigned framesPerSecond, unsigned idleSleep);

    // The dispatcher for the window's messages (a message-hook widget passes on to it).
    platform::LResult DispatchHostMessage(unsigned message, platform::WParam wParam, platform::LParam lParam);
    platform::LResult OnWindowMessage(unsigned message, platform::WParam wParam,
                                      platform::LParam lParam) override;
    void OnSized(int width, int height) override;

    // One frame: the mouse-outside poll, tick, paint, present.
    void RunFrame();
    // Asks for a frame: the next one the frame rate allows (delayMs 0), or one delayMs from now. A
    // host with nothing asked for draws no frames. On the user-interface thread.
    void RequestFrame(uint32_t delayMs = 0);
    // Something in the tree changed what it shows: a frame unless the tree is ticking, in which case
    // the frame under way paints it.
    void NoteChange();

    // Role holders (ActiveRole falls back to the host itself). Returns the previous holder.
    Widget* SetRoleHolder(HostRole role, Widget* widget);
    Widget* RoleHolder(HostRole role) const { return roles_[role]; }
    void SetHoverWidget(Widget* widget);
    void SetPressedWidget(platform::MouseButton button, Widget* widget);
    void SetTipTarget(Widget* widget);
    Widget* hoverWidget() const { return hover_; }
    Widget* pressedWidget(platform::MouseButton button) const { return pressed_[Index(button)]; }
    Widget* tipTarget() const { return tipTarget_; }
    // Drops every reference the host keeps to a widget (or a whole subtree) that is going away.
    void ForgetWidget(Widget* widget);
    void ForgetTree(Widget* widget);

    void CloseWindow();
    void BeginWindowDrag();
    bool ShowWindow(bool show);

    WindowManager* manager() const { return manager_; }
    Canvas* canvas() const { return canvas_.get(); }
    platform::WindowHandle window() const { return window_; }
    const MouseMessageRecord& lastMouseMessage() const { return lastMouse_; }
    uint32_t backgroundColour() const { return backgroundColour_; }
    unsigned framesPerSecond() const { return framesPerSecond_.load(); }
    unsigned idleSleep() const { return idleSleep_.load(); }
    bool running() const { return running_.load(); }
    // Destruction was asked for while the library's code was still running: the host goes when the
    // outermost call into the library returns, and until then it is no window for its owner any more.
    bool closing() const { return closing_; }
    void SetClosing() { closing_ = true; }
    uint32_t frameCounter() const { return frameCounter_.load(); }
    // Frames that have run to the end (posted ones and those a timer ran).
    uint32_t framesDrawn() const { return framesDrawn_; }
    float frameTime() const { return frameTime_.load(); }
    float busyTime() const { return busyTime_.load(); }
    platform::CursorHandle defaultCursor() const { return defaultCursor_; }

    // The last mouse position seen by any host (client coordinates of that host's window).
    static platform::Point LastMousePosition();

    // The procedure of every host window.
    static platform::LResult WindowProcedure(platform::WindowHandle window, unsigned message,
                                             platform::WParam wParam, platform::LParam lParam);

    bool mouseOutside = false;
    bool muteFrameSounds = false;

private:
    static int Index(platform::MouseButton button) { return static_cast<int>(button); }
    void RouteMouse(unsigned message, platform::WParam wParam, platform::LParam lParam);
    void Deliver(Widget* target, unsigned message, platform::WParam wParam, platform::Point point);
    void RouteKey(unsigned message, platform::WParam wParam, platform::LParam lParam);
    void ReleaseButtons();
    void ReleaseButton(platform::MouseButton button);
    void HideRole(HostRole role);
    void PollMouseOutside();
    void DrawFrameNow(uint32_t clearColour);
    void StartFrameThread();
    void StopFrameThread();
    void FrameThreadMain(platform::WindowHandle window);
    void RunTimedFrame();

    WindowManager* manager_;
    std::unique_ptr<Canvas> canvas_;
    platform::WindowHandle window_ = platform::WindowHandle::None;
    Widget* tipTarget_ = nullptr;
    Widget* roles_[HostRoleCount] = {};
    Widget* hover_ = nullptr;
    Widget* pressed_[3] = {};
    platform::CursorHandle defaultCursor_ = platform::CursorHandle::None;
    MouseMessageRecord lastMouse_;
    uint32_t backgroundColour_ = 0;
    bool closing_ = false;

    // Shared with the frame thread.
    std::atomic<uint32_t> frameCounter_{0};
    std::atomic<float> frameTime_{0};
    std::atomic<float> busyTime_{0};
    std::atomic<int64_t> framePosted_{0}; // counter value when the last frame was posted
    std::atomic<unsigned> framesPerSecond_{DefaultFramesPerSecond};
    std::atomic<unsigned> idleSleep_{1};
    std::atomic<bool> running_{false};
    // Set by RequestFrame, taken by the frame thread when it posts.
    std::atomic<bool> frameWanted_{true};
    // The user-interface thread's own: when the last frame began and when the frame timer is due
    // (GetTickCount64 values; 0 = not set).
    uint64_t lastFrameTick_ = 0;
    uint64_t timerDue_ = 0;
    uint32_t framesDrawn_ = 0;
    bool ticking_ = false;
    platform::ManualResetEvent threadDone_{true};
    platform::ManualResetEvent frameDone_{true};
    std::mutex wakeLock_;
    std::condition_variable wake_;
    std::thread frameThread_;
};

} // namespace postern
