// The logins that need no typing, the hand-off from an earlier instance and a remembered password
// (both keep their password in the credential store, so they run only where a Secret Service answers;
// scripts/with-test-session gives the tests a private one), and what a hint leaves the user to do.
#include "common/ServerProcess.h"
#include "tools/LoginRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// The login button of the default layout.
constexpr const char* ClickLogin = "click 338 263\n";
// The "Remember" box of the default layout.
constexpr const char* TickRemember = "click 110 223\n";

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class LoginFlowRunTest : public LoginRunTest {
protected:
    void SetUp() override {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (bus == nullptr || *bus == '\0')
            GTEST_SKIP() << "no session bus (run through scripts/with-test-session)";
        if (!HaveProgram("secret-tool"))
            GTEST_SKIP() << "secret-tool is not installed (scripts/bootstrap installs it)";
    }

    // What the credential store holds under the target, as any program of the user reads it.
    static std::string StoredSecret(const std::string& target) {
        std::string secret;
        RunCommand("secret-tool lookup target '" + target + "' 2>/dev/null", &secret);
        return secret;
    }

    const std::string account = "flow" + std::to_string(::getpid());
};

TEST_F(LoginFlowRunTest, AHandOffLogsTheNextInstanceInWithoutTyping) {
    const std::string canary = "HandoffCanary4kV";
    Accounts(account + " " + canary + "\n");
    std::string firstLog;
    {
        // This server accepts the login in its first reply, so the window hands the login on.
        WriteFile(run.dir() / "accept.txt", "login-reply 2\n");
        ServerProcess accepting(
            {"--accounts", run.dir() / "accounts.txt", "--scenario", run.dir() / "accept.txt"});
        ASSERT_TRUE(accepting.Started());
        run.ServeFrom(accepting.Port());
        ToolRun first = run.Play(TypeLogin(account, canary) + "key Return\nwait-event parentNotice 60\n");
        ASSERT_EQ(first.status, 0) << first.err << first.out;
        EXPECT_TRUE(Contains(first.out, "{\"event\":\"parentNotice\",\"code\":3}")) << first.out;
        firstLog = accepting.ErrorOutput();
    }
    const std::string handoff = run.dir() / "bin/postern-handoff.ini";
    ASSERT_TRUE(FileExists(handoff));
    EXPECT_TRUE(Contains(ReadFile(handoff), account)) << ReadFile(handoff);
    EXPECT_EQ(canary, StoredSecret("postern:handoff"));

    ServerProcess server({"--accounts", run.dir() / "accounts.txt"});
    ASSERT_TRUE(server.Started());
    run.ServeFrom(server.Port());
    ToolRun second = run.Play("wait-event parentNotice 60\n", "--auto-login");
    ASSERT_EQ(second.status, 0) << second.err << second.out << server.ErrorOutput();
    EXPECT_TRUE(Contains(second.out, "{\"event\":\"autoLogin\",\"started\":true}")) << second.out;
    EXPECT_TRUE(Contains(second.out, "{\"event\":\"parentNotice\",\"code\":2")) << second.out;
    EXPECT_TRUE(Contains(server.ErrorOutput(), "login account=" + account + " ")) << server.ErrorOutput();
    EXPECT_TRUE(Contains(server.ErrorOutput(), "password=ok")) << server.ErrorOutput();

    // Taken once: the keys are empty and the password has left the store.
    EXPECT_FALSE(Contains(ReadFile(handoff), account)) << ReadFile(handoff);
    EXPECT_EQ("", StoredSecret("postern:handoff"));
    ToolRun third = run.Play("sleep 1\n", "--auto-login");
    EXPECT_TRUE(Contains(third.out, "{\"event\":\"autoLogin\",\"started\":false}")) << third.out;

    EXPECT_EQ(run.PlacesHolding(canary, firstLog + server.ErrorOutput()), std::vector<std::string>{});
}

