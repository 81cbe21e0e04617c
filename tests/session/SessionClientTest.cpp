/*
 * Tests the session client through SessionHandle against an in-memory fake transport. FakeSession
 * builds a handle whose transport factory hands out FakeTransport objects, a RecordingSink
 * collects what the client reports as event strings, and a MessageCipher named server plays the
 * server's end, enciphering replies and deciphering what the client wrote. A test drives a session
 * by calling the transport listener's OnConnected, OnDisconnected and OnWritable hooks and by
 * delivering server frames, then checks the decoded sent frames, the transport's closed flag and
 * the sink's events. Handshake must come before any step that expects the switched key.
 * Pushed-file tests write into a temporary folder owned by each FakeSession.
 */
#include "SessionFakes.h"

#include "common/OpenSslBaseOnly.h"
#include "common/ReadOnlyFolder.h"
#include "common/ScopedStateHome.h"
#include "common/TempDir.h"
#include "net/LogCapture.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Module.h"
#include "session/SessionMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <thread>

using namespace session_test;
using testing_support::ReadOnlyFolder;
using testing_support::ScopedStateHome;
using testing_support::TempDir;

namespace {

// Sixteen-byte key the fake server announces in MsgKey during Handshake; the server cipher is
// given the same key right after that reply so both ends read later frames with it.
const uint8_t ServerKey[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16};

// Members are destroyed in reverse declaration order, so transports and sink, declared before
// handle, outlive it; handle is built from &sink, so sink must already exist when handle is
// constructed.
struct FakeSession {
    // Each Connect that reaches the factory appends one entry; T() always means the newest.
    std::vector<std::unique_ptr<FakeTransport>> transports; // outlive the handle
    // Counts transports the factory handed out; tests use it to show a refused connect never
    // reached the factory.
    int created = 0;
    RecordingSink sink;
    // Temporary folder given to the client as filesDirectory; pushed files land here and tests
    // look them up as files / name.
    TempDir files;
    SessionHandle handle{&sink};
    // Server end of the cipher: Reply enciphers with it and TakeSent deciphers with it, so it has
    // to switch key at the same point in the stream as the client.
    MessageCipher server;

    bool noTransport = false;            // the factory fails
    uint32_t expectedVersion = 0x10001u; // 0x10002 asks for a secure transport
    int connectResult = 1;               // what the next transports answer to Connect

    // Fixes the identity text, screen width and processor value so the login payload can be
    // checked field by field: "4IDENTITY", 800 and 44 appear in the plain-login test.
    FakeSession() {
        SessionOptions o = DefaultSessionOptions();
        // Checks the asked-for version against expectedVersion, returns null while noTransport is
        // set, and otherwise keeps a new FakeTransport preset with connectResult; the second
        // argument is ignored.
        o.transportFactory = [this](uint32_t version, uint32_t) -> Transport* {
            EXPECT_EQ(version, expectedVersion);
            if (noTransport)
                return nullptr;
            ++created;
            transports.push_back(std::make_unique<FakeTransport>());
            transports.back()->connectResult = connectResult;
            return transports.back().get();
        };
        o.filesDirectory = files.Path();
        o.identityText = [] { return std::string("4IDENTITY"); };
        o.screenWidth = [] { return 800u; };
        o.processorValue = [] { return 44u; };
        handle.SetOptions(o);
    }
    // Precondition: at least one transport has been created, since this takes the back of the
    // vector.
    FakeTransport& T() { return *transports.back(); }

