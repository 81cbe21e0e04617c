// The login window's behaviour inside this process: hints, the status line, the second-phase
// message, the session events through the relay, the Caps Lock hint and the host window's state.
#include "app/HostInput.h"
#include "app/LibraryFixture.h"
#include "app/LoginWindow.h"
#include "app/PasswordEdit.h"
#include "app/widgets/ImageButton.h"
#include "app/widgets/ImageCheckBox.h"
#include "platform/window/Input.h"
#include "platform/window/Window.h"
#include "platform/window/WindowConstants.h"
#include "skin/SkinComboBox.h"
#include "ui/controls/TextLabel.h"
#include "ui/core/HostFixture.h"

#include <postern/Host.h>

#include <cstring>
#include <thread>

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
    // The password hint gives the keys to the combo box (which hands them to its edit part); so
    // does the account hint.
    EXPECT_EQ(window->accountCombo->editHandle(), platform::GetFocus());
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
