/*
 * Holds the library's two process-wide objects and the host window's hooks: OnFirstShow runs the
 * one-time skin load, CreateContent builds the login window as the host's content, and
 * OnCloseRequest hands a close request to the login window. The skin load points the base folder
 * at the skin folder while it works and puts the saved folder back before it returns.
 */
#include "app/AppWindowManager.h"

#include "app/LibraryState.h"
#include "app/LoginWindow.h"
#include "res/PackFileSystem.h"
#include "res/Paths.h"
#include "res/ResourceCatalogue.h"
#include "support/Logger.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace postern {

namespace {
constexpr size_t PathBufferSize = 260;
} // namespace

// Function-local statics: made on first call, one for the whole process.
LibraryState& Library() {
    static LibraryState state;
    return state;
}

AppWindowManager& AppManager() {
    static AppWindowManager manager;
    return manager;
}

LoginWindow* AppWindowManager::loginWindow() const {
    return LoginWindow::FromContent(loginWindow_.get());
}

bool AppWindowManager::OnFirstShow(WidgetHost*) {
    LibraryState& library = Library();
    if (library.firstShowDone)
        return true;
    // The flag is set before the run, so a failed first run is not repeated on later shows, which
    // then report success.
    library.firstShowDone = true;
    return InitialiseOnce();
}

bool AppWindowManager::InitialiseOnce() {
    ++Library().oneTimeInitRuns;
    char saved[PathBufferSize];
    const char* base = GetBaseDirectory();
    // The saved copy needs its terminator too, so a null base or one of 260 bytes or more is
    // refused before anything changes.
    if (base == nullptr || std::strlen(base) >= sizeof saved) {
        LogMessage(Trace, "start-up: the base folder does not fit %zu bytes; skin not loaded", sizeof saved);
        return false;
    }
    std::strcpy(saved, base);

    ResourceCatalogue* catalogue = GetCatalogue();
    char skinFolder[PathBufferSize];
    int length = std::snprintf(skinFolder, sizeof skinFolder, "%s%s", saved, SkinSubFolder);
    if (length < 0 || static_cast<size_t>(length) >= sizeof skinFolder) {
        LogMessage(Trace, "start-up: the skin folder below %s does not fit %zu bytes; skin not loaded", saved,
                   sizeof skinFolder);
    } else if (!SetBaseDirectory(skinFolder)) {
        LogMessage(Trace, "start-up: skin folder %s not found; skin not loaded", skinFolder);
    } else if (catalogue != nullptr) {
        char package[PathBufferSize];
        ResolveAgainstBase(SkinPackageName, package);
        // With the package added, the description is read from it with its size; otherwise it is
        // loaded by its path resolved against the skin folder, with size 0.
        if (AddPackage(package, nullptr, false)) {
            size_t size = 0;
            FileData description(LoadFile(SkinDescriptionName, &size, false));
            if (!description || !catalogue->LoadDescription(reinterpret_cast<const char*>(description.get()),
                                                            size, nullptr, RegisterPending))
                LogMessage(Trace, "start-up: skin description %s in package %s not loaded",
                           SkinDescriptionName, package);
        } else {
            char path[PathBufferSize];
            ResolveAgainstBase(SkinDescriptionName, path);
            if (!catalogue->LoadDescription(path, 0, nullptr, RegisterPending))
                LogMessage(Trace, "start-up: skin description %s not loaded", path);
        }
    }

    // The preload runs even when the skin folder or description step failed, and its result alone
    // decides success.
    bool preloaded = catalogue != nullptr && catalogue->PreloadPending(platform::WindowHandle::None, 0);
    // The base folder goes back either way: the settings files are found against it.
    SetBaseDirectory(saved);
    if (!preloaded) {
        LogMessage(Trace, "start-up: the skin images cannot be loaded");
        return false;
    }
    return true;
}

bool AppWindowManager::CreateContent(WidgetHost* host) {
    auto window = std::make_unique<LoginWindow>();
    Widget* widget = static_cast<DialogWidget*>(window.get());
    if (!window->CreateWithImage(LoginSkin::WindowName, LoginSkin::Background, 0, 0, nullptr, 0)) {
        LogMessage(Trace, "login window: background %s not found", LoginSkin::Background);
        return false;
    }
    // The reference is set before the tree takes the window.
    loginWindow_.Reset(widget);
    // The tree owns the window from here; when it is refused, AddChild deletes it and the reference
    // above is cleared with it.
    return host->AddChild(std::unique_ptr<Widget>(std::move(window)), 0, 0) != nullptr;
}

bool AppWindowManager::OnCloseRequest(WidgetHost* host) {
    LoginWindow* window = LoginWindow::FromContent(host->NextChild(nullptr));
    if (window == nullptr)
        return true;
    // The close is refused here; the login window's parent is notified instead.
    window->NotifyParent(NoticeCloseRequested, 0, 0);
    return false;
}

} // namespace postern