    // The literal values come back in the client's frames: 11 as the first word of MsgSessionStart
    // and of the login, 22 at offset 4 of MsgAfterLogin, 3 as the login's second byte, and
    // "1.2011.11.07" packed into the version reply.
    bool Connect(uint32_t port = 4000) {
        return handle.ConnectPlain("127.0.0.1", port, 11, 22, 3, "alice", "pw", "1.2011.11.07", "");
    }
    // Enciphers one frame with the server cipher's current key and hands it to the client as a
    // single read.
    void Reply(uint16_t type, const std::string& payload) { T().Deliver(ServerFrame(server, type, payload)); }
    // Deciphers every frame the client wrote since the last call and clears the record, so each
    // test step sees only its own output.
    std::vector<ClientFrame> TakeSent() {
        std::vector<ClientFrame> frames;
        for (const std::string& f : T().sent)
            frames.push_back(Decode(server, f));
        T().sent.clear();
        return frames;
    }
    std::vector<uint16_t> TakeSentTypes() {
        std::vector<uint16_t> types;
        for (const ClientFrame& f : TakeSent())
            types.push_back(f.type);
        return types;
    }
    // Connected, hello accepted, key switched: the client has sent 10113.
    void Handshake() {
        ASSERT_TRUE(Connect());
        // A result of 0 means the connection is up; the client answers by sending MsgHello.
        T().listener->OnConnected(&T(), 0);
        // A first word of 1 accepts the hello; the tests below show 0 and 7 rejecting it.
        Reply(MsgHello, Payload([](ByteWriter& w) { w.Int32(1); }));
        EXPECT_EQ(TakeSentTypes(), (std::vector<uint16_t>{MsgHello, MsgRequestKey}));
        // Length byte 16 followed by the key bytes; this reply itself is still enciphered with the
        // old key.
        Reply(MsgKey, Payload([](ByteWriter& w) { w.Int8(16) && w.Raw(ServerKey, 16); }));
        // Switching only after the key reply was built keeps the server in step: the client's
        // following MsgSessionStart is written with the new key.
        server.SetStreamKey(ServerKey, 16);
    }
    // 10102 with a session id, a session text and a ticket.
    std::string LoginResultPayload(uint8_t result = 0) {
        return Payload([&](ByteWriter& w) {
            uint8_t ticket[16];
            for (int i = 0; i < 16; ++i)
                ticket[i] = static_cast<uint8_t>(0x40 + i);
            // Result byte, session id 4242, four texts of which the third, "sess", becomes
            // SessionText, then the ticket bytes 0x40 through 0x4F; the chained && stops writing
            // at the first write that fails.
            w.Int8(result) && w.Int32(4242) && w.Text("a") && w.Text("b") && w.Text("sess") && w.Text("c") &&
                w.Int8(0) && w.Int32(0) && w.Int32(0) && w.Raw(ticket, 16);
            for (int i = 0; i < 5; ++i)
                w.Int32(0);
            w.Text("") && w.Int32(0) && w.Int32(0) && w.Text("") && w.Int32(0) && w.Int32(0);
        });
    }
    // The leading 77 comes back at offset 0 of MsgEntryRequest; each entry is a zeroed 16-byte id,
    // two zero words, the 16-bit value the client later asks for, and the name.
    std::string ServerListPayload(const std::vector<std::pair<std::string, uint16_t>>& entries) {
        return Payload([&](ByteWriter& w) {
            w.Int32(77) && w.Int16(static_cast<uint16_t>(entries.size()));
            for (const auto& [name, value] : entries) {
                uint8_t id[16] = {};
                w.Raw(id, 16) && w.Int32(0) && w.Int32(0) && w.Int16(value) && w.Text(name);
            }
        });
    }
    // Kind byte, name, part count, part index, data length and data; kind 1 is used for the
    // after-login request test.
    std::string FilePartPayload(const std::string& name, uint32_t count, uint32_t index,
                                const std::string& data, uint8_t kind = 0) {
        return Payload([&](ByteWriter& w) {
            w.Int8(kind) && w.Text(name) && w.Int32(count) && w.Int32(index) &&
                w.Int32(static_cast<uint32_t>(data.size())) && w.Raw(data.data(), data.size());
        });
    }
    std::string AccountReplyPayload() {
        return Payload([](ByteWriter& w) { w.Int8(0) && w.Int32(5) && w.Text("ok"); });
    }
};

// Reads the 32-bit value at byte offset at of a sent payload in host byte order, for checking
// single fields.
uint32_t Le32(const std::string& s, size_t at) {
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// The port check happens before the factory is asked: 99 leaves created at 0, while 100 gets a
// transport and reaches its Connect unchanged.
TEST(SessionClient, PortBelow100IsRefusedWithoutATransport) {
    FakeSession s;
    EXPECT_FALSE(s.Connect(99));
    EXPECT_EQ(s.created, 0);
    EXPECT_TRUE(s.Connect(100));
    EXPECT_EQ(s.created, 1);
    EXPECT_EQ(s.T().connectPort, 100u);
    EXPECT_EQ(s.T().connectHost, "127.0.0.1");
}

// A connect that cannot start reports false at once and leaves nothing behind: no event reaches the
// sink, a refused transport is closed, and the next connect starts afresh.
TEST(SessionClient, ConnectWithoutATransportOrRefusedByItFailsAtOnce) {
    FakeSession s;
    s.noTransport = true;
    EXPECT_FALSE(s.Connect());
    EXPECT_EQ(s.created, 0);

    s.noTransport = false;
    // With connectResult 0 the transport refuses Connect; the client must close it without sending
    // or reporting anything.
    s.connectResult = 0;
    EXPECT_FALSE(s.Connect());
    ASSERT_EQ(s.created, 1);
    EXPECT_TRUE(s.T().closed);
    EXPECT_TRUE(s.T().sent.empty());
    EXPECT_TRUE(s.sink.Events().empty());

    // A new attempt after the failure behaves like a first one: it connects and sends only
    // MsgHello.
    s.connectResult = 1;
    ASSERT_TRUE(s.Connect());
    s.T().listener->OnConnected(&s.T(), 0);
    EXPECT_EQ(s.TakeSentTypes(), std::vector<uint16_t>{MsgHello});
}

// A handle that never connected has no client: each call returns 0, Disconnect does nothing, and
// the sink hears nothing.
TEST(SessionClient, HandleWithoutClientDoesNothing) {
    RecordingSink sink;
    SessionHandle handle(&sink);
    uint8_t frame[8] = {};
    EXPECT_EQ(handle.Login(0, "", ""), 0);
    EXPECT_EQ(handle.RequestAfterLogin(), 0);
    EXPECT_EQ(handle.RequestTicket(0), 0);
    EXPECT_EQ(handle.SendNamed(0, "x"), 0);
    EXPECT_EQ(handle.SendFrame(frame, sizeof(frame)), 0);
    handle.Disconnect();
    EXPECT_TRUE(sink.Events().empty());
}

TEST(SessionClient, RejectedHelloEndsTheSessionAndSendsNothingMore) {
    FakeSession s;
    ASSERT_TRUE(s.Connect());
    s.T().listener->OnConnected(&s.T(), 0);
    EXPECT_EQ(s.TakeSentTypes(), std::vector<uint16_t>{MsgHello});
    // A first word of 0 rejects the hello: the sink sees progress 2 and then done 1 with
    // HelloRejectedText, and no further frame goes out.
    s.Reply(MsgHello, Payload([](ByteWriter& w) { w.Int32(0); }));
    EXPECT_TRUE(s.T().sent.empty());
    EXPECT_TRUE(s.T().closed);
    EXPECT_EQ(s.sink.Events(), (std::vector<std::string>{"progress:2", "done:1"}));
    EXPECT_EQ(s.sink.DoneText(), HelloRejectedText);
}

// A session on the key every copy of the software carries says so in the trace, once per connection;
// one inside TLS does not.
TEST(SessionClient, ASessionOnTheBuiltInKeyIsTraced) {
    // Runs once plain and once with TLS requested; a LogCapture and FakeSession per round keep the
    // counts from adding up across rounds.
    for (bool tls : {false, true}) {
        testing_support::LogCapture log;
        FakeSession s;
        TransportSecurity security;
        security.tls = tls;
        if (tls) {
            // Only the trace matters here: the fake speaks no TLS, so the factory has none to give.
            s.expectedVersion = 0x10002u;
            s.noTransport = true;
        }
        // Passing TransportSecurity makes the factory be asked for version 0x10002 when tls is
        // set, as expectedVersion checks.
        s.handle.ConnectPlain("127.0.0.1", 4000, 11, 22, 3, "alice", "pw", "1.2011.11.07", "", security);
        std::vector<std::string> lines = log.Lines();
        // Counts trace lines starting with that text: one for the plain session, none for the TLS
        // one.
        EXPECT_EQ(tls ? 0 : 1,
                  std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return line.rfind("session: the built-in cipher key is in use", 0) == 0;
                                }))
            << (tls ? "tls " : "plain ") << testing::PrintToString(lines);
    }
}

