// Probes and selection against postern-server over loopback, through the real transport module.
#include "common/RefusingPort.h"
#include "common/ServerProcess.h"
#include "net/CompanionModule.h"
#include "net/LogCapture.h"
#include "net/ServerSelection.h"
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace postern {
namespace {

using namespace std::chrono_literals;
using testing_support::LogCapture;
using testing_support::RefusingPort;
using testing_support::ServerProcess;

class LoopbackTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ProbeCompanionModule().Load(POSTERN_BINARY_DIR "/lib")); }
    void TearDown() override { ProbeCompanionModule().Unload(); }
};

// A server that holds its answers for longer than any test runs: probes to it never finish.
const std::vector<std::string> NeverAnswers{"--delay-ms", "600000"};

// Runs one probe to its end and returns the state it ended in. The one-minute cap only keeps a
// broken probe from hanging the run; a loaded machine never comes near it.
ProbeState ProbeUntilDone(unsigned port, uint32_t* duration = nullptr) {
    ProbeConnection probe;
    probe.Connect(static_cast<uint16_t>(port), "127.0.0.1");
    for (int i = 0; i < 30000; ++i) {
        ProbeState state = probe.State();
        if (state == ProbeState::Completed || state == ProbeState::Failed)
            break;
        std::this_thread::sleep_for(2ms);
    }
    ProbeState state = probe.State();
    if (duration)
        *duration = probe.Duration();
    probe.Advance(0);
    return state;
}

TEST_F(LoopbackTest, HandshakeWithTheReferenceServerCompletesAndIsTimed) {
    ServerProcess server({"--delay-ms", "40", "--extras"});
    ASSERT_TRUE(server.Started());
    LogCapture log;
    uint32_t duration = 0;
    EXPECT_EQ(ProbeState::Completed, ProbeUntilDone(server.Port(), &duration));
    EXPECT_GE(duration, 80u) << "two answers, each after 40 ms";
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(0, server.Stop()) << "SIGTERM stops the server cleanly";
    std::string frames = server.ErrorOutput();
    EXPECT_NE(std::string::npos, frames.find("recv type 1 length 4")) << frames;
    EXPECT_NE(std::string::npos, frames.find("recv type 11 length 0")) << frames;
    EXPECT_NE(std::string::npos, frames.find("send type 2 length 2")) << frames;
    EXPECT_NE(std::string::npos, frames.find("send type 106 length 5")) << frames;
    EXPECT_NE(std::string::npos, frames.find("send type 12 length 33")) << frames;
}

