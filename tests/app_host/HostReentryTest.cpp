// A host that closes the login window, releases its controller or stops the library from inside any
// call the library makes to it: every notice to the parent window, every host sink operation, the
// status listener and a plug-in's answer. The library's code is still on the stack beneath each of
// those calls; it must come back to a window that still exists and a plug-in module still mapped,
// and tell the host nothing more. Run under AddressSanitizer too (scripts/test).
#include "accounts/AccountHistory.h"
#include "app/HostInput.h"
#include "app/LibraryFixture.h"
#include "app/LoginSettings.h"
#include "app/LoginWindow.h"
#include "app/PasswordEdit.h"
#include "app/RecordingModules.h"
#include "app/widgets/ImageButton.h"
#include "app/widgets/ImageCheckBox.h"
#include "common/RefusingPort.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Module.h"
#include "platform/store/CredentialStore.h"
#include "platform/window/Window.h"
#include "platform/window/WindowConstants.h"
#include "skin/SkinComboBox.h"
#include "ui/core/HostFixture.h"

#include <postern/Host.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace postern;
using namespace postern::testing;

namespace {

// Each call out the host can act inside: the three parent notices, a notice 3 sent from within the
// message plug-in's answer, four host sink slots and the status listener.
enum class Call { Notice0, Notice2, Notice3, Notice3FromAnswer, Sink15, Sink17, Sink18, Sink19, Status };
// What the host does there: close the window, release the controller, or release it and then stop
// the library.
enum class Act { Close, Release, ReleaseAndStop };

// Names for the trace that labels each call and act pair.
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
    // Null until the test has set the window up, so calls heard during setup never act.
    LoginController* controller = nullptr;
    bool acted = false;
    int heardAfter = 0;
    // Set when the host released the controller, so the test does not release it a second time.
    bool released = false;

    // Acts on the first call that matches when, and counts every call of any kind after that.
    // Close leaves the controller for the test to release; the other acts release it from inside
    // the call.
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
    // Each sink method reports its slot so that the case naming it can act there.
    void OnAccountText(const char*) override { Hear(Call::Sink15); }
    void OnAccountResult(std::int32_t, const char*) override { Hear(Call::Sink17); }
    void OnSecondPhaseResult(std::int32_t, std::int32_t, const char*) override { Hear(Call::Sink18); }
    void OnMachineString(const char*) override { Hear(Call::Sink19); }
};

// The host of the running case, read by ParentProc. It is cleared between cases and in TearDown
// because the Host lives on the loop's stack.
Host* currentHost = nullptr;

// Turns each parent notice carried in lParam into a call heard by the host and returns 0. Notice 3
// counts as the answer case while that case runs, since the same notice code comes from either
// path.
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

// Status listener registered with the running Host as its context.
void HearStatus(void* context, WindowHandle, const char*, std::uint32_t) {
    static_cast<Host*>(context)->Hear(Call::Status);
}

// The user's press on the message box, as the plug-in's own window procedure makes it.
using PressFunction = void (*)(int32_t);
// RecordingPress of the message module, fetched by the answer case. While it is null, UserProc
// passes WM_USER to the default procedure.
PressFunction pressEntry = nullptr;

// Presses the message box button when WM_USER arrives, with wParam as the button, so the press
// runs from the message pump inside a window procedure, as a real one would.
platform::LResult UserProc(platform::WindowHandle window, unsigned message, platform::WParam wParam,
                           platform::LParam lParam) {
    if (message == platform::WM_USER && pressEntry != nullptr) {
        pressEntry(static_cast<int32_t>(wParam));
        return 0;
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
}

// Registers the class and creates a 50 by 50 top-level popup that uses proc.
platform::WindowHandle MakeWindow(const char* className, platform::WindowProc proc) {
    platform::WindowClass windowClass;
    windowClass.className = className;
    windowClass.proc = proc;
    platform::RegisterClass(windowClass);
    return platform::CreateWindowEx(0, className, className, platform::WS_POPUP, 0, 0, 50, 50,
                                    platform::WindowHandle::None, 0, nullptr, nullptr);
}

// True when the path appears anywhere in /proc/self/maps, that is, when a module at that path is
// mapped into the process.
bool Mapped(const std::string& file) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(file) != std::string::npos;
}