// However a session ends, and whatever the transport reports after that, the sink hears of the end
// once, with the first reason.
TEST(SessionClient, EverySessionEndsExactlyOnce) {
    // name labels failures, end drives a fresh session to its end, done is the sink event expected
    // once, and text must appear in DoneText.
    struct Case {
        const char* name;
        std::function<void(FakeSession&)> end;
        const char* done;
        const char* text;
    };
    const Case cases[] = {
        {"connect error", [](FakeSession& s) { s.T().listener->OnConnected(&s.T(), 111); }, "done:1", "111"},
        {"rejected hello",
         [](FakeSession& s) {
             s.T().listener->OnConnected(&s.T(), 0);
             s.Reply(MsgHello, Payload([](ByteWriter& w) { w.Int32(7); }));
         },
         "done:1", HelloRejectedText},
        {"disconnect", [](FakeSession& s) { s.T().listener->OnDisconnected(&s.T(), 104); }, "done:1", "104"},
        {"finish",
         [](FakeSession& s) {
             s.Handshake();
             // After Handshake no ticket request is outstanding, so an empty server list finishes
             // the session normally with done 0.
             s.Reply(MsgServerList, s.ServerListPayload({}));
         },
         "done:0", SessionFinishedText},
    };
    for (const Case& c : cases) {
        FakeSession s;
        ASSERT_TRUE(s.Connect());
        // Each ending is followed by two disconnects, 104 and then 32; the checks require exactly
        // one done event and the first reason's text, not 104 or 32 from the later reports.
        c.end(s);
        // What a real transport reports afterwards: the connection going down, perhaps twice.
        s.T().listener->OnDisconnected(&s.T(), 104);
        s.T().listener->OnDisconnected(&s.T(), 32);
        EXPECT_EQ(s.sink.Count("done:0") + s.sink.Count("done:1"), 1) << c.name;
        EXPECT_EQ(s.sink.Count(c.done), 1) << c.name;
        EXPECT_NE(s.sink.DoneText().find(c.text), std::string::npos) << c.name << ": " << s.sink.DoneText();
    }
}

TEST(SessionClient, KeyOf20BytesLeavesTheDefaultKeyInUse) {
    FakeSession s;
    ASSERT_TRUE(s.Connect());
    s.T().listener->OnConnected(&s.T(), 0);
    s.Reply(MsgHello, Payload([](ByteWriter& w) { w.Int32(1); }));
    s.TakeSent();
    // A 20-byte key is not taken, so the server cipher is deliberately left on the default key as
    // well.
    uint8_t key[20] = {1, 2, 3};
    s.Reply(MsgKey, Payload([&](ByteWriter& w) { w.Int8(20) && w.Raw(key, 20); }));
    // The server's cipher still has the default key: 10113 must read with it.
    std::vector<ClientFrame> sent = s.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // Decoding succeeds only if the client also kept the default key; the 12-byte MsgSessionStart
    // starts with the connect value 11.
    EXPECT_EQ(sent[0].type, MsgSessionStart);
    ASSERT_EQ(sent[0].payload.size(), 12u);
    EXPECT_EQ(Le32(sent[0].payload, 0), 11u);
}

