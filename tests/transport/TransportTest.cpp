/*
 * Tests the plain transport module, loaded through a CompanionModule, against raw-socket
 * LoopbackPeers. They cover module loading and version refusal, the table slots of the called
 * operations, connecting by address and by name, refused arguments, close and reset reporting,
 * repeated readable calls, back-pressure followed by OnWritable, and that Close ends callbacks.
 * RecordingListener turns each callback into a string event or appended bytes under one mutex and
 * condition variable, and the test thread waits on those with a five-second bound. SetUp loads the
 * module and TearDown unloads it, so the tests close their transports before returning.
 */
#include "net/Transport.h"
#include "net/CompanionModule.h"
#include "transport/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace postern {
namespace {

using namespace std::chrono_literals;
using testing_support::LoopbackPeer;
using testing_support::UnusedLoopbackPort;

// Records every event; the test thread waits on it.
class RecordingListener : public TransportListener {
public:
    // Events are strings such as "connected 0", which WaitEvent matches exactly.
    void OnConnected(Transport*, int error) override { Record("connected " + std::to_string(error)); }
    void OnDisconnected(Transport*, int reason) override { Record("disconnected " + std::to_string(reason)); }
    void OnReadable(Transport* transport, int) override {
        char buffer[4096];
        // Reads at most readSize bytes; the buffer holds 4096, so readSize must not exceed that.
        int n = transport->Receive(buffer, readSize, 0);
        std::lock_guard<std::mutex> guard(lock);
        // Counts every call, even one whose Receive returned 0 or less.
        ++readableCalls;
        if (n > 0)
            received.append(buffer, static_cast<size_t>(n));
        changed.notify_all();
    }
    void OnWritable(Transport*, int) override { Record("writable"); }

    void Record(const std::string& event) {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(event);
        changed.notify_all();
    }
    bool WaitFor(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, 5s, done);
    }
    // True once the exact string appears anywhere in events, whenever it was recorded.
    bool WaitEvent(const std::string& event) {
        return WaitFor([&] { return std::find(events.begin(), events.end(), event) != events.end(); });
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::string received;
    int readableCalls = 0;
    size_t readSize = 4096;
};

class TransportTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(module.Load(POSTERN_BINARY_DIR "/lib")); }
    void TearDown() override { module.Unload(); }
    // EXPECT instead of ASSERT lets this return a value; on failure it returns nullptr.
    Transport* Create() {
        Transport* t = module.CreateTransport(TransportInterfaceVersion, 0);
        EXPECT_NE(nullptr, t);
        return t;
    }
    CompanionModule module;
};

