/*
 * Drives the account confirmation plugin through the plugin driver. Each test prepares an account
 * record and machine text as the login window would, then shows the window. The tests check what
 * the window displays, which event and parent calls each way of answering produces, and that the
 * login window's own answer through AnswerAccount stays silent.
 */
#include "PluginDriver.h"

#include "platform/window/WindowConstants.h"

#include <cstring>

using namespace postern;
using namespace postern::testing;
using platform::WindowHandle;

namespace {

class AccountPluginTest : public PluginWindowTest {
protected:
    // The account window as the login window prepares it, then shown for the user.
    WindowHandle ShowAccount(const char* name, const char* mail) {
        // The record is value-initialised and each copy leaves the last byte untouched, so every
        // field stays terminated even for long input. The password is a marker that the tests look
        // for in the shown text.
        AccountRecord record{};
        std::strncpy(record.accountName, name, sizeof record.accountName - 1);
        std::strncpy(record.mailName, mail, sizeof record.mailName - 1);
        std::strncpy(record.password, "canary-secret", sizeof record.password - 1);
        auto* account = static_cast<AccountPlugin*>(plugins.GetAccountDialog().object);
        // Returns None when the driver has no account dialog object, so the caller's ASSERT_NE
        // catches it.
        if (account == nullptr)
            return WindowHandle::None;
        account->SetAccountRecord(&record);
        account->SetMachineText("00-1B-44-11-3A-B7/WD-123");
        account->Show(1);
        return FindPluginWindow(PluginNames::AccountWindow);
    }
};

TEST_F(AccountPluginTest, ShowsTheAccountAndTheMachineButNeverThePassword) {
    WindowHandle account = ShowAccount("alice", "");
    ASSERT_NE(WindowHandle::None, account);
    EXPECT_EQ(window_, platform::GetParent(account));
    EXPECT_EQ("alice", TextOf(account, "accountName"));
    EXPECT_EQ("00-1B-44-11-3A-B7/WD-123", TextOf(account, "computerText"));
    // No text widget may contain any part of the password marker.
    for (const char* name : {"question", "accountLabel", "accountName", "computerLabel", "computerText"})
        EXPECT_EQ(std::string::npos, TextOf(account, name).find("canary")) << name;
    ASSERT_NE(nullptr, SavePicture(account, "account"));

    // An account known by its mail address only shows that.
    account = ShowAccount("", "bob@example.org");
    EXPECT_EQ("bob@example.org", TextOf(account, "accountName"));
}

TEST_F(AccountPluginTest, AcceptStartsTheLoginAndDeclineOnlyHides) {
    struct Way {
        const char* action;
        int32_t code;
        std::vector<std::string> calls;
    } const ways[] = {
        {"Accept", AccountAccepted, {"StartLogin"}},
        {"Enter", AccountAccepted, {"StartLogin"}},
        {"Decline", AccountDeclined, {}},
        {"closeButton", AccountDeclined, {}},
        {"Escape", AccountDeclined, {}},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.action);
        // Events and parent calls are cleared for each way, so each check sees only that action's
        // output. Exactly one event is expected whatever the action.
        events.clear();
        parent.calls.clear();
        WindowHandle account = ShowAccount("alice", "");
        std::string action = way.action;
        if (action == "Escape" || action == "Enter")
            PressKey(account, action == "Escape" ? platform::VK_ESCAPE : platform::VK_RETURN);
        else
            Click(account, action);
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(way.code, events[0].code);
        EXPECT_EQ(way.calls, parent.calls);
        EXPECT_FALSE(platform::IsWindowVisible(account));
    }
}

TEST_F(AccountPluginTest, TheWindowsOwnDecisionSendsNoEvent) {
    // AnswerAccount is the login window deciding: no event may start a second login.
    AccountRecord record{};
    std::strncpy(record.accountName, "alice", sizeof record.accountName - 1);
    ASSERT_TRUE(plugins.AnswerAccount(record, "machine", true));
    ASSERT_TRUE(plugins.AnswerAccount(record, "machine", false));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(parent.calls.empty());
    // The window still shows alice, so AnswerAccount did fill it from the record even though
    // nothing was sent.
    EXPECT_EQ("alice", TextOf(FindPluginWindow(PluginNames::AccountWindow), "accountName"));
}

} // namespace