TEST(SessionClient, PlainLoginRunsThroughEveryStepAndFinishesOnce) {
    FakeSession s;
    s.Handshake();
    std::vector<ClientFrame> sent = s.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, MsgSessionStart);

    s.Reply(MsgVersionRequest, Payload([](ByteWriter& w) { w.Int32(1) && w.Int8(0) && w.Text("x"); }));
    sent = s.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, MsgVersionReply);
    // "1.2011.11.07" is packed as 1<<22 | 2011<<9 | 11<<5 | 7 = 4194304 + 1029632 + 352 + 7 =
    // 5224295, found at offset 8 of the version reply.
    EXPECT_EQ(Le32(sent[0].payload, 8), (1u << 22) | (2011u << 9) | (11u << 5) | 7u);

    // A first word of 0 makes the client send the login itself, with value 0 and an empty login text.
    s.Reply(MsgLoginReply, Payload([](ByteWriter& w) { w.Int32(0) && w.Int32(0); }));
    sent = s.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].type, MsgLogin);
    {
        const std::string& p = sent[0].payload;
        // The reads follow the login's field order exactly, with texts read into buffers of 51,
        // 51, 202, 219 and 101; reading one field out of order would shift every later one.
        ByteReader r(reinterpret_cast<const uint8_t*>(p.data()), p.size());
        uint8_t b0, b1, b320;
        uint32_t v1, ver, v316, v3, w1, w2, lv, pv;
        char account[51], password[51], identity[202], loginText[219], last[101];
        uint8_t digest[16];
        ASSERT_TRUE(r.Int8(b0) && r.Int8(b1) && r.Int32(v1) && r.Text(account, 51) && r.Text(password, 51) &&
                    r.Text(identity, 202) && r.Int32(ver) && r.Int32(v316) && r.Int8(b320) && r.Int32(v3) &&
                    r.Int32(w1) && r.Int32(w2) && r.Int32(lv) && r.Int32(pv) && r.Text(loginText, 219) &&
                    r.Raw(digest, 16) && r.Text(last, 101));
        EXPECT_EQ(b1, 3);
        EXPECT_EQ(v1, 11u);
        EXPECT_STREQ(account, "alice");
        EXPECT_STREQ(password, "pw");
        EXPECT_STREQ(identity, "4IDENTITY");
        EXPECT_EQ(v3, 0u); // the third connect value ConnectPlain does not take
        // The screen width 800 appears twice in the login.
        EXPECT_EQ(w1, 800u);
        EXPECT_EQ(w2, 800u);
        EXPECT_EQ(lv, 0u);
        // 44 is the processorValue set in the FakeSession constructor.
        EXPECT_EQ(pv, 44u);
        EXPECT_STREQ(loginText, "");
        // The digest is the MD5 of the digest stream every side builds the same way.
        LoginRecord rec{};
        std::strcpy(rec.account, "alice");
        std::strcpy(rec.identity, "4IDENTITY");
        rec.screenWidthAgain = 800;
        std::string stream = LoginDigestStream(rec, LoginDigestText());
        uint8_t expected[16];
        MessageCipher::Digest(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), expected);
        EXPECT_EQ(std::memcmp(digest, expected, 16), 0);
    }

    // Result 0: the client answers with MsgAfterLogin carrying 22 at offset 4 and MsgTicketRequest
    // carrying session id 4242 at offset 4.
    s.Reply(MsgLoginResult, s.LoginResultPayload());
    sent = s.TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, MsgAfterLogin);
    EXPECT_EQ(Le32(sent[0].payload, 4), 22u);
    EXPECT_EQ(sent[1].type, MsgTicketRequest);
    EXPECT_EQ(Le32(sent[1].payload, 4), 4242u); // session id
    EXPECT_EQ(s.handle.Client()->SessionText(), "sess");
    EXPECT_EQ(s.handle.Client()->StateFlags(), 2u);

    // 10124 before 10118: the first finishes, the empty list afterwards must not finish again.
    s.Reply(MsgAccountReply, s.AccountReplyPayload());
    s.Reply(MsgServerList, s.ServerListPayload({}));
    EXPECT_EQ(s.sink.Count("done:0"), 1);
    EXPECT_EQ(s.sink.Count("progress:0"), 1);
    EXPECT_EQ(s.sink.DoneText(), SessionFinishedText);
    // SessionFinishedText is expected to be exactly nine characters long.
    EXPECT_EQ(std::string(SessionFinishedText).size(), 9u);

    std::vector<std::string> progress;
    for (const std::string& e : s.sink.Events())
        if (e.rfind("progress:", 0) == 0)
            progress.push_back(e);
    // The progress events must come in exactly this order, ending with a single progress 0.
    EXPECT_EQ(progress, (std::vector<std::string>{"progress:2", "progress:3", "progress:1", "progress:4",
                                                  "progress:5", "progress:6", "progress:0"}));
}

TEST(SessionClient, EmptyServerListWithoutTicketOutstandingFinishes) {
    FakeSession s;
    s.Handshake();
    s.TakeSent();
    s.Reply(MsgServerList, s.ServerListPayload({}));
    EXPECT_EQ(s.sink.Count("done:0"), 1);
}

// Checks framing on both sides of a read boundary: two frames in one read each reach the sink in
// order, and one frame split across three reads reaches it once.
TEST(SessionClient, TwoFramesInOneReadAndOneFrameOverThreeReads) {
    FakeSession s;
    s.Handshake();
    s.TakeSent();
    std::string notice =
        Payload([](ByteWriter& w) { w.Int32(1) && w.Int32(2) && w.Int8(1) && w.Int8(0) && w.Text("hi"); });
    std::string word = Payload([](ByteWriter& w) { w.Int16(515); });
    s.T().Deliver(ServerFrame(s.server, MsgServerNotice, notice) +
                  ServerFrame(s.server, MsgServerWord, word));
    std::vector<std::string> events = s.sink.Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "notice:hi");
    EXPECT_EQ(events.back(), "word:515");

    std::string queue =
        ServerFrame(s.server, MsgQueueUpdate, Payload([](ByteWriter& w) { w.Int32(3) && w.Text("wait"); }));
    size_t before = s.sink.Events().size();
    // Three bytes are less than the four-byte header (two length bytes, two type bytes), so
    // nothing can be dispatched.
    s.T().Deliver(queue.substr(0, 3)); // not even a header
    // Bytes 3 to 7 finish the header and start the payload; the frame is still incomplete.
    s.T().Deliver(queue.substr(3, 5));
    EXPECT_EQ(s.sink.Events().size(), before);
    // The rest completes the frame, giving exactly one new event.
    s.T().Deliver(queue.substr(8));
    EXPECT_EQ(s.sink.Events().size(), before + 1);
    EXPECT_EQ(s.sink.Events().back(), "queueUpdate:wait");
}

TEST(SessionClient, AFrameBehindTheKeyInTheSameReadIsReadWithTheNewKey) {
    FakeSession s;
    ASSERT_TRUE(s.Connect());
    s.T().listener->OnConnected(&s.T(), 0);
    s.Reply(MsgHello, Payload([](ByteWriter& w) { w.Int32(1); }));
    s.TakeSent();
    // The key frame is enciphered with the old key and the notice after it with the new one,
    // delivered in one read, so the client has to switch key between two frames of the same
    // buffer.
    std::string key =
        ServerFrame(s.server, MsgKey, Payload([](ByteWriter& w) { w.Int8(16) && w.Raw(ServerKey, 16); }));
    s.server.SetStreamKey(ServerKey, 16);
    std::string notice = ServerFrame(s.server, MsgServerNotice, Payload([](ByteWriter& w) {
                                         w.Int32(1) && w.Int32(2) && w.Int8(1) && w.Int8(0) && w.Text("hi");
                                     }));
    s.T().Deliver(key + notice);
    EXPECT_EQ(s.sink.Count("notice:hi"), 1);
    std::vector<ClientFrame> sent = s.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, MsgSessionStart) << "the client switched to the key as well";
}

