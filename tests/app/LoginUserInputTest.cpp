// The login window driven as a user drives it: clicks at the widgets' places and keys typed into
// whatever holds the keyboard, through the window layer's input path. Where the keys go after a hint,
// the remembered accounts' drop-down, the notice line.
#include "app/HandoffFile.h"
#include "app/HostInput.h"
#include "app/LibraryFixture.h"
#include "app/LoginWindow.h"
#include "app/PasswordEdit.h"
#include "app/RecordingModules.h"
#include "app/widgets/ImageButton.h"
#include "app/widgets/ImageCheckBox.h"
#include "common/ServerProcess.h"
#include "common/TempDir.h"
#include "native/ControlConstants.h"
#include "platform/text/CodePage.h"
#include "platform/window/Input.h"
#include "platform/window/Window.h"
#include "platform/window/WindowConstants.h"
#include "skin/SkinComboBox.h"
#include "ui/controls/TextLabel.h"
#include "ui/core/HostFixture.h"

#include <postern/Host.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace postern;
using namespace postern::testing;

namespace {

class LoginUserInputTest : public LibraryTest {
protected:
    LoginWindow* Open() {
        controller_ = OpenWindow();
        window_ = controller_ != nullptr ? controller_->GetLoginWindow() : nullptr;
        if (window_ != nullptr)
            platform::SetFocus(window_->GetHostWindow());
        return window_;
    }
    void Reopen() {
        controller_->Close(0);
        PumpMessages();
        Open();
    }
    platform::WindowHandle Host() const { return window_->GetHostWindow(); }
    // A click in the middle of a widget of the window.
    void Click(Widget* widget) {
        const platform::Rect& r = widget->GetScreenRect();
        ASSERT_TRUE(ClickInWindow(Host(), (r.left + r.right) / 2, (r.top + r.bottom) / 2));
        PumpMessages();
    }
    // A click in the account combo's field (a native window of its own).
    void ClickAccountField() {
        platform::Rect r{};
        platform::GetWindowRect(window_->accountCombo->editHandle(), &r);
        platform::InputMouseMove(r.left + 5, (r.top + r.bottom) / 2);
        platform::InputMouseButton(platform::MouseButton::Left, true);
        platform::InputMouseButton(platform::MouseButton::Left, false);
        PumpMessages();
    }
    static void Type(const char* text) {
        platform::InputText(text);
        PumpMessages();
    }
    static void Press(unsigned key) {
        platform::InputKey(key, true);
        platform::InputKey(key, false);
        PumpMessages();
    }
    std::string AccountText() const { return window_->accountCombo->Text(); }
    std::string PasswordText() const { return window_->passwordEdit->GetText(); }
    bool ComboHasKeys() const { return platform::GetFocus() == window_->accountCombo->editHandle(); }

    LoginController* controller_ = nullptr;
    LoginWindow* window_ = nullptr;
};

} // namespace

