// The TLS module against TLS peers of the test's own on loopback, with certificates made at run
// time: what it accepts, what it refuses (before anything of the caller's is sent), and what a relay
// on the path gets to see.
#include "common/TempDir.h"
#include "common/TestCertificates.h"
#include "net/CompanionModule.h"
#include "net/Transport.h"
#include "net/TransportSecurity.h"
#include "transport/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace postern {
namespace {

using namespace std::chrono_literals;
using testing_support::CertificateRequest;
using testing_support::LoopbackPeer;
using testing_support::TempDir;
using testing_support::TestAuthority;
using testing_support::TestIdentity;

// The first message EagerListener sends; relay captures are searched for this text, so finding it
// there would mean plaintext crossed the path.
constexpr const char* LoginMarker = "LOGIN-MESSAGE-alice-wonderland";

// What a TLS peer saw: whether the handshake ended, and every application byte.
struct PeerRecord {
    // Set only when SSL_accept returned 1; the refusal cases expect the handshake to fail before
    // any application data arrives.
    bool handshake = false;
    std::string serverName; // the SNI the client sent
    // Application bytes in arrival order, appended by TlsPeer's read loop; the test reads this
    // only after the peer's thread has been joined.
    std::string received;
};

// A server context for one identity; maxVersion limits what it offers.
std::shared_ptr<SSL_CTX> ServerContext(const TestIdentity& identity, int maxVersion = TLS1_3_VERSION) {
    // The custom deleter frees the context once the last copy is gone, which may be the copy
    // captured by TlsPeer's lambda on the peer thread.
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    // Below TLS 1.2, security level 0, a level-0 cipher list and a TLS 1.0 minimum let OpenSSL
    // offer the old version at all. Without them the server's own defaults could refuse it, and
    // the "TLS 1.1 only" case would fail for a reason other than the client's refusal.
    if (maxVersion < TLS1_2_VERSION) {
        SSL_CTX_set_security_level(context.get(), 0);
        SSL_CTX_set_cipher_list(context.get(), "DEFAULT:@SECLEVEL=0");
        SSL_CTX_set_min_proto_version(context.get(), TLS1_VERSION);
    }
    // Caps the offer; with TLS1_1_VERSION the server can negotiate only 1.0 or 1.1.
    SSL_CTX_set_max_proto_version(context.get(), maxVersion);
    // EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a value;
    // a bad file marks the test failed, but the context is still returned.
    EXPECT_EQ(
        1, SSL_CTX_use_certificate_file(context.get(), identity.certificateFile.c_str(), SSL_FILETYPE_PEM));
    EXPECT_EQ(1, SSL_CTX_use_PrivateKey_file(context.get(), identity.keyFile.c_str(), SSL_FILETYPE_PEM));
    return context;
}

// Serves one connection: the handshake, then every byte read is recorded and echoed.
std::function<void(int)> TlsPeer(std::shared_ptr<SSL_CTX> context, std::shared_ptr<PeerRecord> record) {
    // Captures both shared pointers by value, so the context and the record stay alive on the peer
    // thread however long the caller's copies last.
    return [context, record](int fd) {
        // The five-second receive timeout makes SSL_read return even if the client never closes,
        // so the script ends and LoopbackPeer's destructor can join.
        timeval wait{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        SSL* ssl = SSL_new(context.get());
        SSL_set_fd(ssl, fd);
        // A refused or failed handshake skips the read loop, leaving handshake false and received
        // empty.
        if (SSL_accept(ssl) == 1) {
            record->handshake = true;
            // Null when the client sent no SNI, which leaves serverName empty.
            if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name))
                record->serverName = name;
            char buffer[16384];
            // Ends when SSL_read returns 0 or less: the client closed the connection, an error
            // occurred, or the receive timeout ran out.
            for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) {
                record->received.append(buffer, static_cast<size_t>(n));
                // The echo is what EagerListener later sees in received, and the tests wait on it.
                SSL_write(ssl, buffer, n);
            }
        }
        // Only the SSL object is freed here; LoopbackPeer closes the socket after the script
        // returns.
        SSL_free(ssl);
    };
}

