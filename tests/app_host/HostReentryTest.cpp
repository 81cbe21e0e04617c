// A host that closes the login window, releases its controller or stops the library from inside any
// call the library makes to it: every notice to the parent window, every host sink operation, the
// status listener and a plug-in's answer. The library's code is still on the stack beneath each of
// those calls; it must come back to a window that still exists and a plug-in module still mapped,
// and tell the host nothing more. Run under AddressSanitizer too (scripts/test).
#include "app/HostInput.h"
#include "app/LibraryFixture.h"
#include "app/LoginWindow.h"
#include "app/PasswordEdit.h"
#include "app/RecordingModules.h"
#include "app/widgets/ImageButton.h"
#include "common/RefusingPort.h"
#include "platform/os/Module.h"
#include "platform/window/Window.h"
#include "platform/window/WindowConstants.h"
#include "skin/SkinComboBox.h"
#include "ui/core/HostFixture.h"

#include <postern/Host.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

using namespace postern;
using namespace postern::testing;

namespace {

enum class Call { Notice0, Notice2, Notice3, Notice3FromAnswer, Sink15, Sink17, Sink18, Sink19, Status };
enum class Act { Close, Release, ReleaseAndStop };

const char* Name(Call call) {
    switch (call) {
    case Call::Notice0:
        return "notice 0 (close asked)";
    case Call::Notice2:
        return "notice 2 (login completed)";
    case Call::Notice3:
        return "notice 3 (login accepted)";
    case Call::Notice3FromAnswer:
        return "notice 3 inside the message box's answer";
    case Call::Sink15:
        return "sink slot 15";
    case Call::Sink17:
        return "sink slot 17";
    case Call::Sink18:
        return "sink slot 18";
    case Call::Sink19:
        return "sink slot 19";
    case Call::Status:
        return "status listener";
    }
    return "";
}

const char* Name(Act act) {
    switch (act) {
    case Act::Close:
        return "Close";
    case Act::Release:
        return "Release";
    case Act::ReleaseAndStop:
        return "Release + StopLibrary";
    }
    return "";
}

// The host: it acts once, inside the call the case names, and counts every call it hears after.
struct Host final : HostSink {
    Call when = Call::Status;
    Act act = Act::Close;
    LoginController* controller = nullptr;
    bool acted = false;
    int heardAfter = 0;
    bool released = false;

