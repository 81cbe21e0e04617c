#pragma once
// libpostern loaded with dlopen, and the entry points the launcher calls, resolved by name. The
// launcher links no part of the library: every window, message and text conversion is the library's.
#include <postern/Host.h>
#include <postern/Postern.h>

#include <string>

namespace postern::launcher {

struct PosternLibrary {
    StartLibraryFunction startLibrary = nullptr;
    StopLibraryFunction stopLibrary = nullptr;
    CreateLoginControllerFunction createLoginController = nullptr;
    SetHostSinkFunction setHostSink = nullptr;
    HostSetPlatformFunction setPlatform = nullptr;
    HostPlatformFunction platform = nullptr;
    HostHasPlatformFunction hasPlatform = nullptr;
    HostCreateWindowFunction createWindow = nullptr;
    HostDestroyWindowFunction destroyWindow = nullptr;
    HostDefaultProcFunction defaultProc = nullptr;
    HostGetMessageFunction getMessage = nullptr;
    HostDispatchMessageFunction dispatchMessage = nullptr;
    HostPostQuitFunction postQuit = nullptr;
    HostSaveWindowPictureFunction saveWindowPicture = nullptr;
    HostSaveScreenPictureFunction saveScreenPicture = nullptr;
    HostFramesDrawnFunction framesDrawn = nullptr;
    HostClickFunction click = nullptr;
    HostTypeTextFunction typeText = nullptr;
    HostPressKeyFunction pressKey = nullptr;
    HostSetStatusListenerFunction setStatusListener = nullptr;
    HostTextConvertFunction textToUtf8 = nullptr;
    HostTextConvertFunction textFromUtf8 = nullptr;

    // Loads the library and resolves every entry point; false with a reason in error. The library
    // stays loaded until the process ends: its display connection and threads are not made to be
    // unloaded.
    bool Load(const std::string& path, std::string& error);

    std::string ToUtf8(const char* codePageText) const;
    std::string FromUtf8(const std::string& utf8) const;
};

// The library beside an installed launcher (<bin>/../lib), which is also where a build tree puts it.
std::string DefaultLibraryPath();
// The default resource folder, <bin>/../share/postern.
std::string DefaultResourceFolder();

} // namespace postern::launcher
