#pragma once
// The real plug-in modules as the login window meets them: LoadPlugins loads them from the build's
// plug-in folder for a parent host window on the headless screen, whose message hook records every
// PluginEventMessage (and hands it to the LoginPlugins, as the login window does). The driver finds
// a plug-in's window and widgets and acts as the user: clicks on a named widget, keys.
#include "app/LoginPlugins.h"
#include "app/ModalResultSink.h"
#include "app/RecordingPluginHost.h"
#include "ui/core/HostFixture.h"
#include "ui/core/WidgetHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace postern::testing {

// One event as the parent received it (the text copied while it was valid).
struct ReceivedEvent {
    uintptr_t source = 0;
    int32_t code = 0;
    int32_t value = 0;
    int32_t answer = 0;
    std::string text;
    bool hasText = false;
};

using ParentWindowHost = RecordingPluginHost;

class PluginWindowTest : public HostTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The plug-in's window, found among the top-level windows by the name it was created with.
    static platform::WindowHandle FindPluginWindow(const char* windowName);
    static WidgetHost* HostOf(platform::WindowHandle window);
    // The first widget of that name in the window's tree, or null.
    static Widget* FindWidget(platform::WindowHandle window, const std::string& name);
    // A left click in the middle of the named widget, as the window layer delivers it.
    void Click(platform::WindowHandle window, const std::string& name);
    void PressKey(platform::WindowHandle window, unsigned key);
    // The text of a named text block of the window ("(none)" when there is no such widget).
    static std::string TextOf(platform::WindowHandle window, const std::string& name);
    static uint32_t ColourOf(platform::WindowHandle window, const std::string& name);
    // Draws one frame now and saves the window's picture as screenshots/plugins/NAME.png in the
    // build folder; the picture, or null when the window shows nothing.
    std::unique_ptr<PixelBuffer> SavePicture(platform::WindowHandle window, const std::string& name);

    ParentWindowHost parent;
    LoginPlugins plugins{parent};
    std::vector<ReceivedEvent> events;

private:
    Widget* hook_ = nullptr;
};

} // namespace postern::testing
