#pragma once
// The slots every plug-in object shares (release, window, identity, place, show) over one
// PluginWindow, and the module's three entry points. A plug-in derives from
// WindowedPlugin<ItsInterface>, makes its frame in MakeFrame and names its class once with
// POSTERN_PLUGIN_MODULE.
#include "PluginFrame.h"
#include "PluginWindow.h"
#include "app/PluginInterfaces.h"

#include <memory>
#include <new>

namespace postern::plugins {

template <class Interface> class WindowedPlugin : public Interface {
public:
    void Release() override { delete this; }
    int32_t CreatePluginWindow(const char* windowName, platform::WindowHandle parent, int32_t,
                               const char*) override {
        // The pictures come from the catalogue the library loaded from its base folder, not from
        // the folder itself.
        if (window_.window() != platform::WindowHandle::None)
            return 0;
        std::unique_ptr<PluginFrame> frame = MakeFrame();
        if (!frame || !window_.Create(windowName, parent, DefaultWidth(), DefaultHeight(), std::move(frame)))
            return 0;
        OnWindowCreated();
        return 1;
    }
    // What the owner compares with the wParam of the events: unique while the object lives.
    uintptr_t Identity() override { return reinterpret_cast<uintptr_t>(this); }
    int32_t Place(int32_t x, int32_t y, int32_t width, int32_t height) override {
        return window_.Place(x, y, width, height) ? 1 : 0;
    }
    int32_t Show(int32_t flag) override { return window_.Show(flag != 0) ? 1 : 0; }

    PluginWindow& window() { return window_; }

protected:
    WindowedPlugin() = default;
    virtual ~WindowedPlugin() = default;

    virtual std::unique_ptr<PluginFrame> MakeFrame() = 0;
    virtual int DefaultWidth() const = 0;
    virtual int DefaultHeight() const = 0;
    virtual void OnWindowCreated() {}

    // Sends one event to the owner.
    void Report(int32_t code, int32_t value = 0, int32_t answer = 0, const char* text = nullptr) {
        PluginEvent event;
        event.code = code;
        event.value = value;
        event.answer = answer;
        event.text = text;
        window_.Report(Identity(), event);
    }

    PluginWindow window_;
};

} // namespace postern::plugins

// The module's entry points; the object is made by PluginCreate and freed by its slot 0.
#define POSTERN_PLUGIN_MODULE(Class)                                                                         \
    extern "C" {                                                                                             \
    __attribute__((visibility("default"))) int32_t PluginInit() {                                            \
        return 1;                                                                                            \
    }                                                                                                        \
    __attribute__((visibility("default"))) void PluginExit() {}                                              \
    __attribute__((visibility("default"))) postern::PluginObject* PluginCreate() {                           \
        return new (std::nothrow) Class();                                                                   \
    }                                                                                                        \
    }