// After each hint the keys go to the field the hint names: typed text lands there (masked in the
// password field), nowhere else, and only that field shows a caret.
TEST_F(LoginUserInputTest, AfterEachHintTypingLandsInTheFieldItNames) {
    ASSERT_NE(Open(), nullptr);
    enum Field { Account, Password };
    struct Case {
        const char* name;
        const char* account;
        const char* password;
        Field startIn; // where the keys were when the login was asked for
        bool byEnter;  // Enter in that field, else a click on the login button
        const char* hint;
        Field named;
    } cases[] = {
        {"password missing, Enter in the account field", "alice", "", Account, true, LoginText::PasswordHint,
         Password},
        {"password missing, login clicked from the account field", "alice", "", Account, false,
         LoginText::PasswordHint, Password},
        {"password missing, login clicked from the password field", "alice", "", Password, false,
         LoginText::PasswordHint, Password},
        {"account missing, Enter in the password field", "", "pw", Password, true, LoginText::AccountHint,
         Account},
        {"account missing, login clicked from the password field", "", "pw", Password, false,
         LoginText::AccountHint, Account},
        {"both missing, Enter in the account field", "", "", Account, true, LoginText::AccountHint, Account},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_->agreementCheck->SetChecked(1);
        platform::SetWindowText(window_->accountCombo->window(), c.account);
        window_->passwordEdit->SetText(c.password);
        if (c.startIn == Account)
            ClickAccountField();
        else
            Click(window_->passwordEdit);
        ASSERT_EQ(c.startIn == Account, ComboHasKeys());
        if (c.byEnter)
            Press(platform::VK_RETURN);
        else
            Click(window_->loginButton);
        ASSERT_EQ(c.hint, window_->hintText);
        ASSERT_TRUE(window_->loginButton->IsVisible()) << "a hint leaves the window idle";

        window_->GetHost()->RunFrame();
        EXPECT_EQ(c.named == Account, ComboHasKeys());
        if (ComboHasKeys()) {
            EXPECT_FALSE(window_->passwordEdit->caretShown()) << "two carets";
        }
        Type("typed9");
        if (c.named == Password) {
            EXPECT_EQ(std::string(c.password) + "typed9", PasswordText());
            EXPECT_EQ(c.account, AccountText()) << "the password went into the account field";
            EXPECT_EQ(std::string(PasswordText().size(), window_->passwordEdit->mask()),
                      window_->passwordEdit->displayText());
        } else {
            EXPECT_EQ(std::string(c.account) + "typed9", AccountText());
            // (A new name empties the password field: the password belonged to the name before.)
            EXPECT_EQ(std::string::npos, PasswordText().find("typed9"));
        }
        window_->passwordEdit->Clear();
        platform::SetWindowText(window_->accountCombo->window(), "");
    }
}

// The notice line is the notice box's label: a click on it ticks the box and logs in, as the
// box's own click does.
TEST_F(LoginUserInputTest, ClickingTheNoticeLineTicksTheBoxAndLogsIn) {
    ASSERT_NE(Open(), nullptr);
    window_->agreementCheck->SetChecked(1);
    window_->noticeCheck->SetChecked(0);
    window_->hintText.clear();
    ASSERT_TRUE(window_->noticeLabel->IsVisible());
    Click(window_->noticeLabel);
    EXPECT_EQ(1, window_->noticeCheck->checked);
    EXPECT_EQ(LoginText::AccountHint, window_->hintText) << "the login was not asked for";
}

// ---- the remembered accounts ----------------------------------------------------------------------

namespace {

class RememberedAccountsTest : public LoginUserInputTest {
protected:
    // Remembers the names (the first one oldest) as logins would, and shows them.
    void Remember(const std::vector<std::string>& names) {
        for (const std::string& name : names)
            window_->accountHistory.AddToHistory(name.c_str(), "", false, "", nullptr);
        window_->accountHistory.SaveHistory();
        Click(window_->firstRadio); // shows the accounts of the first kind
    }
    platform::WindowHandle List() const { return window_->accountCombo->listHandle(); }
    int Count() const {
        return static_cast<int>(
            platform::SendMessage(window_->accountCombo->window(), native::CB_GETCOUNT, 0, 0));
    }
    std::string Item(int index) const {
        char text[256] = {};
        platform::SendMessage(window_->accountCombo->window(), native::CB_GETLBTEXT,
                              static_cast<platform::WParam>(index), reinterpret_cast<platform::LParam>(text));
        return text;
    }
    // The items whose whole row lies inside the open list.
    std::vector<std::string> ShownItems() const {
        std::vector<std::string> shown;
        platform::Rect client{};
        platform::GetClientRect(List(), &client);
        for (int i = 0; i < Count(); ++i) {
            platform::Rect row{};
            platform::SendMessage(List(), native::LB_GETITEMRECT, static_cast<platform::WParam>(i),
                                  reinterpret_cast<platform::LParam>(&row));
            if (row.top >= 0 && row.bottom <= client.bottom)
                shown.push_back(Item(i));
        }
        return shown;
    }
    bool Dropped() const {
        return platform::SendMessage(window_->accountCombo->window(), native::CB_GETDROPPEDSTATE, 0, 0) != 0;
    }
    void OpenList() {
        platform::Rect face{};
        platform::GetWindowRect(window_->accountCombo->window(), &face);
        // The arrow at the right end of the face.
        platform::InputMouseMove(face.right - 8, (face.top + face.bottom) / 2);
        platform::InputMouseButton(platform::MouseButton::Left, true);
        platform::InputMouseButton(platform::MouseButton::Left, false);
        PumpMessages();
    }
};

std::vector<std::string> Names(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i)
        names.push_back("account" + std::to_string(i));
    return names;
}

} // namespace

