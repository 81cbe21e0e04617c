#pragma once
// The window of one plug-in object: a host window of the toolkit, owned by the login window it was
// created for, with a PluginFrame as its content. It is created hidden; the first Show runs the host
// (frames start then). What the user does goes to the owner as PluginEventMessage, sent, never
// posted.
//
// The host is looked up by its window each time: the toolkit's shutdown may destroy every host
// before the plug-in object is released.
#include "app/PluginInterfaces.h"
#include "platform/window/Window.h"

#include <memory>

namespace postern {
class WidgetHost;
}

namespace postern::plugins {

class PluginFrame;

class PluginWindow {
public:
    PluginWindow() = default;
    ~PluginWindow();
    PluginWindow(const PluginWindow&) = delete;
    PluginWindow& operator=(const PluginWindow&) = delete;

    // Creates the window (its native title is name) with frame as its whole content. False when the
    // window exists already or cannot be made.
    bool Create(const char* name, platform::WindowHandle parent, int width, int height,
                std::unique_ptr<PluginFrame> frame);
    bool Place(int x, int y, int width, int height);
    // Centres the window on its owner (on the screen without one).
    bool CentreOnOwner(int width, int height);
    bool Show(bool show);
    bool IsShown() const;
    // Sends event to the owner with identity as wParam; 0 without an owner.
    platform::LResult Report(uintptr_t identity, const PluginEvent& event) const;

    platform::WindowHandle window() const { return window_; }
    platform::WindowHandle owner() const { return owner_; }
    PluginFrame* frame() const;

private:
    WidgetHost* Host() const;

    platform::WindowHandle window_ = platform::WindowHandle::None;
    platform::WindowHandle owner_ = platform::WindowHandle::None;
    PluginFrame* frame_ = nullptr; // owned by the host's tree
    bool running_ = false;
};

} // namespace postern::plugins
