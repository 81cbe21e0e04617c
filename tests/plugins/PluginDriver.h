#pragma once
// The real plug-in modules as the login window meets them: LoadPlugins loads them from the build's
// plug-in folder for a parent host window on the headless screen, whose message hook records every
// PluginEventMessage (and hands it to the LoginPlugins, as the login window does). The driver finds
// a plug-in's window and widgets and acts as the user: clicks on a named widget, keys.
#include "app/LoginPlugins.h"
#include "app/ModalResultSink.h"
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

class ParentWindowHost final : public LoginPluginHost, public ModalResultSink {
public:
    platform::WindowHandle PluginParent() override { return window; }
    ModalResultSink* ResultSink() override { return this; }
    int32_t WebMode() override { return 0; }
    std::string AccountPageUrl() override { return ""; }
    std::string NamedSetting(const char* name) override {
        auto found = settings.find(name);
        return found != settings.end() ? found->second : "";
    }
    void StartLogin() override { calls.push_back("StartLogin"); }
    void ReturnToIdle() override { calls.push_back("ReturnToIdle"); }
    void LoginFromPage(const std::string& password) override { calls.push_back("LoginFromPage " + password); }
    int SendFrame(uint8_t* frame, size_t length) override {
        frames.emplace_back(frame, frame + length);
        return 1;
    }
    int SendNamed(uint32_t value, const std::string& text) override {
        calls.push_back("SendNamed " + std::to_string(value) + " " + text);
        return 1;
    }
    void Disconnect() override { calls.push_back("Disconnect"); }
    void OnModalResult(int32_t resultId, int32_t button) override {
        results.emplace_back(resultId, button);
        if (onResult)
            onResult(resultId, button);
    }

    platform::WindowHandle window = platform::WindowHandle::None;
    std::map<std::string, std::string> settings;
    std::vector<std::string> calls;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::pair<int32_t, int32_t>> results;
    std::function<void(int32_t, int32_t)> onResult;
};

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
