#include "net/ServerSelection.h"

#include "net/FakeTransport.h"
#include "net/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace postern {
namespace {

using testing_support::FakeTransport;
using testing_support::Le32;
using testing_support::ServerFrame;

// Probes get fakes in creation order (which is id order); the test plays each server through them.
std::deque<std::unique_ptr<FakeTransport>> fakes;
std::vector<FakeTransport*> handedOut;
std::vector<ProbeConnection*> createdProbes; // in creation order, which is id order
uint32_t now = 0;

Transport* NextFake(uint32_t, uint32_t) {
    fakes.push_back(std::make_unique<FakeTransport>());
    handedOut.push_back(fakes.back().get());
    return fakes.back().get();
}
uint32_t Ticks() {
    return now;
}
ProbeConnection* NewFakeProbe() {
    createdProbes.push_back(new ProbeConnection(&NextFake, &Ticks));
    return createdProbes.back();
}

struct RecordingOwner : SelectionOwner {
    void ShowStatus(const char* text) override { statuses.push_back(text); }
    void ConnectSelected() override {
        connects.push_back(selection->selectedHost + ":" + std::to_string(selection->selectedPort));
    }
    ServerSelection* selection = nullptr;
    std::vector<std::string> statuses;
    std::vector<std::string> connects;
};

void Complete(FakeTransport* server, uint32_t at) {
    now = at;
    server->Connected();
    server->Deliver(ServerFrame(HelloMessage, Le32(1)));
    server->Deliver(ServerFrame(KeyMessage, std::string(1, '\x10') + std::string(16, 'k')));
}

void Fail(FakeTransport* server, uint32_t at) {
    now = at;
    server->Connected(ECONNREFUSED);
}

class SelectionTest : public testing::Test {
protected:
    void SetUp() override {
        fakes.clear();
        handedOut.clear();
        createdProbes.clear();
        now = 50000;
        owner.selection = &selection;
        std::strcpy(selection.defaultHost, "default.example");
        selection.defaultPort = 4000;
    }
    void AddServer(int id, const std::string& host, int port) {
        selection.servers[id] = {id, "name", host, port, 7};
    }

    testing_support::LogCapture log;
    RecordingOwner owner;
    ServerSelection selection{owner, &NewFakeProbe, &Ticks};
};

TEST_F(SelectionTest, EmptyListSelectsTheDefaultHostAtOnce) {
    selection.StartProbing();
    EXPECT_TRUE(handedOut.empty());
    EXPECT_FALSE(selection.IsProbing());
    EXPECT_EQ(std::vector<std::string>{"default.example:4000"}, owner.connects);
    EXPECT_EQ(SelectionSource::DefaultHost, selection.selectionSource);
    selection.CheckProbing();
    EXPECT_EQ(1u, owner.connects.size());
}

// Probing on the key every copy of the software carries is said in the trace, once per round.
TEST_F(SelectionTest, ProbingOnTheBuiltInKeyIsTraced) {
    AddServer(0, "a.example", 4001);
    selection.StartProbing();
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("server selection: the built-in cipher key is in use")) << lines[0];
}

// Probes that all run inside TLS show an observer nothing of the key.
TEST_F(SelectionTest, ProbingOnlyTlsServersIsNotTracedForTheKey) {
    AddServer(0, "a.example", 4001);
    selection.servers[0].security.tls = true;
    selection.StartProbing();
    for (const std::string& line : log.Lines())
        EXPECT_EQ(std::string::npos, line.find("built-in cipher key")) << line;
}

