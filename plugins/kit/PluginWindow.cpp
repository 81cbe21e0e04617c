/*
 * Keeps one plug-in host window by its handle. Create builds the WidgetHost and adds the frame to
 * it, then gives up the pointer. From then on, every call finds the host again through
 * HostRegistry and returns false or null when it is gone. The first Show runs the host; later
 * calls only change visibility. Report sends events synchronously to the owner window.
 */
#include "PluginWindow.h"

#include "PluginFrame.h"
#include "platform/window/WindowConstants.h"
#include "support/Logger.h"
#include "ui/core/HostRegistry.h"
#include "ui/core/WidgetHost.h"

namespace postern::plugins {

using namespace platform;

namespace {

constexpr unsigned FramesPerSecond = 30;

} // namespace

PluginWindow::~PluginWindow() {
    // The host is deleted only if the registry still finds it, since a shutdown may already have
    // destroyed it.
    if (WidgetHost* host = Host())
        delete host; // takes the window and the frame with it
}

WidgetHost* PluginWindow::Host() const {
    return window_ != WindowHandle::None ? HostRegistry::Find(window_) : nullptr;
}

PluginFrame* PluginWindow::frame() const {
    // frame_ lives in the host's tree, so it is handed out only while the host exists.
    return Host() != nullptr ? frame_ : nullptr;
}

bool PluginWindow::Create(const char* name, WindowHandle parent, int width, int height,
                          std::unique_ptr<PluginFrame> frame) {
    // A second Create, or a null frame, fails without touching the existing window.
    if (window_ != WindowHandle::None || !frame)
        return false;
    // A stale parent makes the window unowned, so Report returns 0 and CentreOnOwner uses the
    // screen.
    if (parent != WindowHandle::None && !IsWindow(parent))
        parent = WindowHandle::None;
    // Until success the host stays in a unique_ptr, so every early return destroys it together
    // with the frame.
    auto host = std::make_unique<WidgetHost>(nullptr);
    if (!host->CreateHostWindow(name, width, height, HostPopup, parent)) {
        LogMessage(Error, "plug-in window %s cannot be created", name != nullptr ? name : "");
        return false;
    }
    if (!frame->Create(name, width, height, nullptr)) {
        LogMessage(Error, "plug-in window %s: its content cannot be made", name != nullptr ? name : "");
        return false;
    }
    PluginFrame* content = static_cast<PluginFrame*>(host->AddChild(std::move(frame), 0, 0));
    if (content == nullptr) {
        LogMessage(Error, "plug-in window %s has no content", name != nullptr ? name : "");
        return false;
    }
    content->SetRole(FocusRole);
    // The first layout and window region are made here, before the window is first shown.
    content->OnHostResized(width, height);
    // After release the host is reached only through its window handle, and the destructor's
    // delete balances this release.
    window_ = host.release()->window();
    owner_ = parent;
    frame_ = content;
    return true;
}

bool PluginWindow::Place(int x, int y, int width, int height) {
    if (Host() == nullptr || width <= 0 || height <= 0)
        return false;
    return SetWindowPos(window_, HWND_TOP, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool PluginWindow::CentreOnOwner(int width, int height) {
    Rect area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    Rect ownerRect;
    if (owner_ != WindowHandle::None && GetWindowRect(owner_, &ownerRect))
        area = ownerRect;
    // With an owner spanning (100,100) to (900,700) and a 400 by 200 window, the window lands at
    // (300,300).
    return Place(area.left + (area.Width() - width) / 2, area.top + (area.Height() - height) / 2, width,
                 height);
}

bool PluginWindow::Show(bool show) {
    WidgetHost* host = Host();
    if (host == nullptr)
        return false;
    if (show && !running_) {
        // The first show runs the host: it shows the window and starts its frames.
        running_ = host->RunHost(0, FramesPerSecond, 1);
        // running_ stays false after a failed run, so the next Show tries again. A hide before the
        // first show goes to ShowWindow instead.
        if (!running_)
            return false;
    } else {
        host->ShowWindow(show);
    }
    if (show) {
        // Each show activates the window and repaints the whole tree.
        SetActiveWindow(window_);
        host->Invalidate(true);
    }
    return true;
}

bool PluginWindow::IsShown() const {
    return Host() != nullptr && IsWindowVisible(window_);
}

LResult PluginWindow::Report(uintptr_t identity, const PluginEvent& event) const {
    // With no live owner nothing is sent. Because SendMessage waits for the owner, the pointer to
    // event stays valid for the whole call.
    if (owner_ == WindowHandle::None || !IsWindow(owner_))
        return 0;
    return SendMessage(owner_, PluginEventMessage, static_cast<WParam>(identity),
                       reinterpret_cast<LParam>(&event));
}

} // namespace postern::plugins
