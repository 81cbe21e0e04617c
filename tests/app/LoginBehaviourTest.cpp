// The login window's behaviour inside this process: hints, the status line, the second-phase
// message, the session events through the relay, the Caps Lock hint and the host window's state.
#include "app/HostInput.h"
#include "app/LibraryFixture.h"
#include "app/LoginWindow.h"
#include "app/PasswordEdit.h"
#include "app/RecordingModules.h"
#include "app/WebLinks.h"
#include "app/widgets/ImageButton.h"
#include "app/widgets/ImageCheckBox.h"
#include "common/MemoryScan.h"
#include "common/RefusingPort.h"
#include "platform/window/Input.h"
#include "platform/window/Window.h"
#include "platform/window/WindowConstants.h"
#include "skin/SkinComboBox.h"
#include "ui/controls/TextLabel.h"
#include "ui/core/HostFixture.h"

#include <postern/Host.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/random.h>
#include <thread>
#include <vector>

using namespace postern;
using namespace postern::testing;

namespace {

class LoginBehaviourTest : public LibraryTest {
protected:
    LoginWindow* Open(WindowHandle parent = WindowHandle::None) {
        controller_ = OpenWindow(parent);
        return controller_ != nullptr ? controller_->GetLoginWindow() : nullptr;
    }
    static void SetAccount(LoginWindow& window, const char* name) {
        platform::SetWindowText(window.accountCombo->window(), name);
    }
    LoginController* controller_ = nullptr;
};

std::vector<ParentNotice> notices;

platform::LResult ParentProc(platform::WindowHandle window, unsigned message, platform::WParam wParam,
                             platform::LParam lParam) {
    if (message == ParentNotifyMessage) {
        notices.push_back(*reinterpret_cast<const ParentNotice*>(lParam));
        return 0;
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
}

platform::WindowHandle CreateParent() {
    platform::WindowClass windowClass;
    windowClass.className = "PosternBehaviourParent";
    windowClass.proc = ParentProc;
    platform::RegisterClass(windowClass);
    return platform::CreateWindowEx(0, "PosternBehaviourParent", "parent", platform::WS_POPUP, 0, 0, 50, 50,
                                    platform::WindowHandle::None, 0, nullptr, nullptr);
}

} // namespace

TEST_F(LoginBehaviourTest, StartLoginAnswersMissingPiecesWithHintsAndStaysIdle) {
    LoginWindow* window = Open();
    ASSERT_NE(window, nullptr);
    struct Case {
        const char* account;
        const char* password;
        bool agreement;
        const char* hint;
        platform::Point at; // client point of the layout: the field's corner plus (7, 12)
    } cases[] = {
        {"alice", "secret", false, LoginText::AgreementHint, {190, 228}},
        {"", "secret", true, LoginText::AccountHint, {109, 166}},
        {"", "", true, LoginText::AccountHint, {109, 166}},
        {"alice", "", true, LoginText::PasswordHint, {112, 202}},
    };
    for (const Case& c : cases) {
        SetAccount(*window, c.account);
        window->passwordEdit->Clear();
        window->passwordEdit->SetText(c.password);
        window->agreementCheck->SetChecked(c.agreement ? 1 : 0);
        window->hintText.clear();
        window->StartLogin();
        EXPECT_EQ(c.hint, window->hintText) << c.account << "/" << c.password;
        platform::Point at = c.at;
        platform::ClientToScreen(window->GetHostWindow(), &at);
        EXPECT_EQ(at.x, window->hintPoint.x) << c.hint;
        EXPECT_EQ(at.y, window->hintPoint.y) << c.hint;
        EXPECT_TRUE(window->loginButton->IsVisible()) << c.hint;
        EXPECT_FALSE(window->cancelButton->IsVisible()) << c.hint;
    }
    // The password hint gives the keys to the password field; the account hint to the combo box's
    // edit part.
    EXPECT_EQ(window->GetHostWindow(), platform::GetFocus());
    EXPECT_EQ(window->passwordEdit, window->GetRole(FocusRole));
    platform::SetFocus(window->GetHostWindow());
    SetAccount(*window, "");
    window->StartLogin();
    EXPECT_EQ(window->accountCombo->editHandle(), platform::GetFocus());
}

TEST_F(LoginBehaviourTest, StatusLineCutsLongTextsAndNeverFormatsServerText) {
    LoginWindow* window = Open();
    ASSERT_NE(window, nullptr);
    const std::string longText(31, 'a');
    window->SetStatus(0xFF000000u, "%s", longText.c_str());
    EXPECT_EQ(std::string(30, 'a') + "...", window->statusLabel->text());
    EXPECT_EQ(longText, window->StatusTip());
    window->ShowStatus("100% %s %n");
    EXPECT_EQ("100% %s %n", window->statusLabel->text());
    EXPECT_EQ("", window->StatusTip());
    window->reportingEnabled = 0;
    window->SetStatus(0xFF000000u, "%s", "hidden");
    EXPECT_EQ("100% %s %n", window->statusLabel->text());
}

struct HeardStatus {
    postern::WindowHandle window;
    std::string text;
    std::uint32_t colour;
};

void HearStatus(void* context, postern::WindowHandle window, const char* text, std::uint32_t colour) {
    static_cast<std::vector<HeardStatus>*>(context)->push_back({window, text, colour});
}

// The host hears every text the line shows, whole, from the window it opened; nothing the line does
// not show, and nothing once it stops listening.
TEST_F(LoginBehaviourTest, HostHearsEachStatusTextWhole) {
    LoginWindow* window = Open();
    ASSERT_NE(window, nullptr);
    std::vector<HeardStatus> heard;
    ASSERT_EQ(1, PosternHostSetStatusListener(HearStatus, &heard));
    const std::string longText = "The account service did not answer in time.";
    window->SetStatus(0xFF102030u, "%s", longText.c_str());
    window->ShowEvent("%s", "Checking the account...");
    window->reportingEnabled = 0;
    window->SetStatus(0xFF000000u, "%s", "not shown");
    window->reportingEnabled = 1;
    PosternHostSetStatusListener(nullptr, &heard);
    window->SetStatus(0xFF000000u, "%s", "not heard");

    ASSERT_EQ(2u, heard.size());
    const auto host =
        static_cast<postern::WindowHandle>(static_cast<std::uintptr_t>(window->GetHostWindow()));
    EXPECT_EQ(host, heard[0].window);
    EXPECT_EQ(longText, heard[0].text);
    EXPECT_EQ(0xFF102030u, heard[0].colour);
    // The event form: the time, then the text.
    EXPECT_EQ(9 + std::string("Checking the account...").size(), heard[1].text.size()) << heard[1].text;
    EXPECT_EQ("Checking the account...", heard[1].text.substr(9));
    EXPECT_EQ(0xFF000000u, heard[1].colour);
}

// 5 is the window system's size message too: only one a program sends asks for the second phase.
TEST_F(LoginBehaviourTest, OnlyASentMessageFiveStartsTheSecondPhase) {
    LoginWindow* window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(1, controller_->SetBounds(10, 10, 420, 300));
    PumpMessages();
    EXPECT_EQ(0, window->requestMode);
    EXPECT_EQ(1, window->reportingEnabled);
    platform::SendMessage(window->GetHostWindow(), platform::WM_SIZE, 1, 0);
    EXPECT_EQ(1, window->requestMode);
    EXPECT_EQ(0, window->reportingEnabled);
}

// Events made on another thread reach the window on its own, through the posted message, and
// none reaches it once it is gone.
TEST_F(LoginBehaviourTest, SessionEventsFromAnotherThreadArriveOnTheWindowsThread) {
    LoginWindow* window = Open();
    ASSERT_NE(window, nullptr);
    std::thread transport([window] {
        window->relay.OnProgress(ProgressLoginSending);
        LoginResultRecord reply{};
        reply.result = 5;
        window->relay.OnLoginResult(reply);
    });
    transport.join();
    EXPECT_EQ(LoginText::IdleStatus, window->statusLabel->text()); // nothing before the loop runs
    PumpMessages();
    EXPECT_NE(std::string::npos, window->statusLabel->text().find("This account is"));
    EXPECT_EQ("This account is locked.", window->StatusTip().substr(9));

    window->relay.OnProgress(ProgressLoginSending);
    EXPECT_EQ(1u, window->relay.PendingCount());
    controller_->Close(0);
    PumpMessages(); // the queued event is dropped with the window
}

TEST_F(LoginBehaviourTest, EverySessionEndEnablesTheHostWindowAgain) {
    platform::WindowHandle parent = CreateParent();
    ASSERT_NE(parent, platform::WindowHandle::None);
    LoginWindow* window = Open(static_cast<WindowHandle>(parent));
    ASSERT_NE(window, nullptr);
    notices.clear();
    for (int code : {1, 0}) {
        platform::EnableWindow(window->GetHostWindow(), false);
        window->noticeCheck->SetChecked(code == 0 ? 1 : 0);
        window->OnSessionDone(code, "");
        EXPECT_TRUE(platform::IsWindowEnabled(window->GetHostWindow())) << code;
    }
    // Only the finished session tells the parent, with the notice record because the box is ticked.
    ASSERT_EQ(1u, notices.size());
    EXPECT_EQ(NoticeLoginCompleted, notices[0].code);
    EXPECT_EQ(reinterpret_cast<intptr_t>(window->noticeRecord), notices[0].value1);
    window->noticeCheck->SetChecked(0);
    window->OnSessionDone(0, "");
    ASSERT_EQ(2u, notices.size());
    EXPECT_EQ(0, notices[1].value1);
    controller_->Close(0);
    platform::DestroyWindow(parent);
}

// After a completed login (Remember off) the password the user typed is kept only where the host
// contract needs it, in memory that is never swapped out or dumped; once the window goes, nowhere.
TEST_F(LoginBehaviourTest, ThePasswordStaysOnlyInLockedUndumpedMemoryAndGoesWithTheWindow) {
    if (testing_support::SanitizedBuild)
        GTEST_SKIP() << "a scan of a sanitized process takes minutes";
    testing_support::RefusingPort refusing;
    LoginWindow* window = Open();
    ASSERT_NE(window, nullptr);
    // 16 fixed characters and 12 random ones, never held unmasked by the test: the random end is what
    // the scan looks for, so that freed copies (whose start the allocator overwrites) count too.
    constexpr uint8_t Mask = testing_support::MaskedSecret::Mask;
    std::vector<uint8_t> masked;
    for (char c : std::string("password-canary-"))
        masked.push_back(static_cast<uint8_t>(c ^ Mask));
    uint8_t noise[6] = {};
    ASSERT_EQ(static_cast<ssize_t>(sizeof noise), getrandom(noise, sizeof noise, 0));
    for (uint8_t byte : noise)
        for (int shift : {4, 0})
            masked.push_back(static_cast<uint8_t>("0123456789abcdef"[(byte >> shift) & 15] ^ Mask));
    explicit_bzero(noise, sizeof noise);
    testing_support::MaskedSecret canary(masked);
    constexpr size_t Tail = 12;
    ASSERT_TRUE(canary.Find(Tail).empty());

    SetAccount(*window, "alice");
    window->rememberCheck->checked = 0;
    {
        char typed[32] = {};
        canary.Unmasked(reinterpret_cast<uint8_t*>(typed));
        window->passwordEdit->SetText(typed);
        explicit_bzero(typed, sizeof typed);
    }
    window->selection.selectedHost = "127.0.0.1";
    window->selection.selectedPort = static_cast<int>(refusing.Port());
    ASSERT_EQ(1, window->ConnectSelected(0));
    // The login completes as a server would have it (the refused connection's end may come before
    // or after: the session's copy is in the same kind of memory either way).
    LoginResultRecord reply{};
    window->OnLoginResult(reply);
    PumpMessages();

    std::vector<uintptr_t> found = canary.Find(Tail);
    EXPECT_GE(found.size(), 2u) << "the field and the record hold it";
    for (uintptr_t at : found) {
        std::string flags = testing_support::MappingFlags(reinterpret_cast<const void*>(at));
        EXPECT_NE(std::string::npos, flags.find(" dd ")) << std::hex << at << ":" << flags;
        if (testing_support::MayLockSecretPages()) {
            EXPECT_NE(std::string::npos, flags.find(" lo ")) << std::hex << at << ":" << flags;
        }
    }

    controller_->Close(0);
    controller_->Release();
    controllers_.clear();
    PumpMessages();
    EXPECT_EQ(std::vector<uintptr_t>{}, canary.Find(Tail));
}

TEST_F(LoginBehaviourTest, TheCloseButtonAsksTheParentToClose) {
    platform::WindowHandle parent = CreateParent();
    ASSERT_NE(parent, platform::WindowHandle::None);
    LoginWindow* window = Open(static_cast<WindowHandle>(parent));
    ASSERT_NE(window, nullptr);
    notices.clear();
    window->OnNotify(window->closeButton, NotifyButtonClicked, 1, 0);
    PumpMessages();
    ASSERT_EQ(1u, notices.size());
    EXPECT_EQ(NoticeCloseRequested, notices[0].code);
    controller_->Close(0);
    platform::DestroyWindow(parent);
}

TEST_F(LoginBehaviourTest, CapsLockHintOnlyForTheExactKeyStates) {
    LoginWindow* window = Open();
    ASSERT_NE(window, nullptr);
    platform::Msg keyDown{};
    keyDown.hwnd = window->GetHostWindow();
    keyDown.message = platform::WM_KEYDOWN;
    keyDown.wParam = 'A';
    struct Case {
        bool toggled;
        bool held;
        bool hintOnKey;
        bool hintOnFocus;
    } cases[] = {{true, true, true, false},
                 {true, false, false, true},
                 {false, true, false, false},
                 {false, false, false, false}};
    for (const Case& c : cases) {
        // The key held (its press toggles), then the toggle set as the case wants it.
        if (c.held) {
            platform::InputKey(platform::VK_CAPITAL, true);
            PumpMessages();
        }
        platform::InputLockKeyState(platform::VK_CAPITAL, c.toggled);
        uint8_t keys[256] = {};
        ASSERT_TRUE(platform::GetKeyboardState(keys));
        ASSERT_EQ((c.toggled ? 1 : 0) | (c.held ? 0x80 : 0), keys[platform::VK_CAPITAL]);
        window->passwordEdit->SetRole(FocusRole);
        window->hintText.clear();
        window->KeyFilter(&keyDown);
        EXPECT_EQ(c.hintOnKey, window->hintText == LoginText::CapsLockHint) << c.toggled << c.held;
        window->hintText.clear();
        window->OnNotify(window->passwordEdit, NotifyEditFocus, 1, 0);
        EXPECT_EQ(c.hintOnFocus, window->hintText == LoginText::CapsLockHint) << c.toggled << c.held;
        if (c.held) {
            platform::InputKey(platform::VK_CAPITAL, false);
            PumpMessages();
        }
    }
}

// A click in the password field right after one in the account combo gives the field the keys (they
// went on into the combo when the press was taken for one outside the window).
TEST_F(LoginBehaviourTest, AClickInThePasswordFieldTakesTheKeysFromTheCombo) {
    LoginWindow* window = Open();
    ASSERT_NE(window, nullptr);
    platform::WindowHandle host = window->GetHostWindow();
    ASSERT_TRUE(ClickInWindow(host, 150, 165));
    PumpMessages();
    // A frame while the pointer is over the combo (another window): the host marks it outside.
    window->GetHost()->RunFrame();
    ASSERT_TRUE(ClickInWindow(host, 170, 196));
    PumpMessages();
    EXPECT_EQ(host, platform::GetFocus());
    EXPECT_EQ(window->passwordEdit, window->GetRole(FocusRole));
}

// ---- the plug-in windows, with the recording plug-ins ---------------------------------------------

namespace {

class LoginWindowPluginsTest : public LoginBehaviourTest {
protected:
    // The window over the recording plug-ins; the pop-up browser loaded as BuildWidgets does.
    LoginWindow* OpenWithPlugins(WindowHandle parent = WindowHandle::None) {
        LoginWindow* window = Open(parent);
        if (window == nullptr)
            return nullptr;
        window->plugins.folder = RecordingModules::Folder();
        window->plugins.openWebAddress = [this](std::string_view address) {
            opened.emplace_back(address);
            return true;
        };
        window->plugins.LoadBrowser();
        for (const char* kind : {"browser", "notice", "message", "account", "waiting"})
            modules.Log(kind);
        return window;
    }
    void Press(int32_t button) { modules.Entry<void (*)(int32_t)>("message", "RecordingPress")(button); }
    static bool Has(const std::string& log, const std::string& part) {
        return log.find(part) != std::string::npos;
    }

