#include "ui/core/WindowManager.h"

#include "platform/window/InputMethod.h"
#include "platform/window/LibraryFrame.h"
#include "res/Canvas.h"
#include "res/ResourceCatalogue.h"
#include "res/ResourceSupport.h"
#include "support/Logger.h"
#include "ui/core/HostRegistry.h"
#include "ui/core/OwnerThread.h"

#include <memory>

namespace postern {

using namespace platform;

namespace {

// The input-method functions belong to the window layer, which is linked in: there is no library to
// load and nothing to miss, so they are usable from Startup to Shutdown.
bool imeLoaded = false;

} // namespace

void WindowManager::FillWindowParams(const char*, WindowParams*) {}
void WindowManager::OnLoadingProgress(WidgetHost*, int, int) {}
bool WindowManager::OnHostCreated(WidgetHost*) {
    return true;
}
bool WindowManager::OnFirstShow(WidgetHost*) {
    return true;
}
bool WindowManager::CreateContent(WidgetHost*) {
    return true;
}
bool WindowManager::OnCloseRequest(WidgetHost*) {
    return true;
}

bool WindowManager::Startup(ModuleHandle moduleInstance, SupportConfig* logSettings) {
    CheckUiThread();
    if (!StartSupport(InterfaceVersion, moduleInstance, logSettings, ResourceSupport()))
        return false;
    if (GetCatalogue() == nullptr) {
        LogMessage(Error, "Cannot create the resource catalogue");
        return false;
    }
    if (!OnStartup()) {
        LogMessage(Error, "The window manager refused to start");
        return false;
    }
    imeLoaded = true;
    return true;
}

void WindowManager::Shutdown() {
    CheckUiThread();
    imeLoaded = false;
    // One at a time from the registry as it stands: a host's content may destroy other hosts (the
    // login window releases its plug-ins' windows), which a list taken beforehand would still name.
    for (auto hosts = HostRegistry::All(); !hosts.empty(); hosts = HostRegistry::All()) {
        auto [window, host] = *hosts.begin();
        HostRegistry::Erase(window);
        delete host;
    }
    DestroyCatalogue();
    StopSupport();
}

WindowHandle WindowManager::CreateHostWindow(const char* title, int width, int height, uint32_t styleFlags,
                                             WindowHandle parentWindow) {
    CheckUiThread();
    if (parentWindow != WindowHandle::None && !IsWindow(parentWindow)) {
        LogMessage(Trace, "The parent of a host window is not a window; ignored");
        parentWindow = WindowHandle::None;
    }
    auto host = std::make_unique<WidgetHost>(this);
    if (!host->CreateHostWindow(title, width, height, styleFlags, parentWindow)) {
        LogMessage(Error, "Cannot create a host window");
        return WindowHandle::None;
    }
    return host.release()->window();
}

bool WindowManager::RunHostWithLoading(WindowHandle window, int, uint32_t backgroundColour,
                                       unsigned framesPerSecond, unsigned idleSleep) {
    WidgetHost* host = FindHost(window);
    if (host == nullptr || !OnHostCreated(host)) {
        LogMessage(Error, "The host window was refused before loading");
        return false;
    }
    ResourceCatalogue* catalogue = GetCatalogue();
    size_t total = catalogue != nullptr ? catalogue->PendingCount() : 0;
    if (host->canvas() != nullptr && total > 0) {
        host->ShowWindow(true);
        OnLoadingProgress(host, LoadingBegin, 0);
        for (;;) {
            Msg msg;
            if (PeekMessage(&msg, WindowHandle::None, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    // The quit belongs to the host program's loop: put it back before leaving.
                    PostQuitMessage(static_cast<int>(msg.wParam));
                    return true;
                }
                DispatchMessage(msg);
                continue;
            }
            long remaining = catalogue->LoadNextPending();
            if (remaining < 0) {
                LogMessage(Error, "Loading the skin failed");
                return false;
            }
            int percent = static_cast<int>((total - static_cast<size_t>(remaining)) * 100 / total);
            OnLoadingProgress(host, LoadingStep, percent);
            Canvas* canvas = host->canvas();
            if (canvas->BeginFrame(nullptr)) {
                canvas->Clear(0xFF000000u);
                host->Paint();
                canvas->EndFrame(true);
            }
            if (remaining == 0)
                break;
        }
        OnLoadingProgress(host, LoadingEnd, 0);
    }
    return host->RunHost(backgroundColour, framesPerSecond, idleSleep);
}

WidgetHost* WindowManager::FindHost(WindowHandle window) {
    if (window == WindowHandle::None || !IsWindow(window))
        return nullptr;
    return HostRegistry::Find(window);
}

bool WindowManager::DestroyHost(WindowHandle window) {
    // Looked up without asking whether the window still exists: a host whose window has closed is
    // still there to be destroyed.
    WidgetHost* host = window != WindowHandle::None ? HostRegistry::Find(window) : nullptr;
    if (host == nullptr)
        return false;
    if (host->closing())
        return true;
    host->SetClosing();
    // The host may be asked to go from inside its own work (a host program closing the window in a
    // notice the window sends): it goes once every call into the library has returned. Shutdown may
    // have taken it meanwhile.
    DeferToOutermostFrame([window, host] {
        if (HostRegistry::Find(window) == host) {
            HostRegistry::Erase(window);
            delete host;
        }
    });
    return true;
}

bool WindowManager::SetHostWindowPos(WindowHandle window, int x, int y, int width, int height, bool redraw,
                                     bool outerFromClient) {
    if (FindHost(window) == nullptr)
        return false;
    if (outerFromClient) {
        Rect rect{x, y, x + width, y + height};
        AdjustWindowRectEx(&rect, static_cast<uint32_t>(GetWindowLongPtr(window, GWL_STYLE)), false,
                           static_cast<uint32_t>(GetWindowLongPtr(window, GWL_EXSTYLE)));
        x = rect.left;
        y = rect.top;
        width = rect.Width();
        height = rect.Height();
    }
    return SetWindowPos(window, HWND_TOP, x, y, width, height, redraw ? 0 : SWP_NOREDRAW);
}

int SetImeWindow(WindowHandle window, int x, int y, const LogFont* font) {
    if (!imeLoaded)
        return 0;
    ImeContext context = ImmGetContext(window);
    if (context == ImeContext::None)
        return 1;
    if (font != nullptr)
        ImmSetCompositionFontA(context, font);
    CompositionForm form;
    form.style = CFS_RECT;
    form.currentPos = Point{x, y};
    ImmSetCompositionWindow(context, &form);
    ImmReleaseContext(window, context);
    return 1;
}

} // namespace postern