TEST_F(LoginFlowRunTest, ARememberedPasswordLogsInAgainByTheButtonOrEnter) {
    const std::string canary = "RememberCanary8pQ";
    Accounts(account + " " + canary + "\n");
    ServerProcess server({"--accounts", run.dir() / "accounts.txt"});
    ASSERT_TRUE(server.Started());
    run.ServeFrom(server.Port());
    ToolRun first = run.Play(std::string(TickRemember) + TypeLogin(account, canary) +
                             "key Return\nwait-event parentNotice 60\n");
    ASSERT_EQ(first.status, 0) << first.err << first.out << server.ErrorOutput();
    EXPECT_EQ(canary, StoredSecret("postern:account:" + account));

    // Later starts show the account with its password filled in; nothing is typed. A filled form
    // leaves the keys with the window itself, so Enter needs the field to be entered first.
    struct Way {
        const char* name;
        const char* steps;
    } ways[] = {{"Enter", "click 200 197\nkey Return\n"}, {"button", ClickLogin}};
    for (const Way& way : ways) {
        ToolRun again = run.Play(std::string("shot filled-") + way.name + ".png\n" + way.steps +
                                 "wait-event parentNotice 60\n");
        EXPECT_EQ(again.status, 0) << way.name << again.err << again.out << server.ErrorOutput();
        EXPECT_TRUE(Contains(again.out, "{\"event\":\"parentNotice\",\"code\":2")) << way.name << again.out;
    }
    EXPECT_EQ(3, Count(server.ErrorOutput(), "login account=" + account + " ")) << server.ErrorOutput();
    EXPECT_EQ(0, Count(server.ErrorOutput(), "password=bad")) << server.ErrorOutput();
    EXPECT_EQ(canary, StoredSecret("postern:account:" + account));

    EXPECT_EQ(run.PlacesHolding(canary, server.ErrorOutput()), std::vector<std::string>{});
}

// A hint leaves the keys where the missing piece goes: typing on at once completes the form and the
// login goes through. An unticked agreement sends nothing, whatever the fields hold.
TEST_F(LoginRunTest, HintsLeaveTheKeysWhereTheMissingPieceGoes) {
    Accounts("alice wonderland\n");
    ServerProcess server({"--accounts", run.dir() / "accounts.txt"});
    ASSERT_TRUE(server.Started());
    struct Case {
        const char* name;
        const char* form;  // filled before Enter
        const char* after; // typed after the hint, without a click
        bool loggedIn;
        int logins; // logins the server has seen after this case
    } cases[] = {
        // The account hint puts the keys into the account field; the password typed before it is
        // cleared with the changed account, so it is typed again.
        {"empty account", "click 150 165\nkey Tab\ntype wonderland\n",
         "type alice\nkey Tab\ntype wonderland\nkey Return\nwait-event parentNotice 60\n", true, 1},
        // The password hint gives the keys to the password field: the password is typed right after
        // it (Enter in the account field left them there before).
        {"empty password", "click 150 165\ntype alice\n",
         "type wonderland\nkey Return\nwait-event parentNotice 60\n", true, 2},
        // Agreement box off (183, 216): a filled form is not sent.
        {"agreement unticked", "click 190 223\nclick 150 165\ntype alice\nkey Tab\ntype wonderland\n",
         "key Return\nclick 338 263\n", false, 2},
    };
    for (const Case& c : cases) {
        // A folder of its own, so that no account is remembered from the case before.
        LoginRun fresh;
        fresh.ServeFrom(server.Port());
        ToolRun result = fresh.Play(std::string(c.form) + "key Return\n" + c.after);
        EXPECT_EQ(result.status, 0) << c.name << result.err << result.out;
        EXPECT_EQ(c.loggedIn, Contains(result.out, "{\"event\":\"parentNotice\",\"code\":2"))
            << c.name << result.out;
        EXPECT_EQ(c.logins, Count(server.ErrorOutput(), "login account=alice "))
            << c.name << server.ErrorOutput();
        // A login that starts moves the status line at once (the server selection): one that is
        // refused before it leaves nothing there but the first text.
        if (!c.loggedIn) {
            EXPECT_EQ(1, Count(result.out, "{\"event\":\"status\"")) << c.name << result.out;
        }
    }
}

} // namespace
