/*
 * Carries out the host's calls on its one login window: each entry point opens a library frame,
 * finds the window again through the stored handle, and turns a missing or closing window into a 0
 * or null result. Open creates and runs the host window, Close and Release destroy it, and Release
 * also deletes the controller once the outermost frame has ended.
 */
#include "app/AppLoginController.h"

#include "app/AppWindowManager.h"
#include "app/LibraryState.h"
#include "app/LoginWindow.h"
#include "platform/window/LibraryFrame.h"
#include "platform/window/WindowConstants.h"
#include "res/Paths.h"

#include <cstddef>
#include <cstring>

namespace postern {

// A host's queued message is handed to the window layer as it is.
static_assert(sizeof(Message) == sizeof(platform::Msg));
// These layout checks are what let PreTranslate reinterpret the host's Message as the window
// layer's message.
static_assert(offsetof(Message, window) == offsetof(platform::Msg, hwnd));
static_assert(offsetof(Message, message) == offsetof(platform::Msg, message));
static_assert(offsetof(Message, wParam) == offsetof(platform::Msg, wParam));
static_assert(offsetof(Message, lParam) == offsetof(platform::Msg, lParam));
static_assert(offsetof(Message, time) == offsetof(platform::Msg, time));
static_assert(offsetof(Message, x) == offsetof(platform::Msg, pt));
static_assert(sizeof(WindowHandle) == sizeof(platform::WindowHandle));

namespace {

// Handles cross between the two handle types through uintptr_t; the size check above keeps the
// value whole both ways.
platform::WindowHandle ToPlatform(WindowHandle window) {
    return static_cast<platform::WindowHandle>(static_cast<std::uintptr_t>(window));
}

WindowHandle FromPlatform(platform::WindowHandle window) {
    return static_cast<WindowHandle>(static_cast<std::uintptr_t>(window));
}

constexpr int WindowWidth = 397;
constexpr int WindowHeight = 286;
constexpr uint32_t WindowStyle = HostPopup | HostMinimizeBox;

} // namespace

// The login window is the host's first child; a host that is gone or already closing yields null,
// so no call reaches a window being torn down.
LoginWindow* AppLoginController::FindLoginWindow() const {
    WidgetHost* host = WindowManager::FindHost(ToPlatform(windowHandle));
    if (host == nullptr || host->closing())
        return nullptr;
    return LoginWindow::FromContent(host->NextChild(nullptr));
}

WindowHandle AppLoginController::Open(const char* title, WindowHandle parent, std::int32_t,
                                      const char* resourceDirectory) {
    platform::LibraryFrame frame;
    const LibraryState& library = Library();
    // Only one window per controller: a second Open while a handle is kept fails, as does any Open
    // before the library starts or while it stops.
    if (!library.libraryStarted || library.stopping || windowHandle != WindowHandle::None)
        return WindowHandle::None;
    // The resource folder is set before the window is created, so the skin is found against it.
    if (resourceDirectory != nullptr)
        SetBaseDirectory(resourceDirectory);
    AppWindowManager& manager = AppManager();
    platform::WindowHandle window =
        manager.CreateHostWindow(title, WindowWidth, WindowHeight, WindowStyle, ToPlatform(parent));
    if (window == platform::WindowHandle::None)
        return WindowHandle::None;
    // The handle is stored before running the host, because FindLoginWindow looks the host up
    // through it.
    windowHandle = FromPlatform(window);
    if (!manager.RunHostWithLoading(window, 1, 0, 30, 1) || FindLoginWindow() == nullptr) {
        // A window without its login window (the skin lacks a widget's image, say) is no window for
        // the host: it would be handed an empty window, or a handle of one that is already gone.
        AppManager().DestroyHost(window);
        windowHandle = WindowHandle::None;
    }
    return windowHandle;
}

std::int32_t AppLoginController::Close(std::int32_t) {
    platform::LibraryFrame frame;
    if (windowHandle == WindowHandle::None)
        return 0;
    AppManager().DestroyHost(ToPlatform(windowHandle));
    windowHandle = WindowHandle::None;
    return 1;
}

std::int32_t AppLoginController::SetBounds(std::int32_t x, std::int32_t y, std::int32_t width,
                                           std::int32_t height) {
    platform::LibraryFrame frame;
    if (windowHandle == WindowHandle::None)
        return 0;
    return AppManager().SetHostWindowPos(ToPlatform(windowHandle), x, y, width, height, true, false) ? 1 : 0;
}

std::int32_t AppLoginController::SetTag(const char* text) {
    platform::LibraryFrame frame;
    if (text == nullptr || *text == '\0')
        return 0;
    // A text of 300 bytes keeps its first 255; a null or empty text returns 0 and leaves the
    // previous tag.
    size_t length = strnlen(text, TagSize - 1);
    std::memcpy(tag, text, length);
    tag[length] = '\0';
    return 1;
}

const char* AppLoginController::GetTag() {
    platform::LibraryFrame frame;
    // An empty tag reads as null, not as an empty text.
    return tag[0] != '\0' ? tag : nullptr;
}

LoginWindow* AppLoginController::GetLoginWindow() {
    platform::LibraryFrame frame;
    return FindLoginWindow();
}

const AccountRecord* AppLoginController::GetAccountRecord() {
    platform::LibraryFrame frame;
    LoginWindow* window = FindLoginWindow();
    // The pointer leads into the live window, so it is good only while that window exists.
    return window != nullptr ? &window->accountRecord : nullptr;
}

std::int32_t AppLoginController::Login(std::int32_t) {
    platform::LibraryFrame frame;
    LoginWindow* window = FindLoginWindow();
    return window != nullptr ? window->ConnectSelected(0) : 0;
}

std::int32_t AppLoginController::HostHook(std::int32_t) {
    platform::LibraryFrame frame;
    return 0;
}

std::int32_t AppLoginController::SetVersionText(const char* text) {
    platform::LibraryFrame frame;
    LoginWindow* window = FindLoginWindow();
    if (window == nullptr)
        return 0;
    window->SetVersionText(text);
    return 1;
}

std::int32_t AppLoginController::PreTranslate(const Message* message) {
    platform::LibraryFrame frame;
    LoginWindow* window = FindLoginWindow();
    if (window == nullptr || message == nullptr)
        return 0;
    // Without a window or a message nothing is filtered and 0 goes back.
    return window->KeyFilter(reinterpret_cast<const platform::Msg*>(message));
}

std::int32_t AppLoginController::HostMessage(std::int32_t first, std::int32_t) {
    platform::LibraryFrame frame;
    HostHook(first);
    // The result says only whether the login window is still there.
    return FindLoginWindow() != nullptr ? 1 : 0;
}

std::int32_t AppLoginController::SetBannerUrl(std::int32_t selector, const char* address) {
    platform::LibraryFrame frame;
    // Only selector 0 is accepted; any other, or an empty address, returns 0 without looking for
    // the window.
    if (selector != 0 || address == nullptr || *address == '\0')
        return 0;
    LoginWindow* window = FindLoginWindow();
    return window != nullptr && window->NavigateBanner(address) ? 1 : 0;
}

std::int32_t AppLoginController::AutoLoginFromHandoff() {
    platform::LibraryFrame frame;
    LoginWindow* window = FindLoginWindow();
    return window != nullptr ? window->AutoLoginFromHandoff() : 0;
}

std::int32_t AppLoginController::Show(std::int32_t flag) {
    platform::LibraryFrame frame;
    if (windowHandle == WindowHandle::None)
        return 0;
    platform::WindowHandle window = ToPlatform(windowHandle);
    // The notice is refreshed before showing, so the window appears with it current; hiding skips
    // both the refresh and the focus.
    if (flag != 0)
        if (LoginWindow* login = FindLoginWindow())
            login->RefreshNotice();
    bool result = platform::ShowWindow(window, flag != 0 ? platform::SW_SHOW : platform::SW_HIDE);
    if (flag != 0)
        platform::SetFocus(window);
    return result ? 1 : 0;
}

void AppLoginController::Release() {
    platform::LibraryFrame frame;
    if (windowHandle != WindowHandle::None)
        AppManager().DestroyHost(ToPlatform(windowHandle));
    // The handle is cleared even when no window was open, before the deferred delete runs.
    windowHandle = WindowHandle::None;
    // A host may release the controller from inside one of its own operations (Login, say, whose
    // login calls the host): it goes when that call has returned.
    platform::DeferToOutermostFrame([this] { delete this; });
}

} // namespace postern