TEST(SessionClient, RefusedSendsAreQueuedAndFlushedInOrder) {
    FakeSession s;
    s.Handshake();
    s.TakeSent();
    // While sends are refused, requests are held in order rather than dropped.
    s.T().refuseSends = true;
    s.handle.RequestAfterLogin();
    s.handle.SendNamed(7, "first");
    EXPECT_TRUE(s.T().sent.empty());
    s.T().refuseSends = false;
    // The next request first flushes the queue, so it goes out after the queued ones.
    s.handle.RequestTicket(5);
    EXPECT_EQ(s.TakeSentTypes(), (std::vector<uint16_t>{MsgAfterLogin, MsgNamed, MsgTicketRequest}));

    s.T().refuseSends = true;
    s.handle.SendNamed(8, "second");
    s.T().refuseSends = false;
    // OnWritable alone flushes what is queued, without a new request.
    s.T().listener->OnWritable(&s.T(), 0);
    EXPECT_EQ(s.TakeSentTypes(), std::vector<uint16_t>{MsgNamed});
}

TEST(SessionClient, FramesOver4096AreNeitherSentNorReceived) {
    FakeSession s;
    s.Handshake();
    s.TakeSent();
    // One byte over 4096 is refused with 0 and nothing is written.
    std::vector<uint8_t> big(4097, 0);
    EXPECT_EQ(s.handle.SendFrame(big.data(), big.size()), 0);
    std::vector<uint8_t> exact(4096, 0);
    // Header of a 4096-byte frame: payload length 4092 written low byte first, then type 10344 as
    // 0x68, 0x28; 4092 payload bytes plus the four header bytes make 4096.
    exact[0] = static_cast<uint8_t>(4092 & 0xFF);
    exact[1] = static_cast<uint8_t>(4092 >> 8);
    exact[2] = 0x68; // 10344
    exact[3] = 0x28;
    EXPECT_EQ(s.handle.SendFrame(exact.data(), exact.size()), 1);
    EXPECT_EQ(s.T().sent.size(), 1u);

    // 4096 payload bytes is the largest frame received (a type 2 value, then bytes it ignores); a
    // header announcing 4097 is a protocol error that ends the session.
    std::string largest = Payload([](ByteWriter& w) { w.Int16(4096); }) + std::string(4094, 'p');
    s.Reply(MsgServerWord, largest);
    EXPECT_EQ(s.sink.Events().back(), "word:4096");
    EXPECT_FALSE(s.T().closed);
    // A header announcing 4097 payload bytes is a protocol error that ends the session; complete
    // frames that came before it in the same read are delivered first.
    std::string header("\x01\x10\x67\x27", 4);
    std::string word = ServerFrame(s.server, MsgServerWord, Payload([](ByteWriter& w) { w.Int16(515); }));
    std::string notice = ServerFrame(s.server, MsgServerNotice, Payload([](ByteWriter& w) {
                                         w.Int32(1) && w.Int32(2) && w.Int8(1) && w.Int8(0) && w.Text("hi");
                                     }));
    // The word and notice ahead of the bad header are dispatched before the session ends; the 100
    // trailing bytes are never read as a frame.
    s.T().Deliver(word + notice + header + std::string(100, 'x'));
    EXPECT_TRUE(s.T().closed);
    std::vector<std::string> events = s.sink.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"word:515", "notice:hi", "done:1"}));
    EXPECT_NE(s.sink.DoneText().find("protocol error"), std::string::npos);
}

TEST(SessionClient, PushedFilesAreStoredUnderBareNamesOnly) {
    FakeSession s;
    s.Handshake();
    s.TakeSent();
    s.Reply(MsgServerList,
            s.ServerListPayload(
                {{"notes.txt", 5}, {"../evil", 6}, {"sub/x", 7}, {"c:x", 8}, {"a\\b", 9}, {"..", 10}}));
    std::vector<ClientFrame> sent = s.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, MsgEntryRequest);
    // The 14-byte request holds the list's 77 at offset 0 and the first entry's value 5 at byte
    // 12.
    EXPECT_EQ(sent[0].payload.size(), 14u);
    EXPECT_EQ(Le32(sent[0].payload, 0), 77u);
    EXPECT_EQ(static_cast<uint8_t>(sent[0].payload[12]), 5);
    EXPECT_EQ(s.handle.Client()->StateFlags(), 1u);

    std::string part1(3000, 'a'), part2 = "tail";
    // A part for a name not in the list is dropped, and so is part 1 arriving before part 0.
    s.Reply(MsgFilePart, s.FilePartPayload("unknown.txt", 1, 0, "zzz")); // dropped
    s.Reply(MsgFilePart, s.FilePartPayload("notes.txt", 2, 1, part2));   // out of order: dropped
    s.Reply(MsgFilePart, s.FilePartPayload("notes.txt", 2, 0, part1));
    // Nothing is written until the last part of the file has arrived.
    EXPECT_FALSE(std::filesystem::exists(s.files / "notes.txt"));
    s.Reply(MsgFilePart, s.FilePartPayload("notes.txt", 2, 1, part2));
    EXPECT_EQ(testing_support::ReadFile(s.files / "notes.txt"), part1 + part2);
    EXPECT_FALSE(std::filesystem::exists(s.files / "unknown.txt"));
    sent = s.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // Finishing notes.txt makes the client ask for the next entry, value 6.
    EXPECT_EQ(static_cast<uint8_t>(sent[0].payload[12]), 6); // the next entry is asked for

    // Each refused name closes its entry; after the last one nothing is waiting and the session
    // finishes with done 0.
    for (const char* name : {"../evil", "sub/x", "c:x", "a\\b", ".."})
        s.Reply(MsgFilePart, s.FilePartPayload(name, 1, 0, "bad"));
    EXPECT_EQ(s.sink.Count("done:0"), 1);
    EXPECT_EQ(s.handle.Client()->PendingEntries(), 0u);
    // Nothing beside the folder (where "../evil" would land) and nothing but the one good file in it.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(s.files.Path()).parent_path() / "evil"));
    std::vector<std::string> remaining;
    for (const auto& entry : std::filesystem::directory_iterator(s.files.Path()))
        remaining.push_back(entry.path().filename().string());
    EXPECT_EQ(remaining, std::vector<std::string>{"notes.txt"});
}