TEST_F(SelectionTest, FastestCompletedProbeWins) {
    AddServer(0, "a.example", 4001);
    AddServer(1, "b.example", 4002);
    AddServer(2, "c.example", 4003);
    selection.StartProbing();
    ASSERT_EQ(3u, handedOut.size());
    EXPECT_EQ("a.example", handedOut[0]->host);
    EXPECT_EQ(4003u, handedOut[2]->port);
    selection.CheckProbing();
    EXPECT_TRUE(owner.connects.empty()) << "nothing finished yet";
    EXPECT_EQ("Looking for the fastest server...", owner.statuses.back());
    Complete(handedOut[1], 50050);
    Complete(handedOut[2], 50030);
    selection.CheckProbing();
    EXPECT_EQ(std::vector<std::string>{"c.example:4003"}, owner.connects);
    EXPECT_EQ(SelectionSource::Probe, selection.selectionSource);
    EXPECT_EQ("Server c.example answered in 30 ms", owner.statuses.back());
    EXPECT_FALSE(selection.IsProbing());
    selection.CheckProbing();
    EXPECT_EQ(1u, owner.connects.size()) << "one decision per probing cycle";
}

// Every probe wakes the owner when it finishes, whichever way, and not before: the owner steps the
// selection then instead of waiting for its next frame.
TEST_F(SelectionTest, EachFinishedProbeWakesTheOwner) {
    AddServer(0, "a.example", 4001);
    AddServer(1, "b.example", 4002);
    std::vector<std::string> woken; // the state of every probe at each wake
    selection.SetWake([&] {
        std::string states;
        for (ProbeConnection* probe : createdProbes)
            states += ProbeStateName(probe->State()) + std::string(" ");
        woken.push_back(states);
    });
    selection.StartProbing();
    ASSERT_EQ(2u, handedOut.size());
    handedOut[0]->Connected();
    EXPECT_TRUE(woken.empty()) << "a connect is no finish";
    Complete(handedOut[0], 50010);
    ASSERT_EQ(1u, woken.size());
    selection.CheckProbing();
    EXPECT_EQ(std::vector<std::string>{"a.example:4001"}, owner.connects) << "the wake's step decides";
    Fail(handedOut[1], 50020);
    EXPECT_EQ(2u, woken.size()) << "a failure wakes too";
}

// The decision falls at the first finished probe either way: a failure seen before any completion
// selects entry 0.
TEST_F(SelectionTest, FailureSeenFirstFallsBackToEntryZero) {
    AddServer(0, "slow.example", 4001);
    AddServer(1, "broken.example", 4002);
    selection.StartProbing();
    Fail(handedOut[1], 50030);
    selection.CheckProbing();
    EXPECT_EQ(std::vector<std::string>{"slow.example:4001"}, owner.connects);
    EXPECT_EQ(SelectionSource::FirstServer, selection.selectionSource);
    // The other probe stays open until the next StopProbing.
    EXPECT_FALSE(handedOut[0]->closed);
    selection.StopProbing();
    EXPECT_TRUE(handedOut[0]->closed);
    EXPECT_TRUE(selection.probes.empty());
}

TEST_F(SelectionTest, EqualDurationsKeepTheEarlierProbeInMapOrder) {
    AddServer(0, "first.example", 4001);
    AddServer(1, "second.example", 4002);
    selection.StartProbing();
    Complete(handedOut[0], 50020);
    Complete(handedOut[1], 50020);
    // The probes are kept in the order of their addresses, so the probe at the lower address wins.
    ASSERT_EQ(2u, createdProbes.size());
    bool firstIsLower = std::less<ProbeConnection*>()(createdProbes[0], createdProbes[1]);
    selection.CheckProbing();
    EXPECT_EQ(std::vector<std::string>{firstIsLower ? "first.example:4001" : "second.example:4002"},
              owner.connects);
}