    void Hear(Call call) {
        if (acted) {
            ++heardAfter;
            return;
        }
        if (call != when || controller == nullptr)
            return;
        acted = true;
        if (act == Act::Close) {
            controller->Close(0);
            return;
        }
        controller->Release();
        released = true;
        if (act == Act::ReleaseAndStop)
            StopLibrary();
    }
    void OnAccountText(const char*) override { Hear(Call::Sink15); }
    void OnAccountResult(std::int32_t, const char*) override { Hear(Call::Sink17); }
    void OnSecondPhaseResult(std::int32_t, std::int32_t, const char*) override { Hear(Call::Sink18); }
    void OnMachineString(const char*) override { Hear(Call::Sink19); }
};

Host* currentHost = nullptr;

platform::LResult ParentProc(platform::WindowHandle window, unsigned message, platform::WParam wParam,
                             platform::LParam lParam) {
    if (message == ParentNotifyMessage && currentHost != nullptr) {
        switch (reinterpret_cast<const ParentNotice*>(lParam)->code) {
        case NoticeCloseRequested:
            currentHost->Hear(Call::Notice0);
            break;
        case NoticeLoginCompleted:
            currentHost->Hear(Call::Notice2);
            break;
        case NoticeLoginAccepted:
            currentHost->Hear(currentHost->when == Call::Notice3FromAnswer ? Call::Notice3FromAnswer
                                                                           : Call::Notice3);
            break;
        default:
            break;
        }
        return 0;
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
}

void HearStatus(void* context, WindowHandle, const char*, std::uint32_t) {
    static_cast<Host*>(context)->Hear(Call::Status);
}

// The user's press on the message box, as the plug-in's own window procedure makes it.
using PressFunction = void (*)(int32_t);
PressFunction pressEntry = nullptr;

platform::LResult UserProc(platform::WindowHandle window, unsigned message, platform::WParam wParam,
                           platform::LParam lParam) {
    if (message == platform::WM_USER && pressEntry != nullptr) {
        pressEntry(static_cast<int32_t>(wParam));
        return 0;
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
}

platform::WindowHandle MakeWindow(const char* className, platform::WindowProc proc) {
    platform::WindowClass windowClass;
    windowClass.className = className;
    windowClass.proc = proc;
    platform::RegisterClass(windowClass);
    return platform::CreateWindowEx(0, className, className, platform::WS_POPUP, 0, 0, 50, 50,
                                    platform::WindowHandle::None, 0, nullptr, nullptr);
}

bool Mapped(const std::string& file) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(file) != std::string::npos;
}

class HostReentryTest : public LibraryTest {
protected:
    void TearDown() override {
        PosternHostSetStatusListener(nullptr, nullptr);
        SetHostSink(nullptr);
        currentHost = nullptr;
        pressEntry = nullptr;
        LibraryTest::TearDown();
    }
};

TEST_F(HostReentryTest, TheHostMayCloseReleaseOrStopInsideEveryCallOut) {
    testing_support::RefusingPort refusing;
    platform::WindowHandle parent = MakeWindow("PosternReentryParent", ParentProc);
    platform::WindowHandle user = MakeWindow("PosternReentryUser", UserProc);
    ASSERT_NE(platform::WindowHandle::None, parent);
    const std::string messageModule = RecordingModules::Folder() + "libpostern-message.so";
    const Call calls[] = {Call::Notice0, Call::Notice2, Call::Notice3, Call::Notice3FromAnswer,
                          Call::Sink15,  Call::Sink17,  Call::Sink18,  Call::Sink19,
                          Call::Status};
    for (Call call : calls) {
        for (Act act : {Act::Close, Act::Release, Act::ReleaseAndStop}) {
            SCOPED_TRACE(std::string(Name(call)) + " x " + Name(act));
            Host host;
            host.when = call;
            host.act = act;
            currentHost = &host;
            SetHostSink(&host);
            if (!Library().libraryStarted) {
                ASSERT_EQ(1, StartLibrary());
            }
            LoginController* controller = CreateLoginController();
            ASSERT_NE(nullptr, controller);
            ASSERT_NE(WindowHandle::None,
                      controller->Open("Log in", static_cast<WindowHandle>(parent), 0, resources().c_str()));
            LoginWindow* window = controller->GetLoginWindow();
            ASSERT_NE(nullptr, window);
            platform::WindowHandle loginHost = window->GetHostWindow();
            // Whatever connects goes to a loopback port that refuses.
            window->selection.selectedHost = "127.0.0.1";
            window->selection.selectedPort = static_cast<int>(refusing.Port());
            std::snprintf(window->selection.defaultHost, sizeof window->selection.defaultHost, "127.0.0.1");
            window->selection.defaultPort = static_cast<int>(refusing.Port());
            platform::SetWindowText(window->accountCombo->window(), "alice");
            window->passwordEdit->SetText("wonderland");
            window->plugins.folder = RecordingModules::Folder();
            PosternHostSetStatusListener(HearStatus, &host);
            host.controller = controller;

            switch (call) {
            case Call::Notice0: {
                // The close button, clicked.
                ImageButton* close = window->closeButton;
                ClickInWindow(loginHost, close->GetX() + close->GetWidth() / 2,
                              close->GetY() + close->GetHeight() / 2);
                break;
            }
            case Call::Notice2:
                window->relay.OnSessionDone(0, SessionFinishedText);
                break;
            case Call::Notice3: {
                LoginReplyRecord reply{};
                reply.result = 2;
                window->relay.OnLoginReply(reply);
                break;
            }
            case Call::Notice3FromAnswer: {
                LoginReplyRecord reply{};
                reply.result = 1;
                window->relay.OnLoginReply(reply);
                PumpMessages();
                ASSERT_TRUE(Mapped(messageModule)) << "the message box was never asked";
                // Only the window holds the module: unloading it under the press would be fatal.
                platform::DynamicModule module;
                ASSERT_TRUE(module.Open(messageModule));
                pressEntry = reinterpret_cast<PressFunction>(module.Symbol("RecordingPress"));
                ASSERT_NE(nullptr, pressEntry);
                module.Close();
                platform::PostMessage(user, platform::WM_USER, MessageResult::Yes, 0);
                break;
            }
            case Call::Sink15: {
                LoginResultRecord result{};
                result.result = 0;
                std::snprintf(result.text12, sizeof result.text12, "alice");
                window->relay.OnLoginResult(result);
                break;
            }
            case Call::Sink17: {
                AccountReplyRecord reply{};
                reply.value = 3;
                window->relay.OnAccountReply(reply);
                break;
            }
            case Call::Sink18: {
                platform::PostMessage(loginHost, platform::WM_SIZE, 1, 0);
                PumpMessages();
                AccountReplyRecord reply{};
                reply.value = 4;
                window->relay.OnAccountReply(reply);
                break;
            }
            case Call::Sink19:
                // The host's own Login call reaches the sink from inside the controller.
                controller->Login(0);
                break;
            case Call::Status: {
                window->relay.OnProgress(ProgressLoginSending);
                break;
            }
            }
            PumpMessages();

            EXPECT_TRUE(host.acted);
            EXPECT_EQ(0, host.heardAfter) << "a closed window kept calling its host";
            EXPECT_FALSE(platform::IsWindow(loginHost)) << "the login window outlived the host's call";
            EXPECT_EQ(act == Act::ReleaseAndStop, !Library().libraryStarted);
            if (call == Call::Notice3FromAnswer) {
                EXPECT_FALSE(Mapped(messageModule)) << "the module stayed: the case proves nothing";
            }
            if (!host.released)
                controller->Release();
            SetHostSink(nullptr);
            PosternHostSetStatusListener(nullptr, nullptr);
            currentHost = nullptr;
        }
    }
    platform::DestroyWindow(user);
    platform::DestroyWindow(parent);
}

} // namespace