// A pushed file that cannot be stored is skipped and the session goes on to the next entry.
TEST(SessionClient, PushedFilesThatCannotBeStoredAreSkipped) {
    FakeSession s;
    // Makes the files folder read-only; where that cannot be set up the test is skipped.
    ReadOnlyFolder filesFolder(s.files.Path());
    if (!filesFolder.Active())
        GTEST_SKIP() << "no read-only mount: " << filesFolder.Problem();
    s.Handshake();
    s.TakeSent();
    s.Reply(MsgServerList, s.ServerListPayload({{"first.txt", 5}, {"second.txt", 6}}));
    s.TakeSent();
    s.Reply(MsgFilePart, s.FilePartPayload("first.txt", 1, 0, "one"));
    s.Reply(MsgFilePart, s.FilePartPayload("second.txt", 1, 0, "two"));
    EXPECT_FALSE(std::filesystem::exists(s.files / "first.txt"));
    EXPECT_FALSE(std::filesystem::exists(s.files / "second.txt"));
    EXPECT_EQ(s.sink.Count("done:0"), 1) << "the last entry ends the session normally";
}

// Sorted so comparisons do not depend on directory iteration order.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Pushes each name as a one-part file of the same session.
void PushFiles(FakeSession& s, const std::vector<std::string>& names) {
    // Entry values run 1, 2, 3 in the order the names are given.
    std::vector<std::pair<std::string, uint16_t>> entries;
    for (size_t i = 0; i < names.size(); ++i)
        entries.emplace_back(names[i], static_cast<uint16_t>(i + 1));
    s.Reply(MsgServerList, s.ServerListPayload(entries));
    for (const std::string& name : names)
        s.Reply(MsgFilePart, s.FilePartPayload(name, 1, 0, "data of " + name));
}

TEST(SessionClient, PushedFilesThatALoaderCouldPickUpAreRefused) {
    FakeSession s;
    s.Handshake();
    s.TakeSent();
    // The longest name a folder takes: storing must not need a longer one of its own.
    std::string longest = std::string(251, 'n') + ".txt";
    // The names differ in case and in where ".so" appears; only the 255-character name and
    // notes.txt may be stored.
    PushFiles(s, {"libpostern-transport.so", "plugin.so", "libz.so.1", "libz.so.1.2.13", "SHOUT.SO",
                  "notes.txt", "notes.so.txt.bak", longest});
    EXPECT_EQ(s.sink.Count("done:0"), 1);
    // Sorted order puts the run of 'n' before "notes.txt" because 'n' sorts before 'o' at the
    // second character.
    EXPECT_EQ(FilesIn(s.files.Path()), (std::vector<std::string>{longest, "notes.txt"}));
    EXPECT_EQ(testing_support::ReadFile(s.files / longest), "data of " + longest);
}

TEST(SessionClient, PushedFilesGoToTheStateFolderAndNeverBesideCode) {
    TempDir state;
    // Points the state home at a temporary folder for this test; constructing a SessionClient with
    // default options must create postern/files inside it.
    ScopedStateHome stateHome(state.Path());
    SessionOptions defaults = DefaultSessionOptions();
    EXPECT_EQ(SessionClient(nullptr, defaults).FilesDirectory(), state / "postern/files/");
    EXPECT_TRUE(platform::DirectoryExists(state / "postern/files"));

    // Asked to store beside the executable (where code is loaded from), the client refuses.
    FakeSession s;
    SessionOptions o = s.handle.Options();
    // Points filesDirectory at the folder of the running executable, where the client must refuse
    // to store.
    o.filesDirectory = platform::DirectoryOf(platform::GetExecutablePath());
    s.handle.SetOptions(o);
    s.Handshake();
    s.TakeSent();
    PushFiles(s, {"pushed-beside-code.txt"});
    EXPECT_EQ(s.sink.Count("done:0"), 1);
    EXPECT_FALSE(std::filesystem::exists(o.filesDirectory + "pushed-beside-code.txt"));
}