// Sends the marker as soon as it is connected, as a session sends its first message.
class EagerListener : public TransportListener {
public:
    // Runs on the transport's thread. The error is stored under the lock, and the marker is sent
    // only on success, so sent stays 0 after a refused connection.
    void OnConnected(Transport* transport, int error) override {
        std::lock_guard<std::mutex> guard(lock);
        connectError = error;
        connected = true;
        if (error == 0)
            sent = transport->Send(LoginMarker, std::strlen(LoginMarker), 0);
        changed.notify_all();
    }
    void OnDisconnected(Transport*, int reason) override {
        std::lock_guard<std::mutex> guard(lock);
        disconnected = true;
        disconnectReason = reason;
        changed.notify_all();
    }
    // Receive is called before the lock is taken, so the lock is never held across a transport
    // call; only the append and the notify are guarded.
    void OnReadable(Transport* transport, int) override {
        char buffer[16384];
        int n = transport->Receive(buffer, sizeof buffer, 0);
        std::lock_guard<std::mutex> guard(lock);
        if (n > 0)
            received.append(buffer, static_cast<size_t>(n));
        changed.notify_all();
    }
    void OnWritable(Transport*, int) override {
        std::lock_guard<std::mutex> guard(lock);
        // Counts OnWritable calls; the back-pressure test waits for this to become nonzero.
        ++writable;
        changed.notify_all();
    }
    // Waits up to ten seconds and returns the predicate's final value, so
    // ASSERT_TRUE(WaitFor(...)) fails on a timeout instead of hanging.
    bool WaitFor(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, 10s, done);
    }

    std::mutex lock;
    std::condition_variable changed;
    bool connected = false;
    // Starts at -1 so that "not yet called" differs from success (0).
    int connectError = -1;
    int sent = 0;
    bool disconnected = false;
    int disconnectReason = -1;
    int writable = 0;
    std::string received;
};

class TlsTransportTest : public testing::Test {
protected:
    void SetUp() override {
        // The test's TLS peers write through OpenSSL onto sockets the client may have closed.
        ::signal(SIGPIPE, SIG_IGN);
        // ASSERT in SetUp stops the test before its body runs if the module cannot be loaded from
        // the build's lib folder.
        ASSERT_TRUE(module.Load(POSTERN_BINARY_DIR "/lib"));
    }
    void TearDown() override { module.Unload(); }

    // Copies the settings and forces tls on. The factory lambda lets CreateSecuredTransport ask
    // this fixture's module for a transport. Unusable settings give nullptr.
    Transport* Create(const TransportSecurity& security) {
        TransportSecurity tls = security;
        tls.tls = true;
        return CreateSecuredTransport(
            [this](uint32_t version, uint32_t reserved) { return module.CreateTransport(version, reserved); },
            tls, "test");
    }

    // Declared before authority, which is built from dir.Path(); members are destroyed in reverse
    // order, so the directory outlives the authority.
    TempDir dir;
    TestAuthority authority{dir.Path()};
    CompanionModule module;
};

// Uses its own CompanionModule instead of the fixture. Asking for SecureTransportInterfaceVersion
// must give a transport reporting that version, and an ordinary request must still give an
// ordinary one.
TEST(TlsModule, AnswersOnlyTheSecureVersionThroughThePlainModule) {
    CompanionModule plain;
    ASSERT_TRUE(plain.Load(POSTERN_BINARY_DIR "/lib"));
    Transport* secure = plain.CreateTransport(SecureTransportInterfaceVersion, 0);
    ASSERT_NE(nullptr, secure) << "the TLS module is loaded beside the plain one";
    EXPECT_EQ(SecureTransportInterfaceVersion, secure->InterfaceVersion());
    // Not verified, because no handshake has happened yet.
    EXPECT_FALSE(IsVerifiedSecure(secure));
    Transport* ordinary = plain.CreateTransport(TransportInterfaceVersion, 0);
    ASSERT_NE(nullptr, ordinary);
    EXPECT_EQ(TransportInterfaceVersion, ordinary->InterfaceVersion());
    EXPECT_FALSE(IsVerifiedSecure(ordinary));
    secure->Close();
    ordinary->Close();
    plain.Unload();
}

