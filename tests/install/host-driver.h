// Scripted input for the minimal host of docs/host.md, for the install test only: compiled in front
// of host.cpp (-include), it takes the host's calls of PosternHostGetMessage and, each time the
// queue has run empty (the window has taken the step before), plays the next step into the login
// window through the host API's scripted input: the account, Tab, the password, Return. The login
// window is the first window of a message that has drawn a frame.
#include <postern/Host.h>
#include <postern/Postern.h>

#include <cstdlib>
#include <string>

namespace host_driver {

inline postern::WindowHandle loginWindow = postern::WindowHandle::None;
inline int nextStep = 0;

// false once every step has been played.
inline bool PlayNextStep() {
    static const std::string account =
        std::getenv("HOST_DRIVER_ACCOUNT") ? std::getenv("HOST_DRIVER_ACCOUNT") : "";
    static const std::string password =
        std::getenv("HOST_DRIVER_PASSWORD") ? std::getenv("HOST_DRIVER_PASSWORD") : "";
    switch (nextStep++) {
    case 0:
        PosternHostClick(loginWindow, 150, 165); // the account field of the default layout
        return true;
    case 1:
        PosternHostTypeText(account.c_str());
        return true;
    case 2:
        PosternHostPressKey("Tab");
        return true;
    case 3:
        PosternHostTypeText(password.c_str());
        return true;
    case 4:
        PosternHostPressKey("Return");
        return true;
    default:
        return false;
    }
}

inline std::int32_t GetMessage(postern::Message* message, std::int32_t timeoutMs) {
    for (;;) {
        bool stepsLeft = loginWindow != postern::WindowHandle::None && nextStep <= 4;
        std::int32_t got = ::PosternHostGetMessage(
            message, stepsLeft ? 0 : (loginWindow == postern::WindowHandle::None ? 20 : timeoutMs));
        if (got > 0 && loginWindow == postern::WindowHandle::None &&
            PosternHostFramesDrawn(message->window) > 0)
            loginWindow = message->window;
        if (got != -1 || timeoutMs >= 0)
            return got;
        if (stepsLeft)
            PlayNextStep();
    }
}

} // namespace host_driver

#define PosternHostGetMessage host_driver::GetMessage