TEST(SessionClient, PushedDataAndWaitingEntriesAreBounded) {
    FakeSession s;
    SessionOptions o = s.handle.Options();
    // With a 5000-byte limit, four 3000-byte parts of big.bin go over it and the file is dropped,
    // while small.txt at 3003 bytes fits.
    o.pushedFileLimit = 5000;
    s.handle.SetOptions(o);
    s.Handshake();
    s.TakeSent();
    s.Reply(MsgServerList, s.ServerListPayload({{"big.bin", 1}, {"small.txt", 2}}));
    s.TakeSent();
    std::string part(3000, 'b');
    for (uint32_t i = 0; i < 4; ++i)
        s.Reply(MsgFilePart, s.FilePartPayload("big.bin", 4, i, part));
    EXPECT_FALSE(std::filesystem::exists(s.files / "big.bin"));
    // The session goes on with the next entry.
    std::vector<ClientFrame> sent = s.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, MsgEntryRequest);
    // Dropping big.bin still moves on, asking for entry value 2.
    EXPECT_EQ(static_cast<uint8_t>(sent[0].payload[12]), 2);
    s.Reply(MsgFilePart, s.FilePartPayload("small.txt", 2, 0, part));
    s.Reply(MsgFilePart, s.FilePartPayload("small.txt", 2, 1, "end"));
    EXPECT_EQ(testing_support::ReadFile(s.files / "small.txt"), part + "end");
    EXPECT_EQ(s.sink.Count("done:0"), 1);

    // Lists keep coming while nothing is fetched: the waiting entries stop growing at the cap.
    FakeSession flood;
    flood.Handshake();
    flood.TakeSent();
    std::vector<std::pair<std::string, uint16_t>> fifty;
    for (uint16_t i = 0; i < 50; ++i)
        fifty.emplace_back("f" + std::to_string(i), i);
    // Five lists of 50 entries offer 250 waiting entries while none is fetched; PendingEntries
    // must stop at MaxPendingEntries.
    for (int round = 0; round < 5; ++round)
        flood.Reply(MsgServerList, flood.ServerListPayload(fifty));
    EXPECT_EQ(flood.handle.Client()->PendingEntries(), MaxPendingEntries);
}

// A login window's sink hands events to its user-interface thread and may wait for it; that thread
// meanwhile calls into the session. Neither may wait for the other.
TEST(SessionClient, ASinkWaitingForTheUserInterfaceThreadDoesNotBlockIt) {
    FakeSession s;
    s.Handshake();
    s.TakeSent();
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, uiCalled = false, sawUi = false;
    // The sink's login-result callback holds the test lock and waits for the main thread's calls
    // into the session; it returns false.
    s.sink.onLoginResult = [&](const LoginResultRecord&) {
        std::unique_lock<std::mutex> hold(lock);
        entered = true;
        changed.notify_all();
        // The bound only turns a deadlock into a failure rather than a hang.
        sawUi = changed.wait_for(hold, std::chrono::seconds(60), [&] { return uiCalled; });
        return false;
    };
    // The login result is delivered on a second thread, so the sink runs there while the main
    // thread calls the session.
    std::thread transportThread([&] { s.Reply(MsgLoginResult, s.LoginResultPayload()); });
    {
        std::unique_lock<std::mutex> hold(lock);
        // Waits until that thread is inside the sink before making the calls.
        changed.wait(hold, [&] { return entered; });
    }
    // These two calls must return while the transport thread is still inside the sink.
    uint32_t id = s.handle.Client()->SessionId();
    s.handle.SendNamed(5, "ui");
    {
        std::lock_guard<std::mutex> hold(lock);
        uiCalled = true;
    }
    changed.notify_all();
    transportThread.join();
    EXPECT_TRUE(sawUi);
    EXPECT_EQ(id, 4242u);
    // MsgNamed goes out first because the after-login and ticket requests follow only once the
    // sink has returned.
    EXPECT_EQ(s.TakeSentTypes(), (std::vector<uint16_t>{MsgNamed, MsgAfterLogin, MsgTicketRequest}));
}

// Runs in a process whose libcrypto offers no AES or MD5: whether nothing left in the clear and the
// session ended instead.
bool CipherlessSessionEndsAndSendsNothing() {
    FakeSession s;
    bool connected = s.Connect();
    s.T().listener->OnConnected(&s.T(), 0);
    // The login attempt must put nothing on the wire when the cipher is unavailable.
    s.handle.Login(0, "", "");
    uint8_t digest[16];
    // Filled with 0xAA so an all-zero digest afterwards shows Digest cleared its output when it
    // failed.
    std::memset(digest, 0xAA, sizeof digest);
    bool digested = MessageCipher::Digest(reinterpret_cast<const uint8_t*>("x"), 1, digest);
    uint8_t body[5] = {'c', 'l', 'e', 'a', 'r'};
    // Enciphers in place; the check below requires the clear bytes to be zeroed rather than left
    // readable.
    bool enciphered = s.server.EncryptStream(body, body, sizeof body, GetCipherSettings().fixedIv);
    auto zero = [](uint8_t b) { return b == 0; };
    // The child only reports an exit code, so the state is printed to stderr for diagnosis.
    std::fprintf(stderr, "sent %zu closed %d done %d (%s) digested %d enciphered %d\n", s.T().sent.size(),
                 s.T().closed, s.sink.Count("done:1"), s.sink.DoneText().c_str(), digested, enciphered);
    return connected && s.T().sent.empty() && s.T().closed && s.sink.Count("done:1") == 1 &&
           s.sink.DoneText() == CipherUnavailableText && !digested && !enciphered &&
           std::all_of(digest, digest + 16, zero) && std::all_of(body, body + 5, zero);
}