// The operations appended for TLS come after the sixteen of the first version.
TEST(TlsModule, AppendedOperationsFollowTheTable) {
    // Copies the member pointer's first word. A virtual member pointer holds 1 + the byte offset
    // of its slot, so (raw - 1) / sizeof(void*) is the slot index; on a 64-bit build slot 16 gives
    // raw 129, and (129 - 1) / 8 = 16.
    auto slot = [](auto member) {
        uintptr_t raw = 0;
        std::memcpy(&raw, &member, sizeof raw);
        return (raw - 1) / sizeof(void*);
    };
    // Receive keeps slot 15 from the base table, and the secure operations follow in slots 16 to
    // 20 in declaration order.
    EXPECT_EQ(15u, slot(&SecureTransport::Receive));
    EXPECT_EQ(16u, slot(&SecureTransport::SetServerName));
    EXPECT_EQ(17u, slot(&SecureTransport::SetTrustFile));
    EXPECT_EQ(18u, slot(&SecureTransport::SetPin));
    EXPECT_EQ(19u, slot(&SecureTransport::Verified));
    EXPECT_EQ(20u, slot(&SecureTransport::FailureReason));
}

TEST_F(TlsTransportTest, ConnectsWhenTheServerIsVerified) {
    // The second argument holds names, then addresses; this certificate carries only the loopback
    // address.
    TestIdentity byAddress = authority.Issue("by-address", {{}, {"127.0.0.1"}});
    TestIdentity byName = authority.Issue("by-name", {{"localhost"}, {}});
    TestIdentity selfSigned = testing_support::MakeSelfSigned(dir.Path(), "self", {{}, {"127.0.0.1"}});
    // Inserts a colon after every two characters of the pin and upper-cases the result, so
    // "ab12cd" becomes "AB:12:CD". The case then checks that pin matching ignores both.
    std::string upperPin;
    for (size_t i = 0; i < selfSigned.pin.size(); i += 2)
        upperPin += (i ? ":" : "") + selfSigned.pin.substr(i, 2);
    for (char& c : upperPin)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The identity is held by reference; the referenced identities are locals of this test and
    // outlive the array.
    struct Case {
        const char* name;
        const TestIdentity& identity;
        const char* host;
        // Filled positionally. The cases give a CA file second, a pin third and, in the refusal
        // test's "name given instead", a server name fourth.
        TransportSecurity security;
    } cases[] = {
        {"CA file, IP address", byAddress, "127.0.0.1", {true, authority.CertificateFile(), "", ""}},
        {"CA file, host name", byName, "localhost", {true, authority.CertificateFile(), "", ""}},
        {"pin of a self-signed certificate", selfSigned, "127.0.0.1", {true, "", selfSigned.pin, ""}},
        {"pin with colons and capitals", selfSigned, "127.0.0.1", {true, "", upperPin, ""}},
        {"CA file and pin together",
         byAddress,
         "127.0.0.1",
         {true, authority.CertificateFile(), byAddress.pin, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = std::make_shared<PeerRecord>();
        {
            LoopbackPeer peer(TlsPeer(ServerContext(c.identity), record));
            EagerListener listener;
            Transport* transport = Create(c.security);
            ASSERT_NE(nullptr, transport);
            transport->SetListener(&listener);
            // A nonzero return means the connection was started; its result comes later through
            // OnConnected.
            ASSERT_NE(0, transport->Connect(peer.Port(), c.host));
            ASSERT_TRUE(listener.WaitFor([&] { return listener.connected; }));
            char reason[256] = {};
            // FailureReason is reached through a static_cast only when the transport reports the
            // secure version, and its text is printed only if it returned true.
            ASSERT_EQ(0, listener.connectError)
                << (transport->InterfaceVersion() == SecureTransportInterfaceVersion &&
                            static_cast<SecureTransport*>(transport)->FailureReason(reason, sizeof reason)
                        ? reason
                        : "");
            EXPECT_TRUE(IsVerifiedSecure(transport));
            EXPECT_EQ(TransportState::Connected, transport->State());
            // The marker comes back only because TlsPeer echoes it, which proves a full round trip
            // through TLS.
            EXPECT_TRUE(listener.WaitFor([&] { return listener.received == LoginMarker; }));
            EXPECT_EQ(std::strlen(LoginMarker), transport->BytesSent());
            // Closing here lets the peer's SSL_read return right away, instead of waiting out its
            // five-second timeout when the scope ends.
            transport->Close();
        }
        EXPECT_TRUE(record->handshake);
        EXPECT_EQ(LoginMarker, record->received);
        // A name goes out as SNI, an address never does.
        EXPECT_EQ(std::string(c.host) == "localhost" ? "localhost" : "", record->serverName);
    }
}

// Each case must fail in OnConnected with a reason containing the expected text, and the server
// must receive no application data.
TEST_F(TlsTransportTest, RefusesUnverifiedServersBeforeAnythingIsSent) {
    TestIdentity otherName = authority.Issue("other-name", {{"other.example"}, {"192.0.2.1"}});
    TestIdentity nameOnly = authority.Issue("name-only", {{"localhost"}, {}});
    // The last two numbers give a validity window that has already ended, as the expected
    // "expired" reason shows.
    TestIdentity expired = authority.Issue("expired", {{"localhost"}, {"127.0.0.1"}, -10, -1});
    TestIdentity good = authority.Issue("good", {{"localhost"}, {"127.0.0.1"}});
    TestIdentity selfSigned =
        testing_support::MakeSelfSigned(dir.Path(), "self", {{"localhost"}, {"127.0.0.1"}});
    TestIdentity otherKey = testing_support::MakeSelfSigned(dir.Path(), "other-key", {{}, {"127.0.0.1"}});
    TestIdentity pinnedExpired =
        testing_support::MakeSelfSigned(dir.Path(), "pinned-expired", {{}, {"127.0.0.1"}, -10, -1});
    const std::string ca = authority.CertificateFile();
    struct Case {
        const char* name;
        const TestIdentity& identity;
        const char* host;
        TransportSecurity security;
        int maxVersion;
        const char* reason; // in the transport's failure reason
    } cases[] = {
        {"wrong host name", otherName, "localhost", {true, ca, "", ""}, TLS1_3_VERSION, "hostname mismatch"},
        {"name given instead",
         good,
         "127.0.0.1",
         {true, ca, "", "other.example"},
         TLS1_3_VERSION,
         "hostname mismatch"},
        {"address not among the certificate's",
         nameOnly,
         "127.0.0.1",
         {true, ca, "", ""},
         TLS1_3_VERSION,
         "IP address mismatch"},
        {"expired certificate", expired, "127.0.0.1", {true, ca, "", ""}, TLS1_3_VERSION, "expired"},
        {"self-signed without a pin",
         selfSigned,
         "127.0.0.1",
         {true, "", "", ""},
         TLS1_3_VERSION,
         "self-signed"},
        {"self-signed with another CA",
         selfSigned,
         "127.0.0.1",
         {true, ca, "", ""},
         TLS1_3_VERSION,
         "self-signed"},
        {"pin mismatch", selfSigned, "127.0.0.1", {true, "", otherKey.pin, ""}, TLS1_3_VERSION, "pin"},
        {"CA passes, pin does not", good, "127.0.0.1", {true, ca, otherKey.pin, ""}, TLS1_3_VERSION, "pin"},
        {"pinned but expired",
         pinnedExpired,
         "127.0.0.1",
         {true, "", pinnedExpired.pin, ""},
         TLS1_3_VERSION,
         "expired"},
        {"TLS 1.1 only", good, "127.0.0.1", {true, ca, "", ""}, TLS1_1_VERSION, "protocol version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = std::make_shared<PeerRecord>();
        std::string reason;
        {
            // maxVersion lets the last case make the server offer only TLS 1.1.
            LoopbackPeer peer(TlsPeer(ServerContext(c.identity, c.maxVersion), record));
            EagerListener listener;
            Transport* transport = Create(c.security);
            ASSERT_NE(nullptr, transport);
            transport->SetListener(&listener);
            ASSERT_NE(0, transport->Connect(peer.Port(), c.host));
            ASSERT_TRUE(listener.WaitFor([&] { return listener.connected; }));
            EXPECT_NE(0, listener.connectError);
            // Zero because OnConnected sends the marker only when error is 0.
            EXPECT_EQ(0, listener.sent);
            EXPECT_FALSE(IsVerifiedSecure(transport));
            EXPECT_EQ(-1, transport->Send("x", 1, 0)) << "nothing can be sent after a refusal";
            // The reason is read before Close, because the transport is not used after Close.
            reason = TransportFailureReason(transport);
            transport->Close();
        }
        EXPECT_NE(std::string::npos, reason.find(c.reason)) << reason;
        // An empty record shows the marker never reached the server, even through a handshake the
        // server completed.
        EXPECT_EQ("", record->received) << "the server got application data";
    }
}

// A missing CA file and three malformed pins (an odd number of digits, non-hex digits, 66 digits)
// must each give nullptr at creation rather than a transport that fails later.
TEST_F(TlsTransportTest, UnusableSettingsGiveNoTransport) {
    EXPECT_EQ(nullptr, Create({true, dir / "missing-ca.pem", "", ""}));
    for (const char* pin :
         {"abc", "zz", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff00"})
        EXPECT_EQ(nullptr, Create({true, "", pin, ""})) << pin;
}

// Every byte between the client and the server, as a relay on the path forwards it.
struct Recorded {
    // Bytes the client wrote, in order, exactly as they were forwarded to the server.
    std::string toServer;
    std::string toClient;
};

// Connects to target on loopback and copies bytes both ways, recording each copy, until either
// side closes or fails or nothing moves for five seconds. Then it closes the server side, and
// LoopbackPeer closes the client side.
std::function<void(int)> Relay(unsigned target, std::shared_ptr<Recorded> recorded) {
    return [target, recorded](int client) {
        int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(target));
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // Index 0 is the client and index 1 the server; data read from index i goes to index 1
            // - i.
            pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            char buffer[16384];
            for (bool open = true; open && ::poll(both, 2, 5000) > 0;) {
                for (int i = 0; i < 2 && open; ++i) {
                    // POLLHUP and POLLERR also lead to a recv, which then returns 0 or -1 and ends
                    // the relay.
                    if (!(both[i].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    ssize_t n = ::recv(both[i].fd, buffer, sizeof buffer, 0);
                    // One side ended, so both directions stop.
                    if (n <= 0) {
                        open = false;
                        break;
                    }
                    (i == 0 ? recorded->toServer : recorded->toClient).append(buffer, static_cast<size_t>(n));
                    ::send(both[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
                }
            }
        }
        ::close(server);
    };
}

// Splits a byte stream into TLS records; false when it is not exactly a sequence of them.
bool OnlyTlsRecords(const std::string& stream, int& applicationRecords) {
    // Each TLS record is a 5-byte header (type, two version bytes, two length bytes) followed by
    // that many bytes.
    size_t at = 0;
    applicationRecords = 0;
    while (at < stream.size()) {
        // Fewer than five bytes left means a cut-off header, so the stream does not end on a
        // record boundary.
        if (stream.size() - at < 5)
            return false;
        auto byte = [&](size_t i) { return static_cast<uint8_t>(stream[at + i]); };
        uint8_t type = byte(0);
        // The length is big-endian: bytes 0x40 0x00 give 16384.
        size_t length = static_cast<size_t>(byte(3)) << 8 | byte(4);
        // Type must be 20 to 23, the major version 3, the minor version at most 4, the length
        // within 2^14 + 256, and the whole body must be present.
        if (type < 20 || type > 23 || byte(1) != 3 || byte(2) > 4 || length > 16384 + 256 ||
            stream.size() - at - 5 < length)
            return false;
        // Type 23 marks application data.
        applicationRecords += type == 23;
        // For example, a header with length 32 moves the next header 37 bytes further.
        at += 5 + length;
    }
    return true;
}

TEST_F(TlsTransportTest, RelayOnThePathSeesOnlyTlsRecords) {
    TestIdentity good = authority.Issue("good", {{}, {"127.0.0.1"}});
    auto record = std::make_shared<PeerRecord>();
    auto recorded = std::make_shared<Recorded>();
    // A message of the caller's big enough for several records, and one small one.
    std::string big(100000, 'B');
    {
        // The relay is declared after the server, so it is destroyed first, and each join returns
        // once the connection before it has closed.
        LoopbackPeer server(TlsPeer(ServerContext(good), record));
        LoopbackPeer relay(Relay(server.Port(), recorded));
        EagerListener listener;
        Transport* transport = Create({true, authority.CertificateFile(), "", ""});
        ASSERT_NE(nullptr, transport);
        transport->SetListener(&listener);
        ASSERT_NE(0, transport->Connect(relay.Port(), "127.0.0.1"));
        // Waiting for the echoed marker ensures the handshake and one round trip are done before
        // the large send.
        ASSERT_TRUE(listener.WaitFor([&] { return listener.received == LoginMarker; }));
        ASSERT_EQ(static_cast<int>(big.size()), transport->Send(big.data(), big.size(), 0));
        EXPECT_TRUE(listener.WaitFor(
            [&] { return listener.received.size() == std::strlen(LoginMarker) + big.size(); }));
        EXPECT_EQ(std::string(LoginMarker) + big, listener.received);
        transport->Close();
    }
    EXPECT_EQ(std::string(LoginMarker) + big, record->received);
    int toServerData = 0;
    int toClientData = 0;
    EXPECT_TRUE(OnlyTlsRecords(recorded->toServer, toServerData));
    EXPECT_TRUE(OnlyTlsRecords(recorded->toClient, toClientData));
    // At least two application records each way: the marker plus the records of the large message,
    // in both directions thanks to the echo.
    EXPECT_GE(toServerData, 2);
    EXPECT_GE(toClientData, 2);
    for (const std::string* stream : {&recorded->toServer, &recorded->toClient}) {
        EXPECT_EQ(std::string::npos, stream->find(LoginMarker));
        // A run of 64 'B' bytes would appear only if the large message crossed the relay
        // unencrypted.
        EXPECT_EQ(std::string::npos, stream->find(std::string(64, 'B')));
    }
}

// After the handshake, bytes that are no TLS record (a peer or a relay writing into the stream) end
// the connection with its reason instead of reaching the listener.
TEST_F(TlsTransportTest, BytesOutsideRecordsBreakTheConnection) {
    TestIdentity good = authority.Issue("good", {{}, {"127.0.0.1"}});
    auto context = ServerContext(good);
    // The handshake and one application read (the marker), then raw bytes written straight to the
    // socket beside OpenSSL.
    LoopbackPeer peer([context](int fd) {
        SSL* ssl = SSL_new(context.get());
        SSL_set_fd(ssl, fd);
        char buffer[256];
        if (SSL_accept(ssl) == 1 && SSL_read(ssl, buffer, sizeof buffer) > 0) {
            // These bytes pass OnlyTlsRecords' header checks, but the body was not made with this
            // connection's keys.
            const char garbage[] = "\x17\x03\x03\x00\x20not a record of this connection, at all";
            ::send(fd, garbage, sizeof garbage - 1, MSG_NOSIGNAL);
            ::recv(fd, buffer, sizeof buffer, 0); // until the client goes
        }
        SSL_free(ssl);
    });
    EagerListener listener;
    Transport* transport = Create({true, authority.CertificateFile(), "", ""});
    ASSERT_NE(nullptr, transport);
    transport->SetListener(&listener);
    ASSERT_NE(0, transport->Connect(peer.Port(), "127.0.0.1"));
    // The test waits for the disconnect, not the connect, because the connection first succeeds
    // and then breaks.
    ASSERT_TRUE(listener.WaitFor([&] { return listener.disconnected; }));
    EXPECT_EQ(0, listener.connectError);
    EXPECT_EQ(EPROTO, listener.disconnectReason);
    // The server never echoed the marker, and the injected bytes must not reach the listener
    // either.
    EXPECT_EQ("", listener.received);
    EXPECT_NE(std::string::npos, TransportFailureReason(transport).find("record refused"));
    transport->Close();
}

// A peer that stops reading fills the carrier and then the module's own store: Send refuses, and
// once the peer reads again OnWritable comes and everything arrives in order.
TEST_F(TlsTransportTest, RefusedSendIsFollowedByWritable) {
    TestIdentity good = authority.Issue("good", {{}, {"127.0.0.1"}});
    auto context = ServerContext(good);
    std::mutex lock;
    std::condition_variable changed;
    size_t awaited = 0; // set when the peer may read: the bytes it is to wait for
    std::string received;
    {
        // Captures the test's locals by reference; they are declared before this scope, so they
        // outlive the peer, whose destructor joins at the end of the block.
        LoopbackPeer peer([&, context](int fd) {
            timeval wait{5, 0}; // a failed test leaves its transport open
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            SSL* ssl = SSL_new(context.get());
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                size_t total = 0;
                {
                    std::unique_lock<std::mutex> guard(lock);
                    // The peer reads nothing until awaited is set, which lets the client's sends
                    // fill the socket and the module's store.
                    changed.wait_for(guard, 10s, [&] { return awaited != 0; });
                    total = awaited;
                }
                char buffer[16384];
                std::string got;
                int n = 0;
                // Reads until total bytes have come, or SSL_read fails or times out.
                while (got.size() < total && (n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
                    got.append(buffer, static_cast<size_t>(n));
                {
                    std::lock_guard<std::mutex> guard(lock);
                    received = std::move(got);
                }
                // "done" tells the client that received is already set, so the test may read it.
                SSL_write(ssl, "done", 4);
            }
            SSL_free(ssl);
        });
        EagerListener listener;
        Transport* transport = Create({true, authority.CertificateFile(), "", ""});
        ASSERT_NE(nullptr, transport);
        transport->SetListener(&listener);
        ASSERT_NE(0, transport->Connect(peer.Port(), "127.0.0.1"));
        ASSERT_TRUE(listener.WaitFor([&] { return listener.connected; }));
        ASSERT_EQ(0, listener.connectError);
        std::string expected = LoginMarker;
        // Each chunk is filled with a letter cycling with i, so bytes arriving out of order break
        // the final comparison.
        std::string chunk(60000, '\0');
        bool refused = false;
        // At most 1000 chunks of 60000 bytes; only chunks that Send took are added to expected.
        for (int i = 0; i < 1000 && !refused; ++i) {
            std::fill(chunk.begin(), chunk.end(), static_cast<char>('a' + i % 26));
            if (transport->Send(chunk.data(), chunk.size(), 0) < 0)
                refused = true;
            else
                expected += chunk;
        }
        EXPECT_TRUE(refused) << "the peer never read, yet every send was taken";
        std::fill(chunk.begin(), chunk.end(), 'z');
        {
            std::lock_guard<std::mutex> guard(lock);
            // Everything already taken plus the one 'z' chunk still to be sent after OnWritable.
            awaited = expected.size() + chunk.size();
        }
        changed.notify_all();
        ASSERT_TRUE(listener.WaitFor([&] { return listener.writable > 0; }));
        // After OnWritable the whole chunk must be taken at once.
        ASSERT_EQ(static_cast<int>(chunk.size()), transport->Send(chunk.data(), chunk.size(), 0));
        expected += chunk;
        EXPECT_TRUE(listener.WaitFor([&] { return listener.received == "done"; }));
        transport->Close();
        // Taking the lock orders the peer thread's write of received before this read.
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(expected.size(), received.size());
        // EXPECT_TRUE with == keeps a failure from printing both multi-megabyte strings.
        EXPECT_TRUE(expected == received);
    }
}

} // namespace
} // namespace postern
