// How a login ends, driven as the user and the host drive it: the login button against loopback
// servers that refuse, stay silent or reset; Back, Leave, Escape and Cancel while the server is busy;
// the refusal box and the "close the login window?" question; the question before an account is
// removed.
#include "app/HandoffFile.h"
#include "app/HostInput.h"
#include "app/LibraryFixture.h"
#include "app/LoginWindow.h"
#include "app/PasswordEdit.h"
#include "app/RecordingModules.h"
#include "app/widgets/ImageButton.h"
#include "common/RefusingPort.h"
#include "common/SilentPort.h"
#include "platform/os/Clock.h"
#include "platform/os/FileSystem.h"
#include "platform/store/CredentialStore.h"
#include "platform/store/ProfileFile.h"
#include "platform/window/Input.h"
#include "platform/window/Window.h"
#include "platform/window/WindowConstants.h"
#include "skin/SkinComboBox.h"
#include "ui/controls/TextLabel.h"
#include "ui/core/HostFixture.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace postern;
using namespace postern::testing;

namespace {

std::vector<int32_t> noticeCodes;

platform::LResult ParentProc(platform::WindowHandle window, unsigned message, platform::WParam wParam,
                             platform::LParam lParam) {
    if (message == ParentNotifyMessage) {
        noticeCodes.push_back(reinterpret_cast<const ParentNotice*>(lParam)->code);
        return 0;
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
}

// Dispatches what arrives until the condition holds or ten seconds pass.
bool PumpUntil(const std::function<bool()>& done) {
    const uint64_t deadline = platform::GetTickCount64() + 10000;
    while (!done()) {
        if (platform::GetTickCount64() >= deadline)
            return false;
        platform::WaitMessage(50);
        PumpMessages();
    }
    return true;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class LoginSessionEndTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        noticeCodes.clear();
        SetHandoffDirectory(folders_.Path() + "/handoff/");
        platform::WindowClass windowClass;
        windowClass.className = "PosternSessionEndParent";
        windowClass.proc = ParentProc;
        platform::RegisterClass(windowClass);
        parent_ = platform::CreateWindowEx(0, "PosternSessionEndParent", "parent", platform::WS_POPUP, 0, 0,
                                           50, 50, platform::WindowHandle::None, 0, nullptr, nullptr);
    }
    void TearDown() override {
        LibraryTest::TearDown();
        platform::DestroyWindow(parent_);
        SetHandoffDirectory("");
    }
    // A window over the recording plug-ins whose login goes to 127.0.0.1 at the port.
    LoginWindow* Open(unsigned port) {
        controller_ = OpenWindow(static_cast<WindowHandle>(parent_));
        LoginWindow* window = controller_ != nullptr ? controller_->GetLoginWindow() : nullptr;
        if (window == nullptr)
            return nullptr;
        window->plugins.folder = RecordingModules::Folder();
        window->selection.servers.clear();
        std::snprintf(window->selection.defaultHost, sizeof window->selection.defaultHost, "127.0.0.1");
        window->selection.defaultPort = static_cast<int>(port);
        platform::SetWindowText(window->accountCombo->window(), "alice");
        window->passwordEdit->SetText("wonderland");
        for (const char* kind : {"message", "waiting"})
            modules_.Log(kind);
        return window;
    }
    static void Click(LoginWindow& window, Widget* widget) {
        ASSERT_TRUE(ClickInWindow(window.GetHostWindow(), widget->GetX() + widget->GetWidth() / 2,
                                  widget->GetY() + widget->GetHeight() / 2));
        PumpMessages();
    }
    static bool Idle(LoginWindow& window) {
        return window.loginButton->IsVisible() && !window.cancelButton->IsVisible() &&
               window.passwordEdit->IsEnabled() && platform::IsWindowEnabled(window.GetHostWindow());
    }
    void Press(int32_t button) { modules_.Entry<void (*)(int32_t)>("message", "RecordingPress")(button); }
    static bool HandoffWritten() {
        HandoffLogin login;
        return TakeHandoff(login);
    }

    platform::WindowHandle parent_ = platform::WindowHandle::None;
    LoginController* controller_ = nullptr;
    RecordingModules modules_;
};

// Whatever ends the session, the window is idle again and says why in plain words; the host hears
// of no completed login.
TEST_F(LoginSessionEndTest, EveryEndOfTheSessionReturnsTheWindowToIdle) {
    struct Case {
        const char* name;
        bool listening;     // a server takes the connection (and never answers)
        bool resetAfterway; // ... and drops it once the window has connected
        const char* status;
    } cases[] = {
        {"nothing listens", false, false, LoginText::CannotReach},
        {"the server stays silent", true, false, LoginText::ServerSilent},
        {"the server resets the connection", true, true, LoginText::ConnectionLost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::RefusingPort refusing;
        testing_support::SilentPort silent;
        LoginWindow* window = Open(c.listening ? silent.Port() : refusing.Port());
        ASSERT_NE(nullptr, window);
        window->settings.sessionTimeoutSeconds = 1;
        Click(*window, window->loginButton);
        if (c.resetAfterway) {
            ASSERT_TRUE(
                PumpUntil([&] { return EndsWith(window->statusLabel->text(), LoginText::EventConnecting); }));
            silent.Close();
        }
        EXPECT_TRUE(PumpUntil([&] { return Idle(*window); })) << window->statusLabel->text();
        EXPECT_EQ(c.status, window->statusLabel->text());
        EXPECT_TRUE(noticeCodes.empty());
        controller_->Close(0);
    }
}

// The time-out is a setting of the settings file; nonsense reads as the default.
TEST_F(LoginSessionEndTest, TheSessionTimeOutIsASetting) {
    struct Case {
        const char* value;
        int32_t seconds;
    } cases[] = {{"7", 7},
                 {"0", DefaultSessionTimeoutSeconds},
                 {"-3", DefaultSessionTimeoutSeconds},
                 {"99999", MaxSessionTimeoutSeconds},
                 {nullptr, DefaultSessionTimeoutSeconds}};
    for (const Case& c : cases) {
        std::string file = resources() + "/postern-login.ini";
        std::remove(file.c_str());
        if (c.value != nullptr) {
            ASSERT_TRUE(platform::WritePrivateProfileString("Session", "Timeout", c.value, file.c_str()));
        }
        SetBaseDirectory(resources().c_str());
        LoginSettings settings;
        LoadSettings(settings);
        EXPECT_EQ(c.seconds, settings.sessionTimeoutSeconds) << (c.value ? c.value : "(none)");
    }
}

// Back and Leave in the queue, Escape and Cancel: the login ends there, and a completion the session
// had already handed over never reaches the window or the host.
TEST_F(LoginSessionEndTest, BackLeaveEscapeAndCancelEndTheLogin) {
    struct Case {
        const char* name;
        std::function<void(LoginWindow&)> act;
        bool queued; // the server has put the login in its queue (the host window takes no input)
    };
    auto sendWaitingEvent = [](LoginWindow& window, int32_t code) {
        PluginEvent event{code, 0, 0, "leave"};
        platform::SendMessage(window.GetHostWindow(), PluginEventMessage,
                              window.plugins.GetWaitingWindow().object->Identity(),
                              reinterpret_cast<platform::LParam>(&event));
    };
    const Case cases[] = {
        {"Back in the queue", [&](LoginWindow& w) { sendWaitingEvent(w, WaitingBack); }, true},
        {"Leave the queue", [&](LoginWindow& w) { sendWaitingEvent(w, WaitingLeave); }, true},
        {"Escape",
         [this](LoginWindow& w) {
             Message key{};
             key.window = static_cast<WindowHandle>(w.GetHostWindow());
             key.message = KeyDownMessage;
             key.wParam = platform::VK_ESCAPE;
             EXPECT_EQ(1, controller_->PreTranslate(&key));
         },
         true},
        {"Cancel",
         [](LoginWindow& w) {
             // The button pressed and released straight through the window procedure, ahead of the
             // events already queued.
             ImageButton* cancel = w.cancelButton;
             platform::LParam at = platform::MakeLParam(cancel->GetX() + cancel->GetWidth() / 2,
                                                        cancel->GetY() + cancel->GetHeight() / 2);
             platform::SendMessage(w.GetHostWindow(), platform::WM_MOUSEMOVE, 0, at);
             platform::SendMessage(w.GetHostWindow(), platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, at);
             platform::SendMessage(w.GetHostWindow(), platform::WM_LBUTTONUP, 0, at);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::SilentPort silent;
        LoginWindow* window = Open(silent.Port());
        ASSERT_NE(nullptr, window);
        Click(*window, window->loginButton);
        ASSERT_TRUE(
            PumpUntil([&] { return EndsWith(window->statusLabel->text(), LoginText::EventConnecting); }));
        if (c.queued) {
            QueueUpdateRecord update{};
            update.value = 42;
            std::snprintf(update.text, sizeof update.text, "position 3");
            window->relay.OnQueueUpdate(update);
            PumpMessages();
            ASSERT_FALSE(platform::IsWindowEnabled(window->GetHostWindow()));
        }
        // The server finishes just as the user acts: its events wait in the queue.
        window->relay.OnProgress(ProgressLoginSending);
        window->relay.OnSessionDone(0, SessionFinishedText);
        c.act(*window);
        PumpMessages();
        EXPECT_TRUE(Idle(*window));
        EXPECT_EQ(LoginText::IdleStatus, window->statusLabel->text());
        EXPECT_TRUE(noticeCodes.empty()) << "the host heard of a login the user went back from";
        controller_->Close(0);
    }
}

// The refusal has its own answer: however it is dismissed, the window is idle and nothing is handed
// on. The accepted login's question hands off only after Yes.
TEST_F(LoginSessionEndTest, OnlyYesToTheAcceptedQuestionHandsTheLoginOn) {
    testing_support::RefusingPort refusing;
    LoginWindow* window = Open(refusing.Port());
    ASSERT_NE(nullptr, window);
    const std::string refusal = std::string("prepare ") + LoginText::RefusedMessage + " 0x1 1005";
    const std::string question = std::string("prepare ") + LoginText::AcceptedQuestion + " 0x3 1001";
    struct Case {
        uint8_t reply;
        int32_t button;
        bool handedOn;
    } cases[] = {
        {3, MessageResult::Ok, false}, // OK, Escape and the close box all answer OK
        {3, 2, false},
        {3, MessageResult::No, false},
        {1, MessageResult::No, false},
        {1, MessageResult::Yes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.reply) + "/" + std::to_string(c.button));
        noticeCodes.clear();
        window->SetIdle(0);
        LoginReplyRecord reply{};
        reply.result = c.reply;
        window->relay.OnLoginReply(reply);
        PumpMessages();
        std::string asked = modules_.Log("message");
        EXPECT_NE(std::string::npos, asked.find(c.reply == 1 ? question : refusal)) << asked;
        EXPECT_FALSE(HandoffWritten()) << "handed on before the answer";
        Press(c.button);
        PumpMessages();
        EXPECT_EQ(c.handedOn, HandoffWritten());
        EXPECT_EQ(c.handedOn ? std::vector<int32_t>{NoticeLoginAccepted} : std::vector<int32_t>{},
                  noticeCodes);
        if (c.reply != 1) {
            EXPECT_TRUE(Idle(*window));
        }
    }
}

// Any answer settles "Remove this account?", which names the account; only Yes removes it, and a
// later OK to another box removes nothing.
TEST_F(LoginSessionEndTest, OnlyYesRemovesTheAccountTheQuestionNames) {
    testing_support::RefusingPort refusing;
    LoginWindow* window = Open(refusing.Port());
    ASSERT_NE(nullptr, window);
    window->accountHistory.AddToHistory("alice", "", false, "", nullptr);
    window->accountHistory.AddToHistory("bob", "", false, "", nullptr);
    platform::WindowHandle combo = window->accountCombo->window();
    auto askToRemove = [&](const char* name) {
        platform::SetWindowText(combo, name);
        platform::SendMessage(
            window->GetHostWindow(), platform::WM_COMMAND,
            platform::MakeWParam(LoginLayout::AccountComboId, skin::DeleteEntryNotification),
            static_cast<platform::LParam>(static_cast<uintptr_t>(combo)));
        return modules_.Log("message");
    };
    EXPECT_NE(std::string::npos, askToRemove("alice").find("Remove the account \"alice\""));
    Press(MessageResult::No);
    EXPECT_EQ(0, window->pendingAction);
    EXPECT_NE(nullptr, window->accountHistory.FindAccount("alice", 0));

    // Another box's affirmative answer later on.
    window->SetIdle(0);
    LoginReplyRecord refused{};
    refused.result = 3;
    window->relay.OnLoginReply(refused);
    PumpMessages();
    Press(MessageResult::Ok);
    EXPECT_NE(nullptr, window->accountHistory.FindAccount("alice", 0)) << "removed after No";
    EXPECT_TRUE(Idle(*window));

    // A question another message replaced is settled too: the next OK removes nothing.
    askToRemove("alice");
    window->SetIdle(0);
    window->relay.OnLoginReply(refused);
    PumpMessages();
    Press(MessageResult::Ok);
    EXPECT_EQ(0, window->pendingAction);
    EXPECT_NE(nullptr, window->accountHistory.FindAccount("alice", 0)) << "removed by another box's OK";

    askToRemove("alice");
    Press(MessageResult::Yes);
    EXPECT_EQ(nullptr, window->accountHistory.FindAccount("alice", 0));
    EXPECT_NE(nullptr, window->accountHistory.FindAccount("bob", 0));
    EXPECT_EQ(0, window->pendingAction);
}

} // namespace

namespace {

void HearText(void* context, WindowHandle, const char* text, std::uint32_t) {
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

// What the history hands the file worker while the window is still busy with older writes is done
// when the window goes: the account is in the file and its password in the store.
TEST_F(LibraryTest, TheHistorysQueuedWritesAreDoneWhenTheWindowGoes) {
    bool secretService = true;
#if defined(__SANITIZE_THREAD__)
    secretService = false; // the secret service client is not built for ThreadSanitizer
#endif
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus)
        secretService = false;
    LoginController* controller = OpenWindow();
    ASSERT_NE(nullptr, controller);
    LoginWindow* window = controller->GetLoginWindow();
    ASSERT_NE(nullptr, window);
    const std::string account = "queued-" + std::to_string(getpid());
    const std::string target = "postern:account:" + account;
    // A write ahead of the history's that is still running when the window goes.
    std::atomic<bool> open{false};
    window->fileWorker.Post([&open] {
        while (!open.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    window->accountHistory.AddToHistory(account.c_str(), "", secretService, "queued-pw", nullptr);
    window->accountHistory.SaveHistory();
    std::thread opener([&open] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        open = true;
    });
    EXPECT_EQ(1, controller->Close(0));
    PumpMessages();
    opener.join();
    EXPECT_EQ(nullptr, controller->GetLoginWindow());

    std::string bytes;
    ASSERT_TRUE(platform::ReadRegularFile(AccountHistory::HistoryFilePath(), bytes));
    bool saved = false;
    for (const AccountEntry& entry :
         AccountHistory::DecodeRecords(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        saved |= account == entry.nameA;
    EXPECT_TRUE(saved) << "the history queued before the window went was not written";
    if (secretService) {
        std::string secret;
        EXPECT_EQ(platform::CredentialLookup::Found, platform::CredRead(target, secret));
        EXPECT_EQ("queued-pw", secret);
        platform::CredDelete(target);
    }
}

} // namespace

// While the server selection probes, the line repeats its text every frame: the host hears each text
// once per change.
TEST_F(LoginSessionEndTest, TheHostHearsEachStatusTextOncePerChange) {
    testing_support::SilentPort silent;
    LoginWindow* window = Open(silent.Port());
    ASSERT_NE(nullptr, window);
    window->selection.servers[0] = {0, "server", "127.0.0.1", static_cast<int>(silent.Port()), 0};
    std::vector<std::string> heard;
    PosternHostSetStatusListener(HearText, &heard);
    Click(*window, window->loginButton);
    for (int frame = 0; frame < 20; ++frame)
        window->GetHost()->RunFrame();
    Click(*window, window->cancelButton);
    PosternHostSetStatusListener(nullptr, nullptr);
    ASSERT_FALSE(heard.empty());
    int probing = 0;
    for (size_t i = 0; i < heard.size(); ++i) {
        probing += heard[i] == "Looking for the fastest server..." ? 1 : 0;
        if (i > 0) {
            EXPECT_NE(heard[i - 1], heard[i]) << "told twice in a row";
        }
    }
    EXPECT_EQ(1, probing);
    EXPECT_EQ(LoginText::IdleStatus, heard.back());
}
