#pragma once
// The application's window manager: the toolkit asks it to fill each new host window with a login
// window, and to decide what closing that window means.
#include "ui/core/WindowManager.h"

namespace postern {

class LoginWindow;

class AppWindowManager final : public WindowManager {
public:
    bool OnFirstShow(WidgetHost* host) override;
    bool CreateContent(WidgetHost* host) override;
    bool OnCloseRequest(WidgetHost* host) override;

    // The window built by the last CreateContent while it lives. The host's tree owns it: this is
    // cleared when the host (and with it the window) goes.
    LoginWindow* loginWindow() const;

private:
    bool InitialiseOnce();

    WidgetRef loginWindow_;
};

} // namespace postern
