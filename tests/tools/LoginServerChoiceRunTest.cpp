// How logins through the launcher end when they cannot go on: servers that never answer
// (postern-server --mute, --mute-first) are passed over, and with none answering the window is idle
// again after the selection's time-out instead of sending the login to a silent server; a refused
// login leaves the window ready for the next try.
#include "LoginRun.h"
#include "common/ServerProcess.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace testing_support;

namespace {

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class LoginServerChoiceRunTest : public testing::Test {
protected:
    void SetUp() override { WriteFile(run.dir() / "accounts.txt", "alice wonderland\n"); }
    std::string Accounts() const { return run.dir() / "accounts.txt"; }
    LoginRun run;
};

// Two listeners of one server, the first connection accepted muted: one of the two probes never
// answers, the other does, and the login goes through the one that answered.
TEST_F(LoginServerChoiceRunTest, ASilentServerAmongAnsweringOnesIsPassedOver) {
    ServerProcess server({"--accounts", Accounts(), "--mute-first", "1"}, 2);
    ASSERT_TRUE(server.Started());
    run.ServeFrom(server.Ports());
    ToolRun result = run.Play(TypeLogin("alice", "wonderland") + "key Return\nwait-event parentNotice 60\n");
    ASSERT_EQ(result.status, 0) << result.err << result.out << server.ErrorOutput();
    EXPECT_TRUE(Contains(result.out, "{\"event\":\"parentNotice\",\"code\":2")) << result.out;
    std::string log = server.ErrorOutput();
    EXPECT_EQ(1u, Count(log, "muted: reading, never answering")) << log;
    EXPECT_TRUE(Contains(log, "login account=alice")) << log;
}

// Every server silent: after the selection's time-out (5 whole seconds) no login is sent and the
// window is idle again, saying why.
TEST_F(LoginServerChoiceRunTest, EveryServerSilentEndsIdleWithoutSendingTheLogin) {
    ServerProcess server({"--accounts", Accounts(), "--mute"}, 2);
    ASSERT_TRUE(server.Started());
    run.ServeFrom(server.Ports());
    ToolRun result = run.Play(TypeLogin("alice", "wonderland") +
                              "key Return\nwait-event status 60 No login server answered.\nshot " +
                              (run.dir() / "idle.png") + "\n");
    ASSERT_EQ(result.status, 0) << result.err << result.out << server.ErrorOutput();
    EXPECT_FALSE(Contains(result.out, "\"slot\":19")) << "a login was sent: " << result.out;
    EXPECT_TRUE(Contains(run.Log(), "No login server answered.")) << run.Log();
    std::string log = server.ErrorOutput();
    EXPECT_EQ(2u, Count(log, "muted: reading, never answering")) << "only the two probes: " << log;
    EXPECT_TRUE(FileExists(run.dir() / "idle.png"));
}

// A refused login (here the terms status, 15) ends idle without plug-ins (none in this run's folder):
// the same window takes the corrected password and logs in.
TEST_F(LoginServerChoiceRunTest, ARefusedLoginLeavesTheWindowReadyForTheNextTry) {
    std::filesystem::remove_all(run.dir() / "lib/postern/plugins");
    ServerProcess server({"--accounts", Accounts(), "--bad-password-status", "15"});
    ASSERT_TRUE(server.Started());
    run.ServeFrom(server.Port());
    ToolRun result =
        run.Play(TypeLogin("alice", "wrong") +
                 "key Return\nwait-event status 60 The updated terms of use must be accepted first.\n"
                 "click 170 196\nkey End\nkey BackSpace\nkey BackSpace\nkey BackSpace\nkey BackSpace\n"
                 "key BackSpace\ntype wonderland\nkey Return\nwait-event parentNotice 60\n");
    ASSERT_EQ(result.status, 0) << result.err << result.out << server.ErrorOutput();
    EXPECT_TRUE(Contains(run.Log(), "The updated terms of use must be accepted first.")) << run.Log();
    EXPECT_TRUE(Contains(result.out, "{\"event\":\"parentNotice\",\"code\":2")) << result.out;
}

} // namespace