TEST_F(RememberedAccountsTest, TheOpenListShowsEveryAccountThatFits) {
    ASSERT_NE(Open(), nullptr);
    for (int count : {3, 5}) {
        SCOPED_TRACE(count);
        window_->accountHistory.Entries().clear();
        Remember(Names(count));
        ASSERT_EQ(count, Count());
        ClickAccountField();
        OpenList();
        ASSERT_TRUE(Dropped());
        std::vector<std::string> all;
        for (int i = 0; i < count; ++i)
            all.push_back(Item(i));
        EXPECT_EQ(all, ShownItems());
        Press(platform::VK_ESCAPE);
        EXPECT_FALSE(Dropped()) << "Escape leaves the list open";
    }
}

// More accounts than rows: Down walks every one (the list scrolls to keep it in sight), Up walks back,
// the wheel scrolls, Escape closes.
TEST_F(RememberedAccountsTest, KeysAndTheWheelReachEveryAccount) {
    ASSERT_NE(Open(), nullptr);
    const int count = 12;
    Remember(Names(count));
    ASSERT_EQ(count, Count());
    ClickAccountField();
    OpenList();
    ASSERT_TRUE(Dropped());
    platform::SendMessage(window_->accountCombo->window(), native::CB_SETCURSEL, 0, 0);
    std::vector<std::string> walked{AccountText()};
    for (int i = 1; i < count; ++i) {
        Press(platform::VK_DOWN);
        walked.push_back(AccountText());
        std::vector<std::string> shown = ShownItems();
        EXPECT_NE(shown.end(), std::find(shown.begin(), shown.end(), AccountText())) << i;
    }
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i)
        expected.push_back(Item(i));
    EXPECT_EQ(expected, walked);
    ASSERT_TRUE(Dropped());
    Press(platform::VK_UP);
    EXPECT_EQ(Item(count - 2), AccountText());

    // The wheel: back to the top, then down until the last row shows (and no further).
    for (int i = 0; i < count; ++i)
        platform::InputMouseWheel(platform::WHEEL_DELTA);
    PumpMessages();
    EXPECT_EQ(Item(0), ShownItems().front());
    for (int i = 0; i < 2 * count; ++i)
        platform::InputMouseWheel(-platform::WHEEL_DELTA);
    PumpMessages();
    std::vector<std::string> shown = ShownItems();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(Item(count - 1), shown.back());
    EXPECT_GT(shown.size(), 2u) << "scrolled past the end";

    Press(platform::VK_ESCAPE);
    EXPECT_FALSE(Dropped());
}

// Removing an account (its delete button, then Yes) takes it out of the list and out of the saved
// history at once: it is not back when the window opens again.
TEST_F(RememberedAccountsTest, ARemovedAccountStaysRemovedAfterARestart) {
    ASSERT_NE(Open(), nullptr);
    window_->plugins.folder = RecordingModules::Folder();
    Remember(Names(3));
    ASSERT_EQ(3, Count());
    platform::SendMessage(window_->accountCombo->window(), native::CB_SETCURSEL, 1, 0);
    const std::string removed = AccountText();
    ASSERT_FALSE(removed.empty());
    // The delete button at the right end of the row.
    ClickAccountField();
    OpenList();
    ASSERT_TRUE(Dropped());
    platform::Rect row{};
    platform::SendMessage(List(), native::LB_GETITEMRECT, 1, reinterpret_cast<platform::LParam>(&row));
    platform::Point button{row.right - 12, row.top + 16};
    platform::ClientToScreen(List(), &button);
    platform::InputMouseMove(button.x, button.y);
    platform::InputMouseButton(platform::MouseButton::Left, true);
    platform::InputMouseButton(platform::MouseButton::Left, false);
    PumpMessages();
    ASSERT_EQ(removed, AccountText());
    // The question goes to the message box, and its Yes removes the account.
    RecordingModules modules;
    EXPECT_NE(std::string::npos, modules.Log("message").find(removed));
    modules.Entry<void (*)(int32_t)>("message", "RecordingPress")(MessageResult::Yes);
    ASSERT_EQ(2, Count());

    Reopen();
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(2, Count());
    for (int i = 0; i < Count(); ++i)
        EXPECT_NE(removed, Item(i));
}

