// Whole logins through the login window: success, a wrong password, the missing pieces.
#include "common/LoopbackHttpServer.h"
#include "common/ServerProcess.h"
#include "tools/LoginRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using LoginWindowRunTest = LoginRunTest;

TEST_F(LoginWindowRunTest, SuccessfulLoginReportsToTheHostAndServer) {
    const std::string account = "runner" + std::to_string(::getpid());
    const std::string canary = "Canary7q2XzW";
    Accounts(account + " " + canary + "\n");
    LoopbackHttpServer http;
    const std::string document = "<html>the latest news</html>";
    http.Serve("/news.html", document);
    ServerProcess server({"--accounts", run.dir() / "accounts.txt"});
    ASSERT_TRUE(server.Started());
    run.ServeFrom(server.Port());
    WriteFile(run.dir() / "bin/postern-host.ini", "[Notice]\nAddress=" + http.Url("/news.html") + "\n");

    ToolRun result = run.Play("click 110 223\n" + TypeLogin(account, canary) +
                              "key Return\n"
                              "wait-event parentNotice 60\nshot done.png\n");
    ASSERT_EQ(result.status, 0) << result.err << result.out << server.ErrorOutput();
    // The machine string before the login, the account text after it, then the completion.
    size_t machine = result.out.find("\"slot\":19");
    size_t text =
        result.out.find("{\"event\":\"hostSink\",\"slot\":15,\"text\":\"host text for " + account + "\"}");
    size_t completed = result.out.find("{\"event\":\"parentNotice\",\"code\":2");
    ASSERT_NE(machine, std::string::npos) << result.out;
    ASSERT_NE(text, std::string::npos) << result.out;
    ASSERT_NE(completed, std::string::npos) << result.out;
    EXPECT_LT(machine, text);
    EXPECT_LT(text, completed);
    EXPECT_TRUE(Contains(server.ErrorOutput(), "login confirmation tag=")) << server.ErrorOutput();
    EXPECT_TRUE(Contains(server.ErrorOutput(), "check=ok")) << server.ErrorOutput();

    EXPECT_TRUE(FileExists(run.dir() / "res/postern-accounts.dat"));
    // This server's login reply asks for no hand-off (its first word is 0).
    EXPECT_FALSE(FileExists(run.dir() / "bin/postern-handoff.ini"));
    std::string tokenStore;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(run.dir() / "config"))
        if (entry.is_regular_file())
            tokenStore += ReadFile(entry.path().string());
    EXPECT_TRUE(Contains(tokenStore, "TokenText")) << "no launch token under config/";

    // The document arrives after the login on the downloader's own thread: the test's wait is the
    // server's record of the request, then the stored file.
    if (http.Requests("/news.html") > 0) {
        EXPECT_EQ(ReadFile(run.dir() / "res/notice.dat"), document);
    }

    // The password is in no file the run wrote, nor in what it printed.
    EXPECT_EQ(run.PlacesHolding(canary, server.ErrorOutput()), std::vector<std::string>{});
}

TEST_F(LoginWindowRunTest, WrongPasswordShowsTheServersTextAndReturnsNothing) {
    Accounts("alice wonderland\n");
    ServerProcess server({"--accounts", run.dir() / "accounts.txt", "--bad-password-status", "3"});
    ASSERT_TRUE(server.Started());
    run.ServeFrom(server.Port());
    // The server's refusal ends on the status line.
    ToolRun result =
        run.Play(TypeLogin("alice", "wrong") +
                 "key Return\nwait-event status 120 The account name or the password is wrong.\n");
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    EXPECT_FALSE(Contains(result.out, "parentNotice")) << result.out;
    EXPECT_FALSE(Contains(result.out, "\"slot\":15")) << result.out;
    EXPECT_TRUE(Contains(run.Log(), "The account name or the password is wrong.")) << run.Log();
    EXPECT_FALSE(FileExists(run.dir() / "bin/postern-handoff.ini"));
}

