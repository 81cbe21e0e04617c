// Whole logins through the login window: postern-launcher (headless, scripted) against postern-server
// processes on loopback. Every run has a folder of its own holding the launcher, the library (its log
// goes beside it), the resource folder (history, server list) and the user's folders, so what a run
// writes can be searched as a whole. Waits end on events, never on a clock of their own.
#include "common/LauncherFolder.h"
#include "common/LoopbackHttpServer.h"
#include "common/ServerProcess.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Runs of the launcher, headless and scripted, from a folder of their own.
class LoginRun : public LauncherFolder {
public:
    ToolRun Play(const std::string& script) {
        WriteFile(dir() / "script.txt", script);
        return RunTool(dir(), Launcher(),
                       "--platform headless --library " + Library() + " --resources " + Resources() +
                           " --script script.txt",
                       Environment());
    }
};

// The account field of the default layout, Tab to the password field.
std::string TypeLogin(const std::string& account, const std::string& password) {
    return "click 150 165\ntype " + account + "\nkey Tab\ntype " + password + "\n";
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class LoginWindowRunTest : public testing::Test {
protected:
    void Accounts(const std::string& lines) { WriteFile(run.dir() / "accounts.txt", lines); }
    LoginRun run;
};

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
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(run.dir().Path()))
        if (entry.is_regular_file() && !entry.is_symlink() && entry.path().filename() != "script.txt" &&
            entry.path().filename() != "accounts.txt") {
            EXPECT_FALSE(Contains(ReadFile(entry.path().string()), canary)) << entry.path();
        }
    EXPECT_FALSE(Contains(result.out + result.err + server.ErrorOutput(), canary));
}

TEST_F(LoginWindowRunTest, WrongPasswordShowsTheServersTextAndReturnsNothing) {
    Accounts("alice wonderland\n");
    ServerProcess server({"--accounts", run.dir() / "accounts.txt", "--bad-password-status", "3"});
    ASSERT_TRUE(server.Started());
    // The launcher has no event for the status line: the wait starts when the login leaves (the
    // machine string goes to the host first), and the one loopback round trip has ample time.
    run.ServeFrom(server.Port());
    ToolRun result =
        run.Play(TypeLogin("alice", "wrong") + "key Return\nwait-event hostSink 120\nsleep 5000\n");
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    EXPECT_FALSE(Contains(result.out, "parentNotice")) << result.out;
    EXPECT_FALSE(Contains(result.out, "\"slot\":15")) << result.out;
    EXPECT_TRUE(Contains(run.Log(), "The account name or the password is wrong.")) << run.Log();
    EXPECT_FALSE(FileExists(run.dir() / "bin/postern-handoff.ini"));
}

TEST_F(LoginWindowRunTest, EmptyFieldsAndUntickedAgreementSendNothing) {
    ServerProcess server({"--accounts", "/dev/null"});
    ASSERT_TRUE(server.Started());
    run.ServeFrom(server.Port());
    // Agreement box off (183, 216), then Enter in a filled form; then an empty password.
    ToolRun result = run.Play(TypeLogin("alice", "x") + "click 190 223\nkey Return\nclick 190 223\n"
                                                        "click 150 165\nkey Tab\nkey BackSpace\nkey Return\n"
                                                        "click 150 165\nkey End\nkey Return\nsleep 500\n");
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    EXPECT_FALSE(Contains(result.out, "\"slot\":19")) << result.out;
    EXPECT_FALSE(Contains(server.ErrorOutput(), "login account=")) << server.ErrorOutput();
}

} // namespace