class HostReentryTest : public LibraryTest {
protected:
    // Clears the listener, the sink and both globals before the library fixture tears down. A
    // failed ASSERT leaves the loop early with them still pointing at a Host or a module that is
    // gone.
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
    // Nine calls times three acts gives 27 cases, each with its own Host, controller and login
    // window.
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
            // A previous ReleaseAndStop case leaves the library stopped, so it is started again.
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
            // Plug-ins load from the recording modules, so the answer case's message box is the
            // recording module.
            window->plugins.folder = RecordingModules::Folder();
            PosternHostSetStatusListener(HearStatus, &host);
            // Set last, so only the case's trigger below can make the host act.
            host.controller = controller;

            switch (call) {
            case Call::Notice0: {
                // The close button, clicked.
                ImageButton* close = window->closeButton;
                // Clicks the middle of the close button, in the login host window's coordinates.
                ClickInWindow(loginHost, close->GetX() + close->GetWidth() / 2,
                              close->GetY() + close->GetHeight() / 2);
                break;
            }
            case Call::Notice2:
                window->relay.OnSessionDone(0, SessionFinishedText);
                break;
            case Call::Notice3: {
                // A reply result of 2 sends notice 3 directly, while result 1 in the next case
                // first asks the message box.
                LoginReplyRecord reply{};
                reply.result = 2;
                window->relay.OnLoginReply(reply);
                break;
            }
            case Call::Notice3FromAnswer: {
                LoginReplyRecord reply{};
                reply.result = 1;
                window->relay.OnLoginReply(reply);
                // Pumping lets the window ask the message box, which maps its module before the
                // check.
                PumpMessages();
                ASSERT_TRUE(Mapped(messageModule)) << "the message box was never asked";
                // Only the window holds the module: unloading it under the press would be fatal.
                platform::DynamicModule module;
                ASSERT_TRUE(module.Open(messageModule));
                pressEntry = reinterpret_cast<PressFunction>(module.Symbol("RecordingPress"));
                ASSERT_NE(nullptr, pressEntry);
                // The symbol stays usable after this Close only because the window still holds the
                // module.
                module.Close();
                // Posting instead of calling makes the press arrive from the final PumpMessages,
                // with the library's answer code beneath the host's notice.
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
                // A WM_SIZE with wParam 1 reaches the login host window before the account reply
                // with value 4, which the case expects to reach sink slot 18.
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
            // Delivers posted messages, including the press in the answer case, before the checks.
            PumpMessages();

            EXPECT_TRUE(host.acted);
            EXPECT_EQ(0, host.heardAfter) << "a closed window kept calling its host";
            // In all three acts the login host window must be gone once the call returns; only
            // ReleaseAndStop leaves the library stopped.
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

// The host of the case below: inside notice 2 it reads what the login left (the history, the
// remembered password, the agreement), hands the window's file worker one more task and stops the
// library.
struct StoppingHost {
    LoginWindow* window = nullptr;
    std::string account;
    std::string password;
    bool heard = false;
    bool historyHasAccount = false;
    bool agreementTicked = false;
    bool checkSecret = false;
    // Filled only when checkSecret is set; otherwise it stays Failed.
    platform::CredentialLookup secretLookup = platform::CredentialLookup::Failed;
    std::string secret;
    // The test sets this after the stop has returned and the messages are drained. The worker task
    // reads it to tell whether it ran after the stop.
    std::atomic<bool> stopped{false};
    std::atomic<bool> taskRan{false};
    std::atomic<bool> taskRanAfterStop{false};
};

StoppingHost* stoppingHost = nullptr;

// Acts on the first notice 2 only. It looks in the history file for the account with a stored
// password and reads the agreement flag. When asked, it also reads the secret stored under
// postern:account: plus the name. It then posts a 50 ms task to the file worker and stops the
// library from inside the notice.
platform::LResult StoppingParentProc(platform::WindowHandle window, unsigned message, platform::WParam wParam,
                                     platform::LParam lParam) {
    if (message != ParentNotifyMessage || stoppingHost == nullptr)
        return platform::DefWindowProc(window, message, wParam, lParam);
    if (reinterpret_cast<const ParentNotice*>(lParam)->code != NoticeLoginCompleted || stoppingHost->heard)
        return 0;
    StoppingHost& host = *stoppingHost;
    host.heard = true;
    std::string bytes;
    // A missing or unreadable history file leaves historyHasAccount false.
    if (platform::ReadRegularFile(AccountHistory::HistoryFilePath(), bytes))
        for (const AccountEntry& entry :
             AccountHistory::DecodeRecords(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
            host.historyHasAccount |= host.account == entry.nameA && entry.hasPassword == 1;
    host.agreementTicked = ReadAgreementChecked();
    if (host.checkSecret)
        host.secretLookup = platform::CredRead("postern:account:" + host.account, host.secret);
    // A write that takes a while, handed over last: the stop must wait for it, and nothing may run
    // once the library has stopped.
    host.window->fileWorker.Post([&host] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Records whether the test had already marked the stop over when the task got to run.
        host.taskRanAfterStop = host.stopped.load();
        host.taskRan = true;
    });
    StopLibrary();
    return 0;
}

TEST_F(HostReentryTest, StopInsideTheCompletedNoticeWaitsForTheFileWorker) {
    // The credential check runs only with a session bus to reach and outside ThreadSanitizer
    // builds.
    bool secretService = true;
#if defined(__SANITIZE_THREAD__)
    secretService = false; // the secret service client is not built for ThreadSanitizer
#endif
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus)
        secretService = false;
    testing_support::RefusingPort refusing;
    platform::WindowHandle parent = MakeWindow("PosternStoppingParent", StoppingParentProc);
    ASSERT_NE(platform::WindowHandle::None, parent);
    ASSERT_EQ(1, StartLibrary());
    LoginController* controller = CreateLoginController();
    ASSERT_NE(nullptr, controller);
    ASSERT_NE(WindowHandle::None,
              controller->Open("Log in", static_cast<WindowHandle>(parent), 0, resources().c_str()));
    LoginWindow* window = controller->GetLoginWindow();
    ASSERT_NE(nullptr, window);
    platform::WindowHandle loginHost = window->GetHostWindow();
    window->selection.selectedHost = "127.0.0.1";
    window->selection.selectedPort = static_cast<int>(refusing.Port());
    window->plugins.folder = RecordingModules::Folder();

    StoppingHost host;
    host.window = window;
    // The process id makes the account and password unique per run, so history entries and stored
    // secrets from other runs cannot satisfy the checks.
    host.account = "stopper-" + std::to_string(getpid());
    host.password = "Pw-stop-" + std::to_string(getpid());
    host.checkSecret = secretService;
    stoppingHost = &host;
    platform::SetWindowText(window->accountCombo->window(), host.account.c_str());
    // The name and password go straight into the window's buffers, and both check boxes are
    // ticked, so the login result below has something to remember.
    std::snprintf(window->accountNameA, sizeof window->accountNameA, "%s", host.account.c_str());
    std::snprintf(window->password, sizeof window->password, "%s", host.password.c_str());
    window->rememberCheck->SetChecked(1);
    window->noticeCheck->SetChecked(1);
    ASSERT_FALSE(ReadAgreementChecked()) << "the agreement was ticked before: the case proves nothing";

    LoginResultRecord result{};
    result.result = 0;
    std::snprintf(result.text12, sizeof result.text12, "%s", host.account.c_str());
    // A login result of 0 for the account, then the session's end, which sends notice 2 to
    // StoppingParentProc.
    window->relay.OnLoginResult(result);
    window->relay.OnSessionDone(0, SessionFinishedText);
    PumpMessages();
    // Set only after the notice and its stop have returned, so a task that has yet to run sees
    // true.
    host.stopped = true;

    EXPECT_TRUE(host.heard) << "notice 2 never came";
    EXPECT_FALSE(Library().libraryStarted);
    EXPECT_FALSE(platform::IsWindow(loginHost));
    EXPECT_TRUE(host.historyHasAccount) << "the history was not on the disk at notice 2";
    EXPECT_TRUE(host.agreementTicked) << "the agreement was not on the disk at notice 2";
    if (secretService) {
        EXPECT_EQ(platform::CredentialLookup::Found, host.secretLookup)
            << "the remembered password was not stored at notice 2";
        EXPECT_EQ(host.password, host.secret);
        // The stored secret is removed so that no credential outlives the test.
        platform::CredDelete("postern:account:" + host.account);
    }
    EXPECT_TRUE(host.taskRan) << "the stop did not wait for the worker";
    // Should the worker have been left running, its task is let finish before the host goes.
    for (int i = 0; i < 100 && !host.taskRan; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(host.taskRanAfterStop) << "a file task ran after the library stopped";
    // Cleared before the controller is released and the parent destroyed, since the StoppingHost
    // lives on this test's stack.
    stoppingHost = nullptr;
    controller->Release();
    platform::DestroyWindow(parent);
}

} // namespace
