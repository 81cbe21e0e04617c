#pragma once
// What the library keeps for the whole process between its entry points, all zero at load. For the
// host's user-interface thread only.
#include "platform/os/Types.h"

#include <postern/Host.h>
#include <postern/HostSink.h>

#include <cstdint>
#include <string>

namespace postern {

class AppWindowManager;

struct LibraryState {
    // StartLibrary's result; Open refuses to work while it is false.
    bool libraryStarted = false;
    // StopLibrary was called from inside a call of the library's: the stop waits for that call to
    // return, and meanwhile the library calls nothing of the host's and opens no window.
    bool stopping = false;
    HostSink* hostSink = nullptr;
    // Set by the first OnFirstShow after the library started.
    bool firstShowDone = false;
    // How often the one-time initialisation has run (it is once per start of the library).
    int oneTimeInitRuns = 0;
    int32_t hostFlag = 0;
    // Where StartLibrary looks for the transport module; empty: beside the library.
    std::string companionFolder;
    // The host's listener of the status line (PosternHostSetStatusListener), or null.
    PosternHostStatusProc statusProc = nullptr;
    void* statusContext = nullptr;
};

LibraryState& Library();
AppWindowManager& AppManager();

// Hands a status text the login window (its host window given) shows to the host's listener, if any.
void ReportStatusToHost(platform::WindowHandle window, const std::string& text, uint32_t colour);

// The fixed names of start-up (docs/login-window.md).
constexpr const char* LogBaseName = "postern";
constexpr const char* SkinSubFolder = "skin";
constexpr const char* SkinPackageName = "login.zip";
constexpr const char* SkinDescriptionName = "login.xml";

} // namespace postern