// Stops early when recv returns 0 or -1. ReadExactly(fd, 1) is used to block until the client
// sends a byte or closes.
std::string ReadExactly(int fd, size_t count) {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < count) {
        ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

// The system calls operations by their place in the table; the Itanium ABI encodes a virtual
// member pointer as 1 + the byte offset of its slot.
TEST(TransportInterface, CalledOperationsKeepTheirTablePositions) {
    // Same slot arithmetic as in the TLS test: (first word - 1) / pointer size.
    auto slot = [](auto member) {
        uintptr_t raw = 0;
        std::memcpy(&raw, &member, sizeof raw);
        return (raw - 1) / sizeof(void*);
    };
    EXPECT_EQ(1u, slot(&Transport::SetListener));
    EXPECT_EQ(8u, slot(&Transport::Connect));
    EXPECT_EQ(12u, slot(&Transport::Close));
    EXPECT_EQ(13u, slot(&Transport::Send));
    EXPECT_EQ(15u, slot(&Transport::Receive));
}

TEST_F(TransportTest, LoadsBesideTheProgramOrFromLibAndRefusesOtherVersions) {
    CompanionModule second; // a second copy, as the session layer holds
    // Load without an argument must find the module by its file name.
    ASSERT_TRUE(second.Load());
    EXPECT_NE(std::string::npos, second.Path().find(CompanionModuleFileName));
    // An unknown interface version and a nonzero reserved argument must each give nullptr.
    EXPECT_EQ(nullptr, second.CreateTransport(0x10003, 0));
    EXPECT_EQ(nullptr, second.CreateTransport(TransportInterfaceVersion, 1));
    second.Unload();
    // The first copy keeps working after the second stopped.
    Transport* t = Create();
    ASSERT_NE(nullptr, t);
    t->Close();

    CompanionModule missing;
    EXPECT_FALSE(missing.Load("/nonexistent-folder"));
    // Even the existing lib folder is refused when it is given as a relative path.
    EXPECT_FALSE(missing.Load(std::filesystem::relative(POSTERN_BINARY_DIR "/lib").string()));
    EXPECT_EQ(nullptr, missing.CreateTransport(TransportInterfaceVersion, 0));
}

TEST_F(TransportTest, ExchangesBytesWithLoopbackPeerByAddressAndName) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        LoopbackPeer peer([](int fd) {
            std::string request = ReadExactly(fd, 5);
            std::string reply = "reply:" + request;
            ::send(fd, reply.data(), reply.size(), 0);
            ReadExactly(fd, 1); // wait for the client to go
        });
        RecordingListener listener;
        Transport* t = Create();
        t->SetListener(&listener);
        EXPECT_EQ(&listener, t->Listener());
        ASSERT_NE(0, t->Connect(peer.Port(), host));
        // The transport is already connecting, so a second Connect returns 0.
        EXPECT_EQ(0, t->Connect(peer.Port(), host)) << "a second connect is refused";
        ASSERT_TRUE(listener.WaitEvent("connected 0")) << host;
        EXPECT_EQ(TransportState::Connected, t->State());
        char address[64];
        ASSERT_TRUE(t->PeerAddress(address, sizeof address));
        EXPECT_EQ("127.0.0.1:" + std::to_string(peer.Port()), address);
        EXPECT_NE(0, t->LocalPort());
        EXPECT_EQ(5, t->Send("hello", 5, 0));
        ASSERT_TRUE(listener.WaitFor([&] { return listener.received == "reply:hello"; }))
            << listener.received;
        EXPECT_EQ(5u, t->BytesSent());
        // "reply:hello" is 6 + 5 = 11 bytes.
        EXPECT_EQ(11u, t->BytesReceived());
        t->Close();
    }
}

TEST_F(TransportTest, RefusesBadConnectArgumentsAndReportsRefusedConnections) {
    Transport* t = Create();
    // A null, empty or 300-character host, or port 0 or 70000 (above 65535), each returns 0
    // without starting a connection.
    EXPECT_EQ(0, t->Connect(4000, nullptr));
    EXPECT_EQ(0, t->Connect(4000, ""));
    EXPECT_EQ(0, t->Connect(0, "127.0.0.1"));
    EXPECT_EQ(0, t->Connect(70000, "127.0.0.1"));
    EXPECT_EQ(0, t->Connect(4000, std::string(300, 'a').c_str()));
    EXPECT_EQ(-1, t->Send("x", 1, 0)) << "not connected";
    RecordingListener listener;
    t->SetListener(&listener);
    // Connect itself succeeds; the refusal comes later as ECONNREFUSED in OnConnected.
    ASSERT_NE(0, t->Connect(UnusedLoopbackPort(), "127.0.0.1"));
    ASSERT_TRUE(listener.WaitEvent("connected " + std::to_string(ECONNREFUSED)));
    t->Close();
}