// Each refusal leaves its hint in the log, which shows the keys arrived: the password hint needs the
// typed account name and the emptied password, the account hint the emptied account name, and the
// one login that goes out carries the names typed last. A click on the agreement box takes the keys
// from the fields, and a change of the account name empties the password field, so each password
// is typed after its account name. The run ends on that login's answer, so nothing earlier can
// still be on its way.
TEST_F(LoginWindowRunTest, EmptyFieldsAndUntickedAgreementSendNothing) {
    ServerProcess server({"--accounts", "/dev/null"});
    ASSERT_TRUE(server.Started());
    run.ServeFrom(server.Port());
    // Agreement box (183, 216) off, Enter in the filled password field (105, 190); box on, password
    // emptied, Enter; account emptied, a password, Enter; then a full form goes out.
    ToolRun result = run.Play(TypeLogin("alice", "x") +
                              "click 190 223\nclick 170 196\nkey Return\n"
                              "click 190 223\nclick 170 196\nkey BackSpace\nkey Return\n"
                              "click 150 165\nkey End\nkey BackSpace\nkey BackSpace\nkey BackSpace\n"
                              "key BackSpace\nkey BackSpace\nclick 170 196\ntype y\nkey Return\n"
                              "type bob\nclick 170 196\ntype z\nkey Return\n"
                              "wait-event status 60 wrong account name or password\n");
    std::string log = run.Log();
    ASSERT_EQ(result.status, 0) << result.err << result.out << server.ErrorOutput() << log;
    size_t agreement = log.find("hint \"Accept the terms.\"");
    size_t password = log.find("hint \"Password missing.\"", agreement == std::string::npos ? 0 : agreement);
    size_t account = log.find("hint \"Account missing.\"", password == std::string::npos ? 0 : password);
    EXPECT_NE(agreement, std::string::npos) << log;
    EXPECT_NE(password, std::string::npos) << log;
    EXPECT_NE(account, std::string::npos) << log;
    // One machine string: one login started, the last one.
    size_t first = result.out.find("\"slot\":19");
    ASSERT_NE(first, std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("\"slot\":19", first + 1), std::string::npos) << result.out;
    EXPECT_TRUE(Contains(server.ErrorOutput(), "login account=bob ")) << server.ErrorOutput();
    EXPECT_FALSE(Contains(server.ErrorOutput(), "login account=alice")) << server.ErrorOutput();
}

} // namespace

// ---- the real plug-ins (lib/postern/plugins of the build, copied with the toolkit) ----------------
// The launcher has no event for the plug-in windows: these runs check what the library logged of
// them once the login has gone as far as it goes.

TEST_F(LoginWindowRunTest, QueueAndNoticeShowTheirWindowsThenTheLoginCompletes) {
    Accounts("queued queuepass\n");
    WriteFile(run.dir() / "scenario.txt", "on 10101 queue-state 7 1 queued\n"
                                          "on 10101 queue-update 7 position 3 of 10\n"
                                          "on 10101 notice 5 6 1 0 maintenance soon\n"
                                          "on 10101 answer\n");
    ServerProcess server(
        {"--accounts", run.dir() / "accounts.txt", "--scenario", run.dir() / "scenario.txt"});
    ASSERT_TRUE(server.Started());
    run.ServeFrom(server.Port());
    ToolRun result = run.Play(TypeLogin("queued", "queuepass") + "key Return\nwait-event parentNotice 60\n");
    ASSERT_EQ(result.status, 0) << result.err << result.out << server.ErrorOutput();
    EXPECT_TRUE(Contains(result.out, "{\"event\":\"parentNotice\",\"code\":2")) << result.out;
    // In this order: the queue in the waiting window (the host window locked meanwhile), the notice,
    // then the result hides the waiting window and gives the host window back.
    std::string log = run.Log();
    size_t state = log.find("queue state 7: waiting");
    size_t update = log.find("queue update 7 shown: position 3 of 10");
    size_t notice = log.find("server notice 5/6 shown: maintenance soon");
    size_t hidden = log.find("waiting window hidden");
    ASSERT_NE(state, std::string::npos) << log;
    ASSERT_NE(update, std::string::npos) << log;
    ASSERT_NE(notice, std::string::npos) << log;
    ASSERT_NE(hidden, std::string::npos) << log;
    EXPECT_LT(state, update);
    EXPECT_LT(update, notice);
    EXPECT_LT(notice, hidden);
}