// ---- characters and lengths the fields cannot take -------------------------------------------------

// A character the field cannot take is refused with a hint that says so, never typed as something
// else: a password typed with letters the field refuses is never the shorter one that would reach the
// server in silence.
TEST_F(LoginUserInputTest, RefusedCharactersAreSaidAndNeverTypedAsOthers) {
    ASSERT_NE(Open(), nullptr);
    const unsigned pinned = platform::GetACP();
    enum Field { Account, Password };
    struct Case {
        unsigned page;
        Field field;
        const char* typed; // UTF-8, as a user's input method commits it
        const char* hint;  // right after it (null: none)
        const char* then;  // typed next (a character the field takes hides the hint)
        const char* kept;  // UTF-8: what the field holds in the end
    } cases[] = {
        {936, Account, "Zo\xC3\xAB", LoginText::AccountCharacterHint, " \xC3\x85sa", "Zo sa"},
        {1252, Account, "Zo\xC3\xAB", nullptr, " \xC3\x85sa", "Zo\xC3\xAB \xC3\x85sa"},
        {936, Account, "\xE5\xBC\xA0\xE4\xB8\x89", nullptr, "", "\xE5\xBC\xA0\xE4\xB8\x89"},
        {1251, Account, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", nullptr, "", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"},
        {936, Password, "p\xC3\xA4", LoginText::PasswordCharacterHint, "ssw\xC3\xB6rd", "psswrd"},
        {1252, Password, "p\xC3\xA4", LoginText::PasswordCharacterHint, "ssw\xC3\xB6rd", "psswrd"},
        {936, Password, "Secret9!", nullptr, "", "Secret9!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + " " + c.typed);
        ASSERT_TRUE(platform::SetActiveCodePage(c.page));
        window_->passwordEdit->Clear();
        platform::SetWindowText(window_->accountCombo->window(), "");
        if (c.field == Account)
            ClickAccountField();
        else
            Click(window_->passwordEdit);
        window_->hintText.clear();
        ASSERT_EQ(1, PosternHostTypeText(c.typed));
        PumpMessages();
        EXPECT_EQ(c.hint != nullptr ? c.hint : "", window_->hintText);
        ASSERT_EQ(1, PosternHostTypeText(c.then));
        PumpMessages();
        std::string kept;
        ASSERT_TRUE(platform::Utf8ToAnsi(c.kept, kept));
        std::string held = c.field == Account ? AccountText() : PasswordText();
        EXPECT_EQ(kept, held);
        EXPECT_EQ(std::string::npos, held.find('?')) << "a stand-in was typed";
    }
    platform::SetActiveCodePage(pinned);
}

// The account field takes names up to its limit and says so when it is full.
TEST_F(LoginUserInputTest, TheAccountFieldSaysWhenItIsFull) {
    ASSERT_NE(Open(), nullptr);
    const int limit = window_->accountCombo->textLimit;
    ClickAccountField();
    window_->hintText.clear();
    Type(std::string(static_cast<size_t>(limit), 'n').c_str());
    EXPECT_EQ(std::string(static_cast<size_t>(limit), 'n'), AccountText());
    EXPECT_EQ("", window_->hintText) << "a hint before the field was full";
    Type("x");
    EXPECT_EQ(std::string(static_cast<size_t>(limit), 'n'), AccountText());
    EXPECT_EQ(LoginText::AccountLimitHint, window_->hintText);
}

// ---- a long name through a whole login -------------------------------------------------------------

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct SecondPhaseSink final : HostSink {
    void OnAccountText(const char*) override {}
    void OnAccountResult(std::int32_t, const char*) override { ++firstPhaseAnswers; }
    void OnSecondPhaseResult(std::int32_t mode, std::int32_t value, const char* text) override {
        results.push_back({mode, value, text != nullptr ? text : ""});
    }
    void OnMachineString(const char*) override {}
    struct Result {
        std::int32_t mode;
        std::int32_t value;
        std::string text;
    };
    std::vector<Result> results;
    int firstPhaseAnswers = 0;
};

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

// A name as long as the field takes logs in, and its second phase presents the whole name with the
// ticket: the server issued the ticket to that name, not to the 31 bytes the account record keeps.
TEST_F(LoginUserInputTest, ANameAsLongAsTheFieldTakesLogsInThroughBothPhases) {
    testing_support::TempDir folder;
    ASSERT_NE(Open(), nullptr);
    const std::string name =
        "long" + std::string(static_cast<size_t>(window_->accountCombo->textLimit) - 8, 'n') + "tail";
    const std::string password = "Wonder42";
    testing_support::WriteFile(folder.Path() + "/accounts.txt", name + " " + password + "\n");
    testing_support::ServerProcess server({"--accounts", folder.Path() + "/accounts.txt"});
    ASSERT_TRUE(server.Started());
    window_->selection.servers.clear();
    window_->selection.servers[0] = {0, "server", "127.0.0.1", static_cast<int>(server.Port()), 0};
    std::snprintf(window_->selection.defaultHost, sizeof window_->selection.defaultHost, "127.0.0.1");
    window_->selection.defaultPort = static_cast<uint16_t>(server.Port());
    SecondPhaseSink sink;
    ASSERT_EQ(1, SetHostSink(&sink));

    window_->agreementCheck->SetChecked(1);
    ClickAccountField();
    Type(name.c_str());
    ASSERT_EQ(name, AccountText());
    Press(platform::VK_TAB);
    Type(password.c_str());
    Press(platform::VK_RETURN);
    auto waitFor = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 3000 && !done(); ++i) {
            PumpMessages();
            window_->GetHost()->RunFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return Contains(server.ErrorOutput(), "login confirmation"); }))
        << server.ErrorOutput();
    EXPECT_TRUE(Contains(server.ErrorOutput(), "password=ok")) << server.ErrorOutput();

    // The first session's own ticket request is answered before the host asks for more.
    ASSERT_TRUE(waitFor([&] { return sink.firstPhaseAnswers > 0; })) << server.ErrorOutput();
    const std::string checked = "ticket account=" + name + " session=";
    ASSERT_EQ(1u, Count(server.ErrorOutput(), checked)) << server.ErrorOutput();

    // The host asks for the second phase (message 5, request mode 1): a connection of its own that
    // presents the ticket with the name.
    platform::SendMessage(Host(), platform::WM_SIZE, 1, 0);
    ASSERT_TRUE(waitFor([&] { return !sink.results.empty(); })) << server.ErrorOutput();
    EXPECT_EQ(1, sink.results[0].mode);
    EXPECT_EQ("ticket accepted", sink.results[0].text) << server.ErrorOutput();
    EXPECT_EQ(2u, Count(server.ErrorOutput(), checked)) << server.ErrorOutput();
    EXPECT_EQ(0u, Count(server.ErrorOutput(), "ticket=bad")) << server.ErrorOutput();
    SetHostSink(nullptr);
}

// The window that wrote a hand-off leaves it to the next instance: the host closes that window before
// the next instance reads.
TEST_F(LoginUserInputTest, ClosingTheWindowThatWroteAHandoffKeepsIt) {
    testing_support::TempDir hostFolder;
    SetHandoffDirectory(hostFolder.Path());
    ASSERT_NE(Open(), nullptr);
    platform::SetWindowText(window_->accountCombo->window(), "alice");
    std::snprintf(window_->password, sizeof window_->password, "Handed9");
    LoginReplyRecord reply{};
    reply.result = 2; // accepted, hand off at once
    ASSERT_TRUE(window_->OnLoginReply(reply));
    controller_->Close(0);
    PumpMessages();
    HandoffLogin login;
    EXPECT_TRUE(TakeHandoff(login));
    EXPECT_EQ("alice", login.accountName);
    EXPECT_EQ("Handed9", login.password);
    SetHandoffDirectory("");
}