TEST_F(TransportTest, ReportsOrderlyCloseAndResetAfterTheDataBeforeThem) {
    // Without reset the peer returns and LoopbackPeer's close sends an orderly end. With reset,
    // SO_LINGER {1, 0} makes that close send a reset.
    for (bool reset : {false, true}) {
        LoopbackPeer peer([reset](int fd) {
            ::send(fd, "last words", 10, 0);
            if (reset) {
                // The reset waits for the client's byte so it comes only after the client has read
                // the data.
                ReadExactly(fd, 1); // the client's go-ahead, after it has read the data
                linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
        });
        RecordingListener listener;
        Transport* t = Create();
        t->SetListener(&listener);
        ASSERT_NE(0, t->Connect(peer.Port(), "127.0.0.1"));
        ASSERT_TRUE(listener.WaitFor([&] { return listener.received == "last words"; }));
        if (reset)
            t->Send("!", 1, 0);
        std::string expected = reset ? "disconnected " + std::to_string(ECONNRESET) : "disconnected 0";
        ASSERT_TRUE(listener.WaitEvent(expected)) << (reset ? "reset" : "close");
        EXPECT_EQ(TransportState::Disconnected, t->State());
        // Receive after the disconnect gives 0 or less; expected's buffer is only scratch space
        // here.
        EXPECT_LE(t->Receive(&expected[0], 1, 0), 0);
        t->Close();
    }
}

TEST_F(TransportTest, CallsAgainWhileDataRemainsForAListenerReadingOneByteAtATime) {
    const std::string data(300, 'z');
    LoopbackPeer peer([&](int fd) {
        ::send(fd, data.data(), data.size(), 0);
        ReadExactly(fd, 1);
    });
    RecordingListener listener;
    listener.readSize = 1;
    Transport* t = Create();
    t->SetListener(&listener);
    ASSERT_NE(0, t->Connect(peer.Port(), "127.0.0.1"));
    ASSERT_TRUE(listener.WaitFor([&] { return listener.received.size() == data.size(); }))
        << listener.received.size();
    // One byte per call for 300 bytes means the transport called again while data remained.
    EXPECT_GE(listener.readableCalls, 300);
    // The byte lets the peer's ReadExactly return, so its thread can end.
    t->Send("x", 1, 0);
    t->Close();
}

// More data than one turn of the I/O thread hands out, then the peer's close: the rest of the data
// comes on later turns, and the close after it.
TEST_F(TransportTest, ReportsACloseThatArrivedBehindManyTurnsOfData) {
    // 64 KiB read 16 bytes at a time takes 4096 reads, more than one turn hands out.
    const std::string data(64 * 1024, 'q');
    LoopbackPeer peer([&](int fd) { ::send(fd, data.data(), data.size(), 0); });
    RecordingListener listener;
    listener.readSize = 16;
    Transport* t = Create();
    t->SetListener(&listener);
    ASSERT_NE(0, t->Connect(peer.Port(), "127.0.0.1"));
    ASSERT_TRUE(listener.WaitEvent("disconnected 0"));
    {
        std::lock_guard<std::mutex> guard(listener.lock);
        EXPECT_EQ(data.size(), listener.received.size());
    }
    // Checks that the close was reported only after all the data had been delivered.
    t->Close(); // never while holding a lock the callbacks take
}

// A peer that does not read fills the socket: Send then refuses, OnWritable follows once the peer
// drains, and every byte taken arrives in order.
TEST_F(TransportTest, RefusedSendIsFollowedByWritableAndKeepsOrder) {
    std::atomic<bool> startReading{false};
    std::string arrived;
    // optional lets peer.reset() join the peer thread before arrived, which that thread writes, is
    // read.
    std::optional<LoopbackPeer> peer;
    peer.emplace([&](int fd) {
        while (!startReading.load())
            std::this_thread::sleep_for(1ms);
        char buffer[65536];
        for (;;) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            arrived.append(buffer, static_cast<size_t>(n));
        }
    });
    RecordingListener listener;
    Transport* t = Create();
    t->SetListener(&listener);
    ASSERT_NE(0, t->Connect(peer->Port(), "127.0.0.1"));
    ASSERT_TRUE(listener.WaitEvent("connected 0"));
    std::string sent;
    std::vector<char> frame(60000);
    int refusedAt = -1;
    // At most 200 frames of 60000 bytes; the loop stops at the first refusal.
    for (int i = 0; i < 200 && refusedAt < 0; ++i) {
        std::memset(frame.data(), 'a' + i % 26, frame.size());
        int n = t->Send(frame.data(), frame.size(), 0);
        if (n < 0)
            refusedAt = i;
        else {
            EXPECT_EQ(static_cast<int>(frame.size()), n) << "a frame is taken whole or not at all";
            sent.append(frame.data(), frame.size());
        }
    }
    ASSERT_GE(refusedAt, 0) << "the socket never filled up";
    // Nonzero means the module holds taken bytes it could not yet write.
    EXPECT_GT(t->Queued(), 0u);
    startReading = true;
    ASSERT_TRUE(listener.WaitEvent("writable"));
    EXPECT_EQ(0u, t->Queued());
    t->Close();
    // The peer's recv returns 0 after Close, so its loop ends and the join completes.
    peer.reset(); // the peer has read everything once it is gone
    EXPECT_EQ(sent.size(), arrived.size());
    EXPECT_TRUE(sent == arrived) << "bytes arrived out of order";
}