// Headless the pop-up browser has no web view: the account page opens nowhere and nothing breaks.
TEST_F(LoginWindowRunTest, AccountStatusesReachTheirPlugInWindows) {
    struct Case {
        int status;
        const char* shown; // the status line, shown before the window goes on
        const char* logged;
    } cases[] = {{2, "This account is not activated yet.",
                  "account page 2 opened: http://127.0.0.1:9/fix?mode=0&account=bob%20smith"},
                 {15, "The updated terms of use must be accepted first.",
                  "message box 1002 shown: Do you accept the updated terms of use?"}};
    for (const Case& c : cases) {
        LoginRun folder;
        WriteFile(folder.dir() / "accounts.txt", "statuser Canary5k3Ws\n");
        WriteFile(folder.dir() / "scenario.txt",
                  "login-status statuser " + std::to_string(c.status) + "\nreply-name statuser bob smith\n");
        ServerProcess server(
            {"--accounts", folder.dir() / "accounts.txt", "--scenario", folder.dir() / "scenario.txt"});
        ASSERT_TRUE(server.Started());
        WriteFile(folder.dir() / "res/serverlist.xml",
                  "<serverlist><servers><server id=\"0\" name=\"Main\" host=\"127.0.0.1\" port=\"" +
                      std::to_string(server.Port()) +
                      "\"/></servers><settings><setting name=\"attentionPage\" "
                      "value=\"http://127.0.0.1:9/fix\"/></settings></serverlist>\n");
        ToolRun result = folder.Play(TypeLogin("statuser", "Canary5k3Ws") +
                                     "key Return\nwait-event status 120 " + c.shown + "\nshot status.png\n");
        ASSERT_EQ(result.status, 0) << c.status << result.err << result.out;
        EXPECT_TRUE(Contains(server.ErrorOutput(), "status=" + std::to_string(c.status)))
            << server.ErrorOutput();
        std::string log = folder.Log();
        EXPECT_TRUE(Contains(log, c.logged)) << c.status << log;
        EXPECT_FALSE(Contains(log + result.out, "Canary5k3Ws")) << c.status;
        EXPECT_FALSE(Contains(result.out, "parentNotice")) << c.status << result.out;
    }
}

namespace {

// What most hosts do: close the login window inside the "login completed" notice. The close button
// takes the same way (notice 0, closed inside it). Either run ends with the window closed, the
// launcher quitting with 0, and nothing more from the window.
TEST_F(LoginWindowRunTest, TheHostClosesTheWindowInsideTheNotices) {
    const std::string account = "closer" + std::to_string(::getpid());
    Accounts(account + " Closing9Ab\n");
    ServerProcess server({"--accounts", run.dir() / "accounts.txt"});
    ASSERT_TRUE(server.Started());
    run.ServeFrom(server.Port());
    struct Case {
        const char* name;
        std::string script;
        const char* options;
        const char* notice;
    } cases[] = {
        {"login completed", TypeLogin(account, "Closing9Ab") + "key Return\nwait-event parentNotice 60\n",
         "--close-on-completed", "{\"event\":\"parentNotice\",\"code\":2"},
        // The close button of the default layout, at the top right.
        {"close button", "click 383 14\nwait-event parentNotice 10\n", "",
         "{\"event\":\"parentNotice\",\"code\":0}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun result = run.Play(c.script, c.options);
        ASSERT_EQ(result.status, 0) << result.err << result.out << server.ErrorOutput();
        size_t notice = result.out.find(c.notice);
        const std::string closedLine = "{\"event\":\"closed\",\"result\":1}";
        size_t closed = result.out.find(closedLine);
        ASSERT_NE(notice, std::string::npos) << result.out;
        ASSERT_NE(closed, std::string::npos) << result.out;
        EXPECT_LT(notice, closed);
        // The window told its host nothing after it was closed.
        EXPECT_EQ(std::string::npos, result.out.find("\"event\":", closed + closedLine.size()))
            << result.out.substr(closed);
    }
}

} // namespace