// Whatever a hostile or broken server does, the probe ends Failed with one trace line, promptly.
TEST_F(LoopbackTest, HostileServersEndTheProbeInFailedWithOneTraceLine) {
    struct Case {
        std::vector<std::string> arguments;
        const char* logged;
    } cases[] = {
        {{"--misbehave", "garbage"}, "probe: "},
        {{"--misbehave", "oversize"}, "announces 20000 payload bytes"},
        {{"--misbehave", "truncate"}, "disconnected (reason 0)"},
        {{"--misbehave", "reset"}, "probe: "},
        {{"--misbehave", "unknown-type"}, "type 7 payload 000102"},
        {{"--key-length", "33"}, "key count over 32"},
        {{"--hello-result", "0"}, "hello refused with result 0"},
        {{"--close-after", "1"}, "disconnected (reason "},
        {{"--close-after", "0"}, "disconnected (reason "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        ServerProcess server(c.arguments);
        ASSERT_TRUE(server.Started());
        LogCapture log;
        EXPECT_EQ(ProbeState::Failed, ProbeUntilDone(server.Port()));
        std::this_thread::sleep_for(20ms); // a second line, if any, would come now
        auto lines = log.Lines();
        ASSERT_EQ(1u, lines.size());
        EXPECT_NE(std::string::npos, lines[0].find(c.logged)) << lines[0];
        if (c.arguments[0] == "--hello-result") {
            EXPECT_EQ(std::string::npos, server.ErrorOutput().find("recv type 11"))
                << "no request after a refusal";
        }
    }
}

TEST_F(LoopbackTest, ServerSendingOneByteAtATimeStillCompletes) {
    ServerProcess server({"--misbehave", "dribble", "--extras"});
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(ProbeState::Completed, ProbeUntilDone(server.Port()));
}

TEST_F(LoopbackTest, RefusedConnectionFails) {
    RefusingPort refusing;
    ASSERT_NE(0u, refusing.Port());
    LogCapture log;
    EXPECT_EQ(ProbeState::Failed, ProbeUntilDone(refusing.Port()));
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_NE(std::string::npos, log.Lines()[0].find("connect failed (error 111)")) << log.Lines()[0];
}

struct Owner : SelectionOwner {
    void ShowStatus(const char*) override {}
    void ConnectSelected() override {
        ++connects;
        decidedAt = platform::GetTickCount();
    }
    int connects = 0;
    uint32_t decidedAt = 0;
};

// Checks until the selection has decided (capped at a minute, like ProbeUntilDone).
void RunSelection(ServerSelection& selection, Owner& owner) {
    selection.StartProbing();
    for (int i = 0; i < 60000 && owner.connects == 0; ++i) {
        std::this_thread::sleep_for(1ms);
        selection.CheckProbing();
    }
}

// The other servers never answer, so the fast one wins however slowly the machine runs.
TEST_F(LoopbackTest, FastestServerIsSelected) {
    ServerProcess slow(NeverAnswers), fast, middle(NeverAnswers);
    ASSERT_TRUE(slow.Started() && fast.Started() && middle.Started());
    Owner owner;
    ServerSelection selection(owner);
    selection.servers[0] = {0, "slow", "127.0.0.1", static_cast<int>(slow.Port()), 0};
    selection.servers[1] = {1, "fast", "127.0.0.1", static_cast<int>(fast.Port()), 0};
    selection.servers[2] = {2, "middle", "127.0.0.1", static_cast<int>(middle.Port()), 0};
    RunSelection(selection, owner);
    ASSERT_EQ(1, owner.connects);
    EXPECT_EQ(static_cast<int>(fast.Port()), selection.selectedPort);
    EXPECT_EQ(SelectionSource::Probe, selection.selectionSource);
}

TEST_F(LoopbackTest, FailureSeenFirstSelectsEntryZero) {
    ServerProcess slow(NeverAnswers), refusing({"--hello-result", "0"});
    ASSERT_TRUE(slow.Started() && refusing.Started());
    Owner owner;
    ServerSelection selection(owner);
    selection.servers[0] = {0, "slow", "127.0.0.1", static_cast<int>(slow.Port()), 0};
    selection.servers[1] = {1, "refusing", "127.0.0.1", static_cast<int>(refusing.Port()), 0};
    RunSelection(selection, owner);
    ASSERT_EQ(1, owner.connects);
    EXPECT_EQ(static_cast<int>(slow.Port()), selection.selectedPort);
    EXPECT_EQ(SelectionSource::FirstServer, selection.selectionSource);
    for (auto& [probe, entry] : selection.probes) {
        if (entry.id == 0) {
            EXPECT_NE(ProbeState::Completed, probe->State()) << "decided before the slow server answered";
        }
    }
}

// With a time-out of 0 the decision falls at the first check a whole second after the start (never
// before; how long after depends on the machine's load).
TEST_F(LoopbackTest, SilentServersEndAtTheTimeOutInWholeSeconds) {
    ServerProcess silent(NeverAnswers);
    ASSERT_TRUE(silent.Started());
    Owner owner;
    ServerSelection selection(owner);
    selection.probeTimeoutSeconds = 0;
    std::strcpy(selection.defaultHost, "default.invalid");
    selection.servers[3] = {3, "silent", "127.0.0.1", static_cast<int>(silent.Port()), 0};
    uint32_t started = platform::GetTickCount();
    RunSelection(selection, owner);
    ASSERT_EQ(1, owner.connects);
    EXPECT_GE(owner.decidedAt - started, 1000u);
    EXPECT_EQ("default.invalid", selection.selectedHost) << "no entry 0, so the default host";
    selection.StopProbing(); // closes the waiting probe; the server sees the client go
}

} // namespace
} // namespace postern