TEST(SessionClientDeathTest, WithoutTheCipherNothingIsSentAndTheSessionEnds) {
    // The threadsafe style runs the child as a fresh execution of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Sets up the libcrypto without AES or MD5 described above for the child.
    testing_support::OpenSslBaseOnly baseOnly;
    // _Exit skips destructors and atexit handlers; exit code 0 means every check in the child
    // held.
    EXPECT_EXIT(std::_Exit(CipherlessSessionEndsAndSendsNothing() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(SessionClient, FilePartOfKindOneAsksForTheAfterLoginRequest) {
    FakeSession s;
    s.Handshake();
    s.TakeSent();
    // A kind 1 part with empty name, zero counts and no data makes the client send MsgAfterLogin
    // and report progress 6.
    s.Reply(MsgFilePart, s.FilePartPayload("", 0, 0, "", 1));
    EXPECT_EQ(s.TakeSentTypes(), std::vector<uint16_t>{MsgAfterLogin});
    EXPECT_EQ(s.sink.Count("progress:6"), 1);
}

TEST(SessionClient, TicketConnectionAsksWithItsTicketAndDoesNotFinishOnAccountReply) {
    FakeSession s;
    uint8_t ticket[16];
    for (int i = 0; i < 16; ++i)
        ticket[i] = static_cast<uint8_t>(i + 1);
    // Arguments: connect value 11, then 1, account "bob", ticket bytes 1 through 16, 99 and
    // identity "ID".
    ASSERT_TRUE(s.handle.ConnectWithTicket("127.0.0.1", 4000, 11, 1, "bob", ticket, 99, "ID"));
    s.T().listener->OnConnected(&s.T(), 0);
    s.Reply(MsgHello, Payload([](ByteWriter& w) { w.Int32(1); }));
    s.TakeSent();
    s.Reply(MsgKey, Payload([](ByteWriter& w) { w.Int8(16) && w.Raw(ServerKey, 16); }));
    s.server.SetStreamKey(ServerKey, 16);
    // After the key switch a ticket connection sends MsgTicketRequest in place of MsgSessionStart.
    std::vector<ClientFrame> sent = s.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].type, MsgTicketRequest);
    const std::string& p = sent[0].payload;
    // Layout checked: 11 at offset 0, "bob" from offset 9, the ticket at 12 to 27, and 99 at 28.
    EXPECT_EQ(Le32(p, 0), 11u);
    EXPECT_EQ(p.substr(9, 3), "bob");
    EXPECT_EQ(std::memcmp(p.data() + 12, ticket, 16), 0);
    EXPECT_EQ(Le32(p, 28), 99u);
    // The account reply is passed to the sink but does not finish a ticket connection.
    s.Reply(MsgAccountReply, s.AccountReplyPayload());
    EXPECT_EQ(s.sink.Count("accountReply:0"), 1);
    EXPECT_EQ(s.sink.Count("done:0"), 0);
}

TEST(SessionClient, UnreadableInformationIsDroppedAndTheSessionGoesOn) {
    FakeSession s;
    s.Handshake();
    s.TakeSent();
    // Each payload is too short for its type, empty, or carries a text or value outside what the
    // client reads; none of these types ends the session.
    const std::pair<uint16_t, std::string> bad[] = {
        {MsgAccountExtra, Payload([](ByteWriter& w) { w.Int8(0) && w.Int32(3002); })},
        {MsgAccountTables,
         Payload([](ByteWriter& w) { w.Int8(0) && w.Int32(0) && w.Int32(0) && w.Int32(0) && w.Int8(11); })},
        {MsgServerNotice, Payload([](ByteWriter& w) {
             w.Int32(1) && w.Int32(2) && w.Int8(1) && w.Int8(0) && w.Text(std::string(21, 'n'));
         })},
        {MsgQueueState, Payload([](ByteWriter& w) { w.Int32(1); })},
        {MsgQueueUpdate, Payload([](ByteWriter& w) { w.Int32(1) && w.Text(std::string(256, 'q')); })},
        {MsgStateReply, ""},
    };
    size_t before = s.sink.Events().size();
    for (const auto& [type, payload] : bad)
        s.Reply(type, payload);
    EXPECT_EQ(s.sink.Events().size(), before);
    EXPECT_TRUE(s.T().sent.empty());
    EXPECT_FALSE(s.T().closed);
    // Later frames are still framed and dispatched.
    s.T().Deliver(std::string("\x03\x00\x39\x05xyz", 7));
    EXPECT_EQ(s.sink.Events().back(), "other:1337:3");
}

TEST(SessionClient, UnreadableRepliesTheSessionWaitsForEndIt) {
    // Each of these types is a reply the session waits for; an unreadable one ends it with done 1
    // and the type number in the done text, on a fresh session after Handshake.
    const std::pair<uint16_t, std::string> bad[] = {
        {MsgVersionRequest, Payload([](ByteWriter& w) { w.Int32(16); })},
        {MsgServerList, Payload([](ByteWriter& w) { w.Int32(0) && w.Int16(51); })},
        {MsgLoginResult,
         Payload([](ByteWriter& w) { w.Int8(0) && w.Int32(1) && w.Text(std::string(51, 'x')); })},
        {MsgFilePart, Payload([](ByteWriter& w) { w.Int8(0) && w.Text(std::string(260, 'f')); })},
        {MsgLoginReply, Payload([](ByteWriter& w) { w.Int32(0); })},
        {MsgAccountReply,
         Payload([](ByteWriter& w) { w.Int8(0) && w.Int32(1) && w.Text(std::string(33, 'a')); })},
        {MsgKey, Payload([](ByteWriter& w) { w.Int8(33) && w.Raw(std::string(33, 'k').data(), 33); })},
        {MsgHello, ""},
    };
    for (const auto& [type, payload] : bad) {
        FakeSession s;
        s.Handshake();
        s.TakeSent();
        s.Reply(type, payload);
        EXPECT_TRUE(s.T().closed) << type;
        EXPECT_TRUE(s.T().sent.empty()) << type;
        EXPECT_EQ(s.sink.Count("done:1"), 1) << type;
        EXPECT_NE(s.sink.DoneText().find(std::to_string(type)), std::string::npos) << s.sink.DoneText();
    }
}

} // namespace

namespace postern {
namespace {

// Default options leave screenWidth empty, so the std::function tests false.
TEST(SessionOptions, TheScreenWidthIsLeftToTheApplication) {
    // The session layer knows no display: the application hands the width down.
    EXPECT_FALSE(DefaultSessionOptions().screenWidth);
}

} // namespace
} // namespace postern
