/*
 * Implements the plug-in window fixture. SetUp mounts the built default skin when present, adds an
 * EventHook widget to the host window as its message hook, and points LoginPlugins at the build's
 * plug-in folder. The hook copies each plug-in event into events before handing it on to
 * LoginPlugins, so cases can check what arrived after the event's own text is gone. The other
 * helpers find windows and widgets by name, feed synthetic mouse and key messages through
 * SendMessage, read text-block fields and render a frame to a PNG.
 */
#include "PluginDriver.h"

#include "app/WindowPicture.h"
#include "kit/TextBlock.h"
#include "platform/window/WindowConstants.h"
#include "res/ImageFile.h"
#include "res/PackFileSystem.h"
#include "res/ResourceCatalogue.h"

#include <filesystem>

namespace postern::testing {

using namespace platform;

namespace {

// Takes the parent window's messages first, as the login window does, and records plug-in events.
class EventHook final : public Widget {
public:
    EventHook(std::vector<ReceivedEvent>& events, LoginPlugins& plugins)
        : events_(events), plugins_(plugins) {}

    // Any other message is forwarded unchanged. For a plug-in event, the source comes from wParam
    // and the event from lParam; with a null lParam only the source is recorded and the other
    // fields stay zero.
    LResult OnWindowMessage(unsigned message, WParam wParam, LParam lParam) override {
        if (message != PluginEventMessage)
            return ForwardWindowMessage(message, wParam, lParam);
        const auto* event = reinterpret_cast<const PluginEvent*>(lParam);
        ReceivedEvent received;
        received.source = static_cast<uintptr_t>(wParam);
        if (event != nullptr) {
            received.code = event->code;
            received.value = event->value;
            received.answer = event->answer;
            // The text is copied into a std::string during this call, and hasText keeps a null
            // text apart from an empty one.
            received.hasText = event->text != nullptr;
            received.text = event->text != nullptr ? event->text : "";
        }
        events_.push_back(received);
        // The event is recorded before LoginPlugins handles it, so the list keeps the order of
        // arrival even when handling it sends further events.
        return plugins_.HandleEventMessage(wParam, lParam);
    }

private:
    std::vector<ReceivedEvent>& events_;
    LoginPlugins& plugins_;
};

const std::string BuildFolder = POSTERN_BINARY_DIR;

// The default skin the build draws, mounted as the library mounts it, so that the plug-ins find the
// skin's pictures; absent (the plug-ins then draw their own) when it was not built.
void MountDefaultSkin() {
    std::string skin = BuildFolder + "/share/postern/skin/";
    if (!std::filesystem::exists(skin + "login.zip"))
        return;
    if (!AddPackage((skin + "login.zip").c_str()))
        return;
    // The base directory points at the skin folder only while login.xml is loaded and registered,
    // and is then put back so later relative loads are unaffected.
    std::string base = GetBaseDirectory();
    SetBaseDirectory(skin.c_str());
    size_t size = 0;
    FileData description(LoadFile("login.xml", &size, false));
    // A missing description or catalogue leaves the package added but registers nothing.
    if (description && GetCatalogue() != nullptr)
        GetCatalogue()->LoadDescription(reinterpret_cast<const char*>(description.get()), size, nullptr,
                                        RegisterDirectly);
    SetBaseDirectory(base.c_str());
}

} // namespace

void PluginWindowTest::SetUp() {
    HostTest::SetUp();
    MountDefaultSkin();
    parent.window = window_;
    auto hook = std::make_unique<EventHook>(events, plugins);
    // The hook is a 1x1 widget at 0,0. A failed ASSERT here ends SetUp early, and gtest then skips
    // the test body.
    ASSERT_TRUE(hook->Create("eventHook", 1, 1, nullptr));
    hook_ = host_->AddChild(std::move(hook), 0, 0);
    ASSERT_NE(nullptr, hook_);
    hook_->SetRole(MessageHookRole);
    plugins.folder = BuildFolder + "/lib/postern/plugins/";
}

void PluginWindowTest::TearDown() {
    plugins.UnloadAll();
    // The plug-ins are unloaded first and messages pumped next, so whatever the plug-ins left
    // queued is handled while the host window still exists.
    PumpMessages();
    HostTest::TearDown();
}

WindowHandle PluginWindowTest::FindPluginWindow(const char* windowName) {
    // Walks the top-level windows in z-order from the top and returns the first whose title equals
    // the name, so a duplicate lower down is never found.
    for (WindowHandle window = GetTopWindow(WindowHandle::None); window != WindowHandle::None;
         window = GetWindow(window, GW_HWNDNEXT))
        if (GetWindowText(window) == windowName)
            return window;
    return WindowHandle::None;
}

WidgetHost* PluginWindowTest::HostOf(WindowHandle window) {
    return WindowManager::FindHost(window);
}

namespace {

Widget* FindIn(Widget* parent, const std::string& name) {
    // Searches depth-first: a child is compared before its own subtree, and each subtree is
    // searched fully before the next sibling.
    for (Widget* child = parent->NextChild(nullptr); child != nullptr; child = parent->NextChild(child)) {
        if (name == child->GetName())
            return child;
        if (Widget* found = FindIn(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

Widget* PluginWindowTest::FindWidget(WindowHandle window, const std::string& name) {
    WidgetHost* host = HostOf(window);
    return host != nullptr ? FindIn(host, name) : nullptr;
}

void PluginWindowTest::Click(WindowHandle window, const std::string& name) {
    Widget* widget = FindWidget(window, name);
    // A failed ASSERT ends only this helper, and the calling test keeps running.
    ASSERT_NE(nullptr, widget) << name;
    ASSERT_TRUE(widget->IsVisible()) << name;
    // Aims at the widget's centre; for example, a widget at absolute x 10 that is 80 wide gets x =
    // 10 + 40 = 50. The move is sent before the press, as with a real pointer.
    int x = widget->GetAbsX() + widget->GetWidth() / 2;
    int y = widget->GetAbsY() + widget->GetHeight() / 2;
    SendMessage(window, WM_MOUSEMOVE, 0, MakeLParam(x, y));
    SendMessage(window, WM_LBUTTONDOWN, 1 /* left button held */, MakeLParam(x, y));
    SendMessage(window, WM_LBUTTONUP, 0, MakeLParam(x, y));
}

void PluginWindowTest::PressKey(WindowHandle window, unsigned key) {
    SendMessage(window, WM_KEYDOWN, key, 0);
    // The character the message loop's TranslateMessage makes of the two keys that have one.
    if (key == VK_RETURN || key == VK_ESCAPE)
        SendMessage(window, WM_CHAR, key == VK_RETURN ? 13 : 27, 0);
    SendMessage(window, WM_KEYUP, key, 0);
}

// The modules' text blocks are the kit's class, whose accessors read the widget's own fields.
std::string PluginWindowTest::TextOf(WindowHandle window, const std::string& name) {
    Widget* widget = FindWidget(window, name);
    return widget != nullptr ? static_cast<plugins::TextBlock*>(widget)->text() : "(none)";
}

uint32_t PluginWindowTest::ColourOf(WindowHandle window, const std::string& name) {
    Widget* widget = FindWidget(window, name);
    return widget != nullptr ? static_cast<plugins::TextBlock*>(widget)->textColour() : 0;
}

std::unique_ptr<PixelBuffer> PluginWindowTest::SavePicture(WindowHandle window, const std::string& name) {
    WidgetHost* host = HostOf(window);
    if (host == nullptr)
        return nullptr;
    // Pending messages are handled and one frame is run before capturing, so the picture shows the
    // state the test just set up.
    PumpMessages();
    host->RunFrame();
    std::unique_ptr<PixelBuffer> picture = PictureOfWindow(window);
    if (picture) {
        std::string folder = BuildFolder + "/screenshots/plugins/";
        // The folder is created on every call, and the PNG is written only when a picture came
        // back.
        std::filesystem::create_directories(folder);
        SaveImage(*picture, (folder + name + ".png").c_str(), ImageFilePng);
    }
    return picture;
}

} // namespace postern::testing
