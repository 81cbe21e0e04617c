// The functions the library exports, and what happens when it is loaded and unloaded.
#include "app/AppLoginController.h"
#include "app/AppWindowManager.h"
#include "app/HandoffFile.h"
#include "app/LibraryState.h"
#include "net/CompanionModule.h"
#include "platform/os/Module.h"
#include "platform/window/LibraryFrame.h"
#include "platform/window/MessageBox.h"
#include "session/SessionCompanion.h"
#include "support/Logger.h"
#include "support/SupportStartup.h"

#include <postern/Postern.h>

#include <new>

namespace postern {
namespace {

constexpr const char* MissingTransportText =
    "The transport module libpostern-transport.so is missing or incomplete. The login window cannot "
    "be used.";
constexpr const char* MessageCaption = "Postern";

// While the library is loaded the session layer holds its own copy of the transport module; it
// goes with the library, so loading and unloading the library again and again leaves nothing behind.
struct LoadedLibrary {
    LoadedLibrary() { SessionCompanionModule().Load(); }
    ~LoadedLibrary() { SessionCompanionModule().Unload(); }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
};

LoadedLibrary loadedLibrary;

void StopNow() {
    AppManager().Shutdown();
    CompanionModule& transport = ProbeCompanionModule();
    if (transport.IsLoaded())
        transport.Unload();
    LibraryState& library = Library();
    library.libraryStarted = false;
    library.stopping = false;
    // The catalogue and the packages that the one-time initialisation filled went with the shutdown;
    // a later start fills them again.
    library.firstShowDone = false;
}

} // namespace
} // namespace postern

using namespace postern;

std::int32_t StartLibrary() {
    platform::LibraryFrame frame;
    if (Library().stopping) {
        // A restart from inside a call: the stop asked for before it has not happened yet.
        LogMessage(Trace, "StartLibrary: refused while the library is stopping");
        return 0;
    }
    CompanionModule& transport = ProbeCompanionModule();
    if (!transport.Load(Library().companionFolder) || !transport.IsComplete()) {
        transport.Unload();
        platform::MessageBox(platform::WindowHandle::None, MissingTransportText, MessageCaption,
                             platform::MB_OK | platform::MB_ICONERROR);
        return 0;
    }
    static SupportConfig settings{0, 0, 0, 0, LogBaseName, nullptr, nullptr};
    bool started = AppManager().Startup(platform::ThisModule(), &settings);
    Library().libraryStarted = started;
    // A hand-off no instance took in time is not left waiting for one.
    if (started)
        DropStaleHandoff();
    return started ? 1 : 0;
}

std::int32_t StopLibrary() {
    platform::LibraryFrame frame;
    LibraryState& library = Library();
    if (library.stopping)
        return 1;
    library.stopping = true;
    platform::DeferToOutermostFrame(StopNow);
    return 1;
}

postern::LoginController* CreateLoginController() {
    platform::LibraryFrame frame;
    return new (std::nothrow) AppLoginController();
}

std::int32_t SetHostSink(postern::HostSink* sink) {
    platform::LibraryFrame frame;
    Library().hostSink = sink;
    return 1;
}

std::int32_t WriteHostLog(const char* text, std::int32_t) {
    platform::LibraryFrame frame;
    LogMessage(Trace, "host: %s", text != nullptr ? text : "");
    return 1;
}

std::int32_t SetHostFlag() {
    Library().hostFlag = 1;
    return 1;
}
