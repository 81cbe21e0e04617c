#pragma once
// The toolkit's base class for the application's window manager: its plain operations start and stop
// the toolkit and create, run and destroy host windows; its hooks are how each host asks the
// application for window parameters, content and permission to close.
//
// For the user-interface thread only.
#include "platform/text/Font.h"
#include "platform/window/Window.h"
#include "support/SupportStartup.h"
#include "ui/core/WidgetHost.h"

#include <cstdint>

namespace postern {

// Phases of OnLoadingProgress.
enum LoadingPhase : int { LoadingBegin = 0, LoadingEnd = 1, LoadingStep = 2 };

class WindowManager {
public:
    virtual ~WindowManager() = default;

    // ---- hooks (non-zero allows) ----
    virtual bool OnStartup() { return true; }
    virtual void FillWindowParams(const char* title, WindowParams* params);
    virtual void OnLoadingProgress(WidgetHost* host, int phase, int percent);
    virtual bool OnHostCreated(WidgetHost* host);
    virtual bool OnFirstShow(WidgetHost* host);
    virtual bool CreateContent(WidgetHost* host);
    virtual bool OnCloseRequest(WidgetHost* host);

    // ---- operations ----
    // Starts the support services (the log) and the catalogue, then asks OnStartup.
    bool Startup(platform::ModuleHandle moduleInstance, SupportConfig* logSettings);
    // Destroys every host still registered, the catalogue, and stops the support services.
    void Shutdown();
    platform::WindowHandle CreateHostWindow(const char* title, int width, int height, uint32_t styleFlags,
                                            platform::WindowHandle parentWindow);
    // Runs the catalogue's pending loads with a progress frame each, then RunHost. A WM_QUIT taken
    // on the way is put back for the host program's own loop.
    bool RunHostWithLoading(platform::WindowHandle window, int ignored, uint32_t backgroundColour,
                            unsigned framesPerSecond, unsigned idleSleep);
    static WidgetHost* FindHost(platform::WindowHandle window);
    bool DestroyHost(platform::WindowHandle window);
    bool SetHostWindowPos(platform::WindowHandle window, int x, int y, int width, int height, bool redraw,
                          bool outerFromClient);
};

// Places the input-method composition window of a host window; 0 when the input-method functions
// are not available.
int SetImeWindow(platform::WindowHandle window, int x, int y, const platform::LogFont* font);

} // namespace postern