    RecordingModules modules;
    std::vector<std::string> opened;
};

QueueUpdateRecord Update(const char* text) {
    QueueUpdateRecord update{};
    update.value = 42;
    std::snprintf(update.text, sizeof update.text, "%s", text);
    return update;
}

LoginResultRecord Result(uint8_t status, const char* name = "") {
    LoginResultRecord reply{};
    reply.result = status;
    std::snprintf(reply.text12, sizeof reply.text12, "%s", name);
    return reply;
}

} // namespace

// The queue update arrives from the session's thread. Only a shown waiting window may take the host
// window's input away, and every way out of the login gives it back.
TEST_F(LoginWindowPluginsTest, QueueUpdateDisablesTheHostOnlyWhileTheWaitingWindowIsShown) {
    LoginWindow* window = Open();
    ASSERT_NE(window, nullptr);
    platform::WindowHandle host = window->GetHostWindow();
    window->plugins.folder = std::string(POSTERN_TEST_MODULES) + "/no-plugins/";
    window->relay.OnQueueUpdate(Update("position 3"));
    PumpMessages();
    EXPECT_EQ(42, window->plugins.stateCode);
    EXPECT_TRUE(platform::IsWindowEnabled(host)) << "no waiting window, yet the host is locked";

    window->plugins.folder = RecordingModules::Folder();
    modules.Log("waiting");
    struct End {
        const char* name;
        std::function<void()> act;
        bool idle; // the window's idle state afterwards
    };
    const End ends[] = {
        {"session failed", [window] { window->relay.OnSessionDone(1, ""); }, true},
        {"session done", [window] { window->relay.OnSessionDone(0, ""); }, true},
        {"cancel", [window] { window->OnNotify(window->cancelButton, NotifyButtonClicked, 1, 0); }, true},
        {"left the queue", [window] { window->OnModalResult(ResultQueueLeft, MessageResult::Ok); }, true},
        {"login refused", [window] { window->relay.OnLoginResult(Result(5)); }, false},
        {"back from the queue",
         [window] {
             PluginEvent back{WaitingBack, 0, 0};
             platform::SendMessage(window->GetHostWindow(), PluginEventMessage,
                                   window->plugins.GetWaitingWindow().object->Identity(),
                                   reinterpret_cast<platform::LParam>(&back));
         },
         true},
    };
    for (const End& end : ends) {
        window->SetIdle(0);
        window->relay.OnQueueUpdate(Update("position 2"));
        PumpMessages();
        EXPECT_TRUE(Has(modules.Log("waiting"), "queue position 2\nshow 1\n")) << end.name;
        EXPECT_FALSE(platform::IsWindowEnabled(host)) << end.name;
        end.act();
        PumpMessages();
        EXPECT_TRUE(platform::IsWindowEnabled(host)) << end.name;
        EXPECT_TRUE(Has(modules.Log("waiting"), "show 0\nreset 1\n")) << end.name;
        EXPECT_EQ(end.idle, window->loginButton->IsVisible()) << end.name;
    }
}

TEST_F(LoginWindowPluginsTest, ServerNoticeIsShownAndItsAnswerReadThroughTheEventMessage) {
    LoginWindow* window = OpenWithPlugins();
    ASSERT_NE(window, nullptr);
    ServerNoticeRecord notice{};
    notice.a = 7;
    notice.b = 9;
    notice.flag1 = 1;
    std::snprintf(notice.text, sizeof notice.text, "maintenance");
    window->relay.OnServerNotice(notice);
    PumpMessages();
    EXPECT_EQ("create noticeWindow parent=1 base=" + std::string(GetBaseDirectory()) +
                  "\nplace 308 235 408 297\nnotice maintenance 1 0\n",
              modules.Log("notice"));
    EXPECT_EQ(7u, window->plugins.noticeA);
    EXPECT_EQ(9u, window->plugins.noticeB);

    // As the plug-in reports it: sent to the host window with its identity.
    uintptr_t identity = window->plugins.GetNoticeDialog().object->Identity();
    PluginEvent answered{0, 0, 1};
    EXPECT_EQ(1, platform::SendMessage(window->GetHostWindow(), PluginEventMessage, identity,
                                       reinterpret_cast<platform::LParam>(&answered)));
    EXPECT_EQ("show 0\nanswer\n", modules.Log("notice"));
    platform::SendMessage(window->GetHostWindow(), PluginEventMessage, identity + 0x1000,
                          reinterpret_cast<platform::LParam>(&answered));
    EXPECT_EQ("", modules.Log("notice")) << "an event of an unknown source was acted on";
}

// Statuses 14 and 15 ask first; only an affirmative answer hands the record to the account window.
TEST_F(LoginWindowPluginsTest, TermsStatusesAskThenAnswerThroughTheAccountWindow) {
    LoginWindow* window = OpenWithPlugins();
    ASSERT_NE(window, nullptr);
    struct Case {
        uint8_t status;
        int32_t button;
        const char* decision; // null: the account window is not asked
    } cases[] = {{15, MessageResult::Yes, "accept"},
                 {14, MessageResult::Yes, "decline"},
                 {15, MessageResult::Ok, "accept"},
                 {15, MessageResult::No, nullptr},
                 {14, MessageResult::No, nullptr}};
    for (const Case& c : cases) {
        EXPECT_TRUE(window->OnLoginResult(Result(c.status)));
        std::string asked = modules.Log("message");
        EXPECT_TRUE(Has(asked, std::string("prepare ") + LoginText::TermsQuestion + " 0x4003 " +
                                   (c.status == 15 ? "1002" : "1003") + "\nshow 1\n"))
            << asked;
        Press(c.button);
        std::string account = modules.Log("account");
        if (c.decision == nullptr) {
            EXPECT_EQ("", account) << int(c.status);
            continue;
        }
        EXPECT_TRUE(
            Has(account, "machine " + window->machineInfo.identityText + "\n" + c.decision + "\nshow 0\n"))
            << account;
    }
}

TEST_F(LoginWindowPluginsTest, YesToTheAcceptedQuestionHandsTheLoginToTheParent) {
    platform::WindowHandle parent = CreateParent();
    ASSERT_NE(parent, platform::WindowHandle::None);
    LoginWindow* window = OpenWithPlugins(static_cast<WindowHandle>(parent));
    ASSERT_NE(window, nullptr);
    notices.clear();
    LoginReplyRecord reply{};
    reply.result = 1;
    EXPECT_TRUE(window->OnLoginReply(reply));
    EXPECT_TRUE(
        Has(modules.Log("message"), std::string("prepare ") + LoginText::AcceptedQuestion + " 0x3 1001"));
    Press(MessageResult::Yes);
    ASSERT_EQ(1u, notices.size());
    EXPECT_EQ(NoticeLoginAccepted, notices[0].code);
    controller_->Close(0);
    platform::DestroyWindow(parent);
}

TEST_F(LoginWindowPluginsTest, AccountNeedingAttentionOpensItsPageWithoutThePassword) {
    LoginWindow* window = OpenWithPlugins();
    ASSERT_NE(window, nullptr);
    window->settingsByName[PluginNames::AttentionPageSetting] = {PluginNames::AttentionPageSetting,
                                                                 "https://accounts.test/fix", ""};
    std::snprintf(window->password, sizeof window->password, "Secret9");
    window->OnLoginResult(Result(2, "bob smith"));
    std::string browser = modules.Log("browser");
    EXPECT_TRUE(Has(browser, "open accountPage " +
                                 AccountAttentionAddress("https://accounts.test/fix",
                                                         window->settings.webMode, "bob smith") +
                                 " 764 654"))
        << browser;
    EXPECT_FALSE(Has(browser, "Secret9"));
    EXPECT_TRUE(Has(modules.Log("message"), " 0x4001 -1\nshow 1\n"));
}

TEST_F(LoginWindowPluginsTest, LinksOpenThePopUpOrTheUsersBrowserByWebMode) {
    LoginWindow* window = OpenWithPlugins();
    ASSERT_NE(window, nullptr);
    window->settingsByName[PluginNames::AccountPageSetting] = {PluginNames::AccountPageSetting,
                                                               "https://accounts.test/new", ""};
    window->settingsByName[PluginNames::PasswordPageSetting] = {PluginNames::PasswordPageSetting,
                                                                "https://accounts.test/pw", ""};
    window->settings.accountPageUrl = "https://accounts.test/own";
    for (int32_t webMode : {0, 2}) {
        window->settings.webMode = webMode;
        opened.clear();
        window->OnNotify(window->accountLinkButton, NotifyButtonClicked, 1, 0);
        window->OnNotify(window->passwordLinkButton, NotifyButtonClicked, 1, 0);
        std::string browser = modules.Log("browser");
        std::vector<std::string> expected;
        if (webMode == 0)
            EXPECT_TRUE(
                Has(browser, "open accountPage " + AccountPageAddress("https://accounts.test/new", 0)))
                << browser;
        else
            expected.push_back("https://accounts.test/own");
        expected.push_back(PasswordPageAddress("https://accounts.test/pw", webMode));
        EXPECT_EQ(expected, opened) << webMode;
        EXPECT_EQ(webMode == 0, Has(browser, "open ")) << webMode;
    }
    // The pop-up browser sees the keys first.
    platform::Msg key{};
    key.hwnd = window->GetHostWindow();
    key.message = platform::WM_KEYDOWN;
    EXPECT_EQ(1, window->KeyFilter(&key));
}

// The same rule through the host's real path: key messages from the queue (whose key state follows
// each message as it is taken) offered to PreTranslate. Shift never matters; only the press that
// turns Caps Lock on (state 0x81) in the password field shows the hint, and any other key there
// hides it.
TEST_F(LoginBehaviourTest, CapsLockHintThroughPreTranslateForEachKeyState) {
    LoginWindow* window = Open();
    ASSERT_NE(window, nullptr);
    platform::WindowHandle host = window->GetHostWindow();
    auto pumpThroughPreTranslate = [&] {
        platform::Msg msg;
        for (int guard = 0; guard < 1000 && platform::PeekMessage(&msg, platform::WindowHandle::None, 0, 0,
                                                                  platform::PM_REMOVE);
             ++guard) {
            Message message;
            message.window = static_cast<WindowHandle>(msg.hwnd);
            message.message = msg.message;
            message.wParam = msg.wParam;
            message.lParam = msg.lParam;
            bool key = msg.message >= platform::WM_KEYDOWN && msg.message <= platform::WM_CHAR;
            if (!key || controller_->PreTranslate(&message) == 0) {
                platform::TranslateMessage(msg);
                platform::DispatchMessage(msg);
            }
        }
    };
    struct Case {
        const char* name;
        bool lockOn;    // before the press
        bool shiftHeld; // around the press
        unsigned key;
        bool inPassword; // the password field holds the focus role
        bool hint;
    } cases[] = {
        {"Caps Lock turned on", false, false, platform::VK_CAPITAL, true, true},
        {"Caps Lock turned on with Shift", false, true, platform::VK_CAPITAL, true, true},
        {"Caps Lock turned off", true, false, platform::VK_CAPITAL, true, false},
        {"a letter with Caps Lock on", true, false, 'A', true, false},
        {"a letter with Caps Lock on and Shift", true, true, 'A', true, false},
        {"Shift alone with Caps Lock on", true, false, platform::VK_SHIFT, true, false},
        {"Caps Lock turned on in the account field", false, false, platform::VK_CAPITAL, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::SetFocus(host);
        if (c.inPassword)
            window->passwordEdit->SetRole(FocusRole);
        else
            window->ClearRole(FocusRole);
        pumpThroughPreTranslate();
        platform::InputLockKeyState(platform::VK_CAPITAL, c.lockOn);
        // A hint that is already there: a key that does not show it hides it (in the field).
        window->hintText = "earlier hint";
        if (c.shiftHeld)
            platform::InputKey(platform::VK_SHIFT, true);
        platform::InputKey(c.key, true);
        pumpThroughPreTranslate();
        if (c.hint)
            EXPECT_EQ(LoginText::CapsLockHint, window->hintText);
        else
            EXPECT_EQ(c.inPassword ? "" : "earlier hint", window->hintText);
        platform::InputKey(c.key, false);
        if (c.shiftHeld)
            platform::InputKey(platform::VK_SHIFT, false);
        pumpThroughPreTranslate();
    }
}
