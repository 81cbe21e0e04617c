/*
 * Drives ProbeConnection through a scripted FakeTransport and a settable tick clock instead of a
 * socket, so each test decides exactly which bytes arrive, when the connection opens or fails, and
 * how much time passes. The probe gets its transport from CreateFake, which hands over whatever
 * fake the test stored in nextFake, and reads time from fakeNow. Tests then check the probe's
 * state, its measured duration, the frames it sent, whether it closed the transport and the lines
 * it wrote to the captured trace log.
 */
#include "net/ProbeConnection.h"

#include "common/OpenSslBaseOnly.h"
#include "net/FakeTransport.h"
#include "net/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace postern {
namespace {

using testing_support::FakeTransport;
using testing_support::Le32;
using testing_support::LogCapture;
using testing_support::SentFrames;
using testing_support::ServerFrame;

// The probe creates its transport through a plain function; tests hand it the next fake.
FakeTransport* nextFake = nullptr;
// Hands over the stored fake once and clears nextFake, so a probe that asks for a second transport
// gets nullptr unless the test stores a new fake first; it also checks that the probe passes the
// current interface version and a zero reserved word.
Transport* CreateFake(uint32_t version, uint32_t reserved) {
    EXPECT_EQ(TransportInterfaceVersion, version);
    EXPECT_EQ(0u, reserved);
    FakeTransport* fake = nextFake;
    nextFake = nullptr;
    return fake;
}
Transport* CreateNone(uint32_t, uint32_t) {
    return nullptr;
}
// The probe's only clock; tests move it between steps so durations are exact, e.g. connect at 1000
// and key at 1120 give 120.
std::atomic<uint32_t> fakeNow{1000};
uint32_t FakeTicks() {
    return fakeNow.load();
}

// The first payload byte is the key count and `bytes` filler bytes follow; KeyFrame(16, 15) is one
// byte short and KeyFrame(33, 33) exceeds the count limit of 32.
std::string KeyFrame(uint8_t count, size_t bytes) {
    return ServerFrame(KeyMessage, std::string(1, static_cast<char>(count)) + std::string(bytes, '\x5A'));
}

// Members are destroyed in reverse order, so the probe goes before the fake it uses and the log
// closes last; SetUp resets the clock so every test starts at 1000.
class ProbeTest : public testing::Test {
protected:
    void SetUp() override {
        fakeNow = 1000;
        nextFake = &fake;
        probe = std::make_unique<ProbeConnection>(&CreateFake, &FakeTicks);
    }
    void StartHandshake() {
        probe->Connect(4000, "127.0.0.1");
        fake.Connected();
    }
    LogCapture log;
    FakeTransport fake;
    std::unique_ptr<ProbeConnection> probe;
};

TEST_F(ProbeTest, HandshakeCompletesAndTimesFromConnectToKey) {
    int finished = 0;
    probe->SetFinishedHandler([&] { ++finished; });
    // Connect only asks the transport to connect, so the state stays Idle until the transport
    // reports the connection.
    probe->Connect(4321, "server.example");
    EXPECT_EQ("server.example", fake.host);
    EXPECT_EQ(4321u, fake.port);
    EXPECT_EQ(probe.get(), fake.listener);
    EXPECT_EQ(ProbeState::Idle, probe->State());

    // Being connected sends the hello at once, as one frame in one send; its four value bytes are
    // enciphered on the wire even though SentFrames reads them back as Le32(1).
    fake.Connected();
    EXPECT_EQ(ProbeState::HelloSent, probe->State());
    auto frames = SentFrames(fake.sent);
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(HelloMessage, frames[0].type);
    EXPECT_EQ(Le32(1), frames[0].payload);
    EXPECT_EQ(1, fake.sendCalls) << "one send per frame";
    EXPECT_NE(Le32(1), fake.sent.substr(4)) << "the payload goes out enciphered";

    // An accepted hello moves the probe to RequestSent and sends the request with an empty
    // payload.
    fake.Deliver(ServerFrame(HelloMessage, Le32(1)));
    EXPECT_EQ(ProbeState::RequestSent, probe->State());
    frames = SentFrames(fake.sent);
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ(RequestMessage, frames[1].type);
    EXPECT_EQ("", frames[1].payload);

    // Accepted and ignored on the way, extra bytes after the fields included.
    fake.Deliver(ServerFrame(ServerWordMessage, std::string("\x07\x00", 2)));
    fake.Deliver(ServerFrame(ShortRecordMessage, std::string("\x01\x02\x00\x03\x00\xff", 6)));
    EXPECT_EQ(ProbeState::RequestSent, probe->State());
    EXPECT_EQ(0u, probe->Duration()) << "no duration before the key";
    EXPECT_EQ(0, finished) << "the owner is woken only when the probe has finished";

    // The duration runs from Connect at tick 1000 to the key at 1120, hence 120.
    fakeNow += 120;
    fake.Deliver(KeyFrame(32, 32));
    EXPECT_EQ(ProbeState::Completed, probe->State());
    EXPECT_EQ(120u, probe->Duration());
    EXPECT_EQ(1, finished) << "the owner is woken once, with the state already final";
    EXPECT_TRUE(fake.closed);
    EXPECT_TRUE(log.Lines().empty());
}

// A stream may split a frame anywhere, also inside the header words: one byte per read completes.
TEST_F(ProbeTest, ReassemblesFramesDeliveredOneByteAtATime) {
    fake.readLimit = 1;
    StartHandshake();
    std::string replies =
        ServerFrame(HelloMessage, Le32(1)) + ServerFrame(ServerWordMessage, "ab") + KeyFrame(16, 16);
    // The hello frame is 8 bytes, a 4-byte header plus a 4-byte value, so the first 9 bytes
    // complete it and leave one byte of the next header waiting; the probe must already have moved
    // on.
    for (char byte : replies.substr(0, 9))
        fake.Deliver(std::string(1, byte));
    EXPECT_EQ(ProbeState::RequestSent, probe->State());
    fake.Deliver(replies.substr(9));
    EXPECT_EQ(ProbeState::Completed, probe->State());
    EXPECT_TRUE(log.Lines().empty());
}

// The payload limit is inclusive: a frame of exactly 16384 bytes is read whole and dispatched (extra
// bytes after a type 2 value are ignored); one byte more is refused before any payload is read.
TEST_F(ProbeTest, APayloadOfExactly16384BytesIsTheLargestAccepted) {
    StartHandshake();
    fake.Deliver(ServerFrame(HelloMessage, Le32(1)));
    fake.Deliver(ServerFrame(ServerWordMessage, std::string(16384, 'w')));
    EXPECT_EQ(ProbeState::RequestSent, probe->State());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(fake.closed);

    // A header announcing 16385 payload bytes of type 2; the probe must refuse it from the header
    // alone.
    fake.Deliver(std::string("\x01\x40\x02\x00", 4) + std::string(16385, 'w'));
    EXPECT_EQ(ProbeState::Failed, probe->State());
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_NE(std::string::npos, log.Lines()[0].find("announces 16385 payload bytes")) << log.Lines()[0];
}

// A frame with no payload is dispatched as soon as its header is read: it does not wait for bytes
// that will never come, and the type's reader then finds its field missing.
TEST_F(ProbeTest, AnEmptyFrameIsDispatchedAtOnce) {
    StartHandshake();
    fake.Deliver(ServerFrame(HelloMessage, ""));
    EXPECT_EQ(ProbeState::Failed, probe->State());
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_NE(std::string::npos, log.Lines()[0].find("short payload")) << log.Lines()[0];
}

TEST_F(ProbeTest, MessagesBeforeLeavingIdleAreDroppedUnread) {
    probe->Connect(4000, "127.0.0.1");
    // Before the transport reports the connection the probe reads nothing, so even an unknown type
    // 7 frame neither fails it nor draws a reply.
    fake.Deliver(ServerFrame(HelloMessage, Le32(1)) + ServerFrame(7, "garbage"));
    EXPECT_EQ(ProbeState::Idle, probe->State());
    EXPECT_TRUE(fake.sent.empty());
    EXPECT_FALSE(fake.closed);
}

// Every failure ends in Failed with the transport closed, the times zeroed and one trace line.
TEST_F(ProbeTest, FailuresCloseWithOneTraceLine) {
    struct Case {
        const char* name;
        std::function<void(FakeTransport&)> serverDoes;
        const char* logged;
    } cases[] = {
        {"connect error", [](FakeTransport& f) { f.Connected(ECONNREFUSED); }, "connect failed (error 111)"},
        {"hello refused", [](FakeTransport& f) { f.Deliver(ServerFrame(HelloMessage, Le32(0))); },
         "hello refused with result 0"},
        {"short hello", [](FakeTransport& f) { f.Deliver(ServerFrame(HelloMessage, "\x01\x00")); },
         "short payload"},
        {"count 33", [](FakeTransport& f) { f.Deliver(KeyFrame(33, 33)); }, "key count over 32"},
        {"short key", [](FakeTransport& f) { f.Deliver(KeyFrame(16, 15)); }, "short payload"},
        {"short record", [](FakeTransport& f) { f.Deliver(ServerFrame(ShortRecordMessage, "\x01\x02")); },
         "short payload"},
        {"over limit",
         [](FakeTransport& f) { f.Deliver(std::string("\x01\x40\x01\x00", 4) + std::string(100, 'x')); },
         "announces 16385 payload bytes"},
        {"disconnect", [](FakeTransport& f) { f.Disconnected(ECONNRESET); }, "disconnected (reason 104)"},
        {"truncated frame",
         [](FakeTransport& f) {
             // The stream ends after 6 of the hello's 8 bytes: the whole header and half of the
             // value.
             f.endOfStream = true;
             f.Deliver(ServerFrame(HelloMessage, Le32(1)).substr(0, 6));
             f.listener->OnReadable(&f, 0); // the module's call that finds the end of the stream
         },
         "stream ended inside a frame"},
        {"receive error", [](FakeTransport& f) { f.listener->OnReadable(&f, EIO); }, "receive error 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture caseLog;
        FakeTransport caseFake;
        nextFake = &caseFake;
        ProbeConnection caseProbe(&CreateFake, &FakeTicks);
        int finished = 0;
        caseProbe.SetFinishedHandler([&] {
            ++finished;
            EXPECT_EQ(ProbeState::Failed, caseProbe.State()) << "woken before the state is final";
        });
        caseProbe.Connect(4000, "127.0.0.1");
        // The connect-error case reports its own failed connection, so it must not be connected
        // first.
        if (std::string(c.name) != "connect error")
            caseFake.Connected();
        // Moving the clock makes a leftover duration nonzero, so the zero checked below shows that
        // the times were reset.
        fakeNow += 5;
        c.serverDoes(caseFake);
        EXPECT_EQ(ProbeState::Failed, caseProbe.State());
        EXPECT_EQ(1, finished) << "a failed probe wakes its owner once";
        EXPECT_EQ(0u, caseProbe.Duration());
        EXPECT_TRUE(caseFake.closed);
        auto lines = caseLog.Lines();
        ASSERT_EQ(1u, lines.size());
        EXPECT_NE(std::string::npos, lines[0].find(c.logged)) << lines[0];
        for (const auto& frame : SentFrames(caseFake.sent))
            EXPECT_NE(RequestMessage, frame.type) << "a refused or broken hello never sees the request";
    }
}

// Runs in a process whose libcrypto offers no AES: whether the probe failed with one trace line and
// sent nothing (a clear hello would otherwise leave).
bool CipherlessProbeFailsAndSendsNothing() {
    LogCapture log;
    FakeTransport fake;
    nextFake = &fake;
    ProbeConnection probe(&CreateFake, &FakeTicks);
    probe.Connect(4000, "127.0.0.1");
    fake.Connected();
    auto lines = log.Lines();
    // The child reports only through its exit code, so it prints what it saw to help diagnose a
    // failing exit.
    std::fprintf(stderr, "state %d sent %zu closed %d lines %zu\n", static_cast<int>(probe.State()),
                 fake.sent.size(), fake.closed, lines.size());
    return probe.State() == ProbeState::Failed && fake.sent.empty() && fake.closed && lines.size() == 1 &&
           lines[0].find("cannot encipher") != std::string::npos;
}

TEST(ProbeDeathTest, WithoutTheCipherTheProbeFailsAndSendsNothing) {
    // In the threadsafe style the child re-executes the test binary and runs this test again up to
    // the death statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing_support::OpenSslBaseOnly baseOnly;
    // std::_Exit ends the child without destructors or atexit handlers; the exit code 0 or 1
    // carries the result, and the empty pattern accepts any stderr output.
    EXPECT_EXIT(std::_Exit(CipherlessProbeFailsAndSendsNothing() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST_F(ProbeTest, UnexpectedTypeLogsAHexDumpWithTheMarkerOnlyWhenLonger) {
    // Bytes 0 to 39 make 40 bytes, more than the 32 that are dumped, so the line shows 32 hex
    // pairs, then "..." and the full length 40.
    std::string payload;
    for (int i = 0; i < 40; ++i)
        payload += static_cast<char>(i);
    StartHandshake();
    fake.Deliver(ServerFrame(7, payload));
    EXPECT_EQ(ProbeState::Failed, probe->State());
    std::string dump;
    for (int i = 0; i < 32; ++i)
        dump += MessageCipher::BytesToHex(reinterpret_cast<const uint8_t*>(&payload[i]), 1);
    auto lines = log.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("type 7 payload " + dump + "... length 40")) << lines[0];

    FakeTransport second;
    nextFake = &second;
    // A second probe receives a 2-byte payload, which is under the dump limit, so the whole
    // payload appears with no marker.
    ProbeConnection other(&CreateFake, &FakeTicks);
    other.Connect(1, "h");
    second.Connected();
    fake.sent.clear();
    second.Deliver(ServerFrame(7, "\x01\xab"));
    EXPECT_NE(std::string::npos, log.Lines().back().find("payload 01ab length 2")) << log.Lines().back();
}

TEST_F(ProbeTest, KeyBytesNeverReachTheLog) {
    StartHandshake();
    // A count of 33 is refused; the key bytes that follow must not appear in hex in the single
    // trace line.
    fake.Deliver(ServerFrame(KeyMessage, std::string(1, '\x21') + std::string(33, '\x5A')));
    auto lines = log.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(std::string::npos, lines[0].find("5a5a")) << lines[0];
}

TEST_F(ProbeTest, WithoutTransportStaysIdleAndAdvanceZeroCloses) {
    // With no transport, Connect logs one line and stays Idle, and Advance(0) returns 0.
    ProbeConnection orphan(&CreateNone, &FakeTicks);
    orphan.Connect(4000, "127.0.0.1");
    EXPECT_EQ(ProbeState::Idle, orphan.State());
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_EQ(0, orphan.Advance(0));

    StartHandshake();
    // Advance(0) closes the transport for the owner and returns 0 while leaving the state
    // untouched.
    EXPECT_EQ(0, probe->Advance(0));
    EXPECT_TRUE(fake.closed);
    EXPECT_EQ(ProbeState::HelloSent, probe->State()) << "closing by the owner changes no state";
    // The closed transport is gone (the module reclaims it): the next connect asks for a new one.
    FakeTransport replacement;
    nextFake = &replacement;
    probe->Connect(4000, "127.0.0.1");
    EXPECT_EQ(1, replacement.connectCalls);
}

TEST_F(ProbeTest, AdvanceForcesTheSteps) {
    StartHandshake();
    // Advance forces a step: 2 leads to RequestSent, 3 to Completed, 4 to Failed with the duration
    // zeroed and 1 to HelloSent, each returning 1; an unknown step such as 9 returns 0.
    EXPECT_EQ(1, probe->Advance(2));
    EXPECT_EQ(ProbeState::RequestSent, probe->State());
    fakeNow += 40;
    EXPECT_EQ(1, probe->Advance(3));
    EXPECT_EQ(ProbeState::Completed, probe->State());
    // 40 ticks passed between StartHandshake at 1000 and the forced key at 1040.
    EXPECT_EQ(40u, probe->Duration());
    EXPECT_EQ(1, probe->Advance(4));
    EXPECT_EQ(ProbeState::Failed, probe->State());
    EXPECT_EQ(0u, probe->Duration());
    EXPECT_EQ(1, probe->Advance(1));
    EXPECT_EQ(ProbeState::HelloSent, probe->State());
    EXPECT_EQ(0, probe->Advance(9));
}

} // namespace
} // namespace postern