// After Close returns no callback of that transport starts, so the listener can go at once. The
// peer keeps sending so that callbacks are running on the module's thread while the test closes.
// Under ThreadSanitizer an unsynchronised callback touching the freed listener is reported.
TEST_F(TransportTest, NoCallbackStartsAfterCloseReturns) {
    struct GuardedListener : TransportListener {
        // Any callback that runs after closeReturned is set adds one to lateCalls.
        std::atomic<bool>* closeReturned;
        std::atomic<int>* lateCalls;
        std::atomic<bool> readable{false};
        std::vector<char> scratch = std::vector<char>(512);
        size_t total = 0; // written by callbacks, unsynchronised on purpose
        void Check() {
            if (closeReturned->load())
                lateCalls->fetch_add(1);
        }
        void OnConnected(Transport*, int) override { Check(); }
        void OnDisconnected(Transport*, int) override { Check(); }
        void OnReadable(Transport* t, int) override {
            Check();
            int n = t->Receive(scratch.data(), scratch.size(), 0);
            if (n > 0)
                total += static_cast<size_t>(n);
            readable = true;
        }
        void OnWritable(Transport*, int) override { Check(); }
    };
    std::atomic<int> lateCalls{0};
    // Twenty rounds give Close many chances to meet a callback in progress.
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> stop{false};
        LoopbackPeer peer([&](int fd) {
            char chunk[1024] = {};
            // Sends until stop is set or send fails after the client is gone; MSG_NOSIGNAL avoids
            // SIGPIPE.
            while (!stop.load() && ::send(fd, chunk, sizeof chunk, MSG_NOSIGNAL) > 0) {
            }
        });
        std::atomic<bool> closeReturned{false};
        auto listener = std::make_unique<GuardedListener>();
        listener->closeReturned = &closeReturned;
        listener->lateCalls = &lateCalls;
        Transport* t = Create();
        t->SetListener(listener.get());
        ASSERT_NE(0, t->Connect(peer.Port(), "127.0.0.1"));
        // Up to five seconds for the first OnReadable, so callbacks are known to be running when
        // Close is called.
        for (int i = 0; i < 5000 && !listener->readable.load(); ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(listener->readable.load());
        t->Close();
        closeReturned = true;
        EXPECT_GT(listener->total, 0u); // read right after Close: no callback may be writing it
        // Writing scratch and freeing the listener right after Close would race with any callback
        // still running.
        std::memset(listener->scratch.data(), 0xCD, listener->scratch.size());
        listener.reset();
        // The pause gives a late callback time to show up in lateCalls before the peer stops.
        std::this_thread::sleep_for(2ms);
        stop = true;
    }
    EXPECT_EQ(0, lateCalls.load());
}

// A listener closing its own transport from inside a callback gets no further calls.
TEST_F(TransportTest, CloseFromInsideACallbackEndsTheCallbacks) {
    struct ClosingListener : RecordingListener {
        void OnReadable(Transport* t, int error) override {
            RecordingListener::OnReadable(t, error);
            // Closing inside the first OnReadable must prevent the calls that the other five bytes
            // would otherwise bring.
            t->Close();
        }
    } listener;
    listener.readSize = 1;
    LoopbackPeer peer([](int fd) {
        ::send(fd, "abcdef", 6, 0);
        ReadExactly(fd, 1);
    });
    Transport* t = Create();
    t->SetListener(&listener);
    ASSERT_NE(0, t->Connect(peer.Port(), "127.0.0.1"));
    ASSERT_TRUE(listener.WaitFor([&] { return listener.readableCalls >= 1; }));
    // The pause gives further callbacks time to appear before the counts are checked.
    std::this_thread::sleep_for(50ms);
    std::lock_guard<std::mutex> guard(listener.lock);
    EXPECT_EQ(1, listener.readableCalls);
    EXPECT_EQ("a", listener.received);
    // Only the connect event: Close from inside the callback also leaves no OnDisconnected.
    EXPECT_EQ(std::vector<std::string>{"connected 0"}, listener.events);
}

} // namespace
} // namespace postern