TEST_F(SelectionTest, TimeOutComparesWholeSeconds) {
    AddServer(3, "silent.example", 4001);
    for (uint32_t start : {50000u, 0xFFFFF000u}) { // the second start wraps the tick count
        SCOPED_TRACE(start);
        owner.connects.clear();
        now = start;
        selection.probeTimeoutSeconds = 5;
        selection.StartProbing();
        for (uint32_t at : {start + 1000, start + 5999}) {
            now = at;
            selection.CheckProbing();
        }
        EXPECT_TRUE(owner.connects.empty()) << "5.999 s is 5 whole seconds";
        now = start + 6000;
        selection.CheckProbing();
        // No entry 0: it is added empty, and the default host applies.
        EXPECT_EQ(std::vector<std::string>{"default.example:4000"}, owner.connects);
        EXPECT_EQ(1u, selection.servers.count(0));
        selection.servers.erase(0);
    }
}

// Only a fallback taken at the time-out to a server whose own probe stayed silent is one the owner
// should not wait on; an unprobed default host, or a choice at a finished probe, still connects.
TEST_F(SelectionTest, FallbackNeverAnsweredOnlyForASilentProbedChoiceAtTheTimeOut) {
    struct Case {
        const char* name;
        std::vector<std::tuple<int, std::string, int>> servers; // id, host, port
        int failing;                                            // index of a probe that fails at once, or -1
        bool neverAnswered;
        const char* selected;
    } cases[] = {
        {"entry 0 silent", {{0, "a.example", 4001}, {1, "b.example", 4002}}, -1, true, "a.example:4001"},
        {"default host not probed", {{3, "c.example", 4003}}, -1, false, "default.example:4000"},
        {"default host probed and silent", {{3, "default.example", 4000}}, -1, true, "default.example:4000"},
        {"decided at a failure",
         {{0, "a.example", 4001}, {1, "b.example", 4002}},
         1,
         false,
         "a.example:4001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selection.servers.clear();
        owner.connects.clear();
        handedOut.clear();
        for (const auto& [id, host, port] : c.servers)
            AddServer(id, host, port);
        now = 50000;
        selection.StartProbing();
        if (c.failing >= 0) {
            Fail(handedOut[c.failing], 50010);
            selection.CheckProbing();
        }
        now = 50000 + (selection.probeTimeoutSeconds + 1) * 1000;
        selection.CheckProbing();
        EXPECT_EQ(std::vector<std::string>{c.selected}, owner.connects);
        EXPECT_EQ(c.neverAnswered, selection.FallbackNeverAnswered());
    }
    // The next cycle starts afresh.
    selection.StartProbing();
    EXPECT_FALSE(selection.FallbackNeverAnswered());
}

TEST_F(SelectionTest, BestProbeOfARemovedServerFallsBack) {
    AddServer(0, "zero.example", 4000);
    AddServer(5, "gone.example", 4005);
    selection.StartProbing();
    Complete(handedOut[1], 50010);
    selection.servers.erase(5);
    selection.CheckProbing();
    EXPECT_EQ(std::vector<std::string>{"zero.example:4000"}, owner.connects);
}

TEST_F(SelectionTest, BestProbeWithAnEmptyHostIsIgnored) {
    AddServer(0, "", 4000);
    AddServer(1, "fallback-not-used.example", 4001);
    selection.StartProbing();
    Complete(handedOut[0], 50010);
    selection.CheckProbing();
    // Entry 0 has no host either, so the default host is taken.
    EXPECT_EQ(std::vector<std::string>{"default.example:4000"}, owner.connects);
    EXPECT_EQ(SelectionSource::DefaultHost, selection.selectionSource);
}

TEST_F(SelectionTest, StopProbingClosesEveryProbeWithoutChoosing) {
    AddServer(0, "a.example", 4001);
    AddServer(1, "b.example", 4002);
    selection.StartProbing();
    selection.StopProbing();
    EXPECT_FALSE(selection.IsProbing());
    EXPECT_TRUE(handedOut[0]->closed && handedOut[1]->closed);
    selection.CheckProbing();
    EXPECT_TRUE(owner.connects.empty());
    // A new cycle creates new probes.
    selection.StartProbing();
    EXPECT_EQ(4u, handedOut.size());
}

} // namespace
} // namespace postern
