// Whole sessions over loopback: the real transport module against postern-server.
#include "SessionFakes.h"

#include "common/RefusingPort.h"
#include "common/ServerProcess.h"
#include "common/TempDir.h"
#include "common/TestCertificates.h"
#include "session/SessionCompanion.h"
#include "support/MessageCipher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace session_test;
using testing_support::ReadFile;
using testing_support::ServerProcess;
using testing_support::TempDir;
using testing_support::TestAuthority;
using testing_support::TestIdentity;
using testing_support::WriteFile;

namespace {

// Each test loads the companion module from the build's lib folder and unloads it afterwards. dir
// holds the accounts, scenario and certificate files for the server, and files is the folder the
// session writes received files into.
class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SessionCompanionModule().Load(std::string(POSTERN_BINARY_DIR) + "/lib"));
        // alice with wonderland is the pair Login uses by default; the second line has two spaces
        // between its fields.
        WriteFile(dir / "accounts", "# test accounts\nalice wonderland\nbob  builder\n");
    }
    void TearDown() override { SessionCompanionModule().Unload(); }

    // Each call rewrites dir/scenario, so a scenario belongs to the server started last.
    // Certificate options are added only after UseTls, and extra options follow them. A zero port
    // is reported, but the process is still returned.
    std::unique_ptr<ServerProcess> StartServer(const std::string& scenario,
                                               std::vector<std::string> extra = {},
                                               const std::vector<std::string>& environment = {}) {
        WriteFile(dir / "scenario", scenario);
        std::vector<std::string> args{"--accounts", dir / "accounts", "--scenario", dir / "scenario"};
        if (authority)
            args.insert(args.end(), {"--tls-cert", identity.certificateFile, "--tls-key", identity.keyFile});
        args.insert(args.end(), extra.begin(), extra.end());
        auto server = std::make_unique<ServerProcess>(args, 1, environment);
        EXPECT_NE(server->Port(), 0u);
        return server;
    }

    // Starts from the handle's current options, so only the files folder changes.
    void Configure(SessionHandle& handle) {
        SessionOptions o = handle.Options();
        o.filesDirectory = files.Path();
        handle.SetOptions(o);
    }

    // A true result only means the connect was started, as the refused-port case shows; how the
    // session ends is seen through the sink, which is why tests wait for done: next.
    bool Login(SessionHandle& handle, uint32_t port, const std::string& account = "alice",
               const std::string& password = "wonderland") {
        Configure(handle);
        return handle.ConnectPlain("127.0.0.1", port, 1, 2, 0, account, password, "1.2011.11.07", "",
                                   security);
    }

    // From here on the server listens over TLS with a certificate of an authority made for the test,
    // and the session trusts that authority alone.
    void UseTls() {
        authority = std::make_unique<TestAuthority>(dir.Path());
        identity = authority->Issue("server", {{"localhost"}, {"127.0.0.1"}});
        security.tls = true;
        security.trustFile = authority->CertificateFile();
    }
    void RunHostileMatrix();

    TempDir dir;
    TempDir files;
    std::unique_ptr<TestAuthority> authority;
    TestIdentity identity;
    // Stays default-constructed until UseTls sets tls and trustFile; Login passes it on every
    // connect.
    TransportSecurity security;
};

TEST_F(Loopback, FullLoginReachesEveryDispatchRow) {
    // 7000 pseudo-random bytes from a fixed seed, so every run pushes the same content and a
    // mismatch can be reproduced.
    std::string blob(7000, '\0');
    std::mt19937 random(42);
    for (char& c : blob)
        c = static_cast<char>(random());
    WriteFile(dir / "blob.bin", blob);
    WriteFile(dir / "readme.txt", "pushed text");
    // Each line answers 10101 with one server message, and the expected list below has one event
    // per line. For example, raw 4242 0102 sends two bytes that appear as other:4242:2.
    std::string extras = "on 10101 notice 1 2 1 0 maintenance tonight\n"
                         "on 10101 extra 1 first|||second|||xy|||42\n"
                         "on 10101 queue-update 5 position 5\n"
                         "on 10101 queue-state 7 1 queued\n"
                         "on 10101 state 1 2 3\n"
                         "on 10101 tables 0 1 2 3  2 10 11  1 20 21  0\n"
                         "on 10101 word 515\n"
                         "on 10101 short 1 2 3\n"
                         "on 10101 ticket-reply 0 9\n"
                         "on 10101 raw 4242 0102\n";
    // Both files are pushed to the client, which must store them in the files folder under the
    // same names.
    auto server = StartServer(extras, {"--push", dir / "blob.bin", "--push", dir / "readme.txt"});
    RecordingSink sink;
    {
        SessionHandle handle(&sink);
        ASSERT_TRUE(Login(handle, server->Port()));
        ASSERT_TRUE(sink.WaitFor("done:"));
        // Without UseTls the connection is plain, so it must not be reported as verified secure.
        EXPECT_FALSE(handle.Client()->ConnectionVerifiedSecure());
        // Disconnect runs before the handle leaves scope, and the events are copied only after it,
        // so the checks see the final list.
        handle.Disconnect();
    }
    std::vector<std::string> events = sink.Events();
    // Each of these must appear exactly once; a second copy would show a message handled twice.
    for (const char* expected : {"progress:2",
                                 "progress:3",
                                 "progress:1",
                                 "progress:4",
                                 "loginReply:0",
                                 "progress:5",
                                 "loginResult:0",
                                 "progress:6",
                                 "notice:maintenance tonight",
                                 "extra:first|||second|||xy|||42",
                                 "queueUpdate:position 5",
                                 "queueState:1",
                                 "state:3",
                                 "tables:1",
                                 "word:515",
                                 "short:2",
                                 "ticketReply:9",
                                 "other:4242:2",
                                 "serverList:2",
                                 "accountReply:0",
                                 "progress:0",
                                 "done:0"})
        EXPECT_EQ(std::count(events.begin(), events.end(), expected), 1) << expected;
    EXPECT_EQ(sink.Count("progress:7"), 2); // one entry request per pushed file
    EXPECT_EQ(sink.Count("done:1"), 0);
    // The pushed files must arrive byte for byte, including the random binary one.
    EXPECT_EQ(ReadFile(files / "blob.bin"), blob);
    EXPECT_EQ(ReadFile(files / "readme.txt"), "pushed text");
    std::string log = server->ErrorOutput();
    EXPECT_NE(log.find("login account=alice"), std::string::npos);
    EXPECT_NE(log.find("digest=ok password=ok"), std::string::npos);
    EXPECT_EQ(log.find("wonderland"), std::string::npos); // the password is never logged
}

TEST_F(Loopback, WrongPasswordOrDigestTextGetsTheConfiguredStatus) {
    {
        // The server answers a bad password with the status set by --bad-password-status, and its
        // log shows the digest was still accepted.
        auto server = StartServer("", {"--bad-password-status", "7"});
        RecordingSink sink;
        SessionHandle handle(&sink);
        ASSERT_TRUE(Login(handle, server->Port(), "alice", "wrong"));
        ASSERT_TRUE(sink.WaitFor("done:"));
        EXPECT_EQ(sink.Count("loginResult:7"), 1);
        EXPECT_NE(server->ErrorOutput().find("digest=ok password=bad"), std::string::npos);
        EXPECT_NE(server->ErrorOutput().find("status=7"), std::string::npos);
    }
    {
        // Both sides must start the digest stream with the same text.
        auto server = StartServer("", {}, {"POSTERN_LOGIN_DIGEST_TEXT=another text"});
        RecordingSink sink;
        SessionHandle handle(&sink);
        ASSERT_TRUE(Login(handle, server->Port()));
        ASSERT_TRUE(sink.WaitFor("done:"));
        // With differing digest texts the password is right, yet the result is status 1 and the
        // log names the digest as bad.
        EXPECT_EQ(sink.Count("loginResult:1"), 1);
        EXPECT_NE(server->ErrorOutput().find("digest=bad password=ok"), std::string::npos);
    }
}

TEST_F(Loopback, NonZeroLoginReplyIsReportedAndNoLoginIsSent) {
    // The scenario makes the login reply carry 2 instead of 0.
    auto server = StartServer("login-reply 2\n");
    RecordingSink sink;
    SessionHandle handle(&sink);
    ASSERT_TRUE(Login(handle, server->Port()));
    ASSERT_TRUE(sink.WaitFor("loginReply:2"));
    // Closing waits for the running dispatch, which makes the second call with the same record.
    handle.Disconnect();
    EXPECT_EQ(sink.Count("loginReply:2"), 2);
    // progress:5, which a full login reports, never comes, and the server never logs a login.
    EXPECT_EQ(sink.Count("progress:5"), 0);
    EXPECT_EQ(server->ErrorOutput().find("login account="), std::string::npos);
}

TEST_F(Loopback, RejectedHelloAndRefusedConnectionEndWithCodeOne) {
    // --hello-result 0 makes the server reject the hello; the session must end with code 1 and the
    // fixed rejection text.
    auto server = StartServer("", {"--hello-result", "0"});
    RecordingSink sink;
    {
        // This handle is destroyed at the end of its scope, before the refused-port case starts.
        SessionHandle handle(&sink);
        ASSERT_TRUE(Login(handle, server->Port()));
        ASSERT_TRUE(sink.WaitFor("done:1"));
        EXPECT_EQ(sink.DoneText(), HelloRejectedText);
    }
    // A port nothing listens on.
    testing_support::RefusingPort port;
    RecordingSink refused;
    SessionHandle handle(&refused);
    // Connecting starts even towards a dead port; the failure arrives later as done:1 with a
    // connect error text.
    ASSERT_TRUE(Login(handle, port.Port()));
    ASSERT_TRUE(refused.WaitFor("done:1"));
    EXPECT_NE(refused.DoneText().find("connect error"), std::string::npos);
}

TEST_F(Loopback, TicketConnectionPresentsTheTicketOfTheLogin) {
    auto server = StartServer("");
    RecordingSink sink;
    uint32_t sessionId = 0;
    uint8_t ticket[16] = {};
    // Copies the session id and the 16-byte ticket out of the record for the ticket connections
    // below; returning false keeps the sink's usual answer.
    sink.onLoginResult = [&](const LoginResultRecord& r) {
        sessionId = r.sessionId;
        std::memcpy(ticket, r.ticket, 16);
        return false;
    };
    SessionHandle handle(&sink);
    ASSERT_TRUE(Login(handle, server->Port()));
    ASSERT_TRUE(sink.WaitFor("done:0"));

    // The ticket is presented once as issued and once with the low bit of its first byte flipped.
    // The server must accept the first with status 0 and refuse the second with status 1.
    for (bool genuine : {true, false}) {
        RecordingSink second;
        SessionHandle ticketHandle(&second);
        Configure(ticketHandle);
        uint8_t presented[16];
        std::memcpy(presented, ticket, 16);
        presented[0] ^= genuine ? 0 : 1;
        ASSERT_TRUE(ticketHandle.ConnectWithTicket("127.0.0.1", server->Port(), 1, 1, "alice", presented,
                                                   sessionId, ""));
        // Waits for any account reply, then checks that it carries the expected status.
        ASSERT_TRUE(second.WaitFor("accountReply:"));
        EXPECT_EQ(second.Count(genuine ? "accountReply:0" : "accountReply:1"), 1);
        EXPECT_EQ(second.Count("done:0"), 0); // a ticket connection does not finish on the reply
    }
}

// One hostile server setup, with the single end code the session must reach.
struct HostileCase {
    const char* name;
    std::string scenario;
    std::vector<std::string> options;
    const char* endsWith; // done:0 (message dropped, session finished) or done:1
};

// Turns a payload into a raw scenario line: type 4242 with bytes 1 and 2 gives raw 4242 0102, the
// same line the full login test uses.
std::string Frame(uint16_t type, const std::string& payload) {
    return "raw " + std::to_string(type) + " " +
           MessageCipher::BytesToHex(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()) + "\n";
}

// Every case must end the session with the given code: done:0 where the bad message is dropped and
// the session finishes, done:1 otherwise.
std::vector<HostileCase> HostileCases() {
    std::vector<HostileCase> cases;
    // These raw bytes answer 10113 outside any frame the scenario would build.
    cases.push_back({"oversized header", "on 10113 bytes 0110 6727 00\n", {}, "done:1"});
    cases.push_back({"garbage bytes", "on 10113 bytes ffff ffff dead beef 0102 0304\n", {}, "done:1"});
    cases.push_back(
        {"truncated frame then close", "on 10113 bytes 1000 6727 0102\non 10113 close\n", {}, "done:1"});
    cases.push_back({"reset mid-session", "on 10101 close\n", {}, "done:1"});
    // The server's own misbehaviour in place of the hello reply, and one byte per send throughout.
    for (const char* mode : {"garbage", "oversize", "truncate", "reset"})
        cases.push_back({mode, "", {"--misbehave", mode}, "done:1"});
    // Dribbling only splits the bytes, so the session must still finish normally.
    cases.push_back({"one byte at a time", "", {"--misbehave", "dribble"}, "done:0"});
    cases.push_back({"key count 33", "", {"--key-length", "33"}, "done:1"});
    // The line carries sixteen copies of the version text that Login sends.
    std::string sixteen = "version-texts";
    for (int i = 0; i < 16; ++i)
        sixteen += " 1.2011.11.07";
    cases.push_back({"10114 count 16", sixteen + "\n", {}, "done:1"});
    // Answers 10117 with a hand-built 10118 message whose 16-bit field after the leading zero is
    // 51.
    cases.push_back({"10118 count 51",
                     "silence 10117\non 10117 " +
                         Frame(10118, Payload([](ByteWriter& w) { w.Int32(0) && w.Int16(51); })).substr(0),
                     {},
                     "done:1"});
    // A 40-character notice text; the notice must be dropped while the session still ends with
    // done:0.
    cases.push_back({"notice text over capacity",
                     "on 10101 " + Frame(10103, Payload([](ByteWriter& w) {
                                             w.Int32(1) && w.Int32(2) && w.Int8(0) && w.Int8(0) &&
                                                 w.Text(std::string(40, 'n'));
                                         })),
                     {},
                     "done:0"});
    // The length field is 3002, and 3002 bytes follow it.
    cases.push_back({"10106 length 3002",
                     "on 10101 " + Frame(10106, Payload([](ByteWriter& w) {
                                             w.Int8(1) && w.Int32(3002) &&
                                                 w.Raw(std::string(3002, 'e').data(), 3002);
                                         })),
                     {},
                     "done:0"});
    cases.push_back({"10108 count 100", "on 10101 tables 0 1 2 3 0 100\n", {}, "done:0"});
    cases.push_back({"10120 for an unknown entry",
                     "on 10101 " + Frame(10120, Payload([](ByteWriter& w) {
                                             w.Int8(0) && w.Text("nobody.txt") && w.Int32(1) && w.Int32(0) &&
                                                 w.Int32(3) && w.Raw("abc", 3);
                                         })),
                     {},
                     "done:0"});
    // Builds a 10120 message offering three bytes for the given file name.
    auto part = [](const std::string& name) {
        return Frame(10120, Payload([&](ByteWriter& w) {
                         w.Int8(0) && w.Text(name) && w.Int32(1) && w.Int32(0) && w.Int32(3) &&
                             w.Raw("bad", 3);
                     }));
    };
    // Names holding parent steps, separators or a colon; each must be refused.
    std::string names[] = {"../evil", "a:b", "sub/x", "back\\slash", ".."};
    // A 10118 list with five entries, with all ids zero and entry i named names[i], followed by
    // one 10120 part per name sent in answer to 10119.
    std::string list =
        "silence 10117\nsilence 10119\non 10117 " + Frame(10118, Payload([&](ByteWriter& w) {
                                                              w.Int32(1) && w.Int16(5);
                                                              for (uint16_t i = 0; i < 5; ++i) {
                                                                  uint8_t id[16] = {};
                                                                  w.Raw(id, 16) && w.Int32(0) && w.Int32(0) &&
                                                                      w.Int16(i) && w.Text(names[i]);
                                                              }
                                                          }));
    for (const std::string& n : names)
        list += "on 10119 " + part(n);
    cases.push_back({"file names with separators and dots", list, {}, "done:0"});
    return cases;
}

TEST_F(Loopback, HostileServerMatrix) {
    RunHostileMatrix();
}

// The same misbehaviour inside a verified TLS connection ends the same way.
TEST_F(Loopback, HostileServerMatrixOverTls) {
    UseTls();
    RunHostileMatrix();
}

// Each case runs against its own server, sink and handle, all destroyed before the next case
// starts; SCOPED_TRACE adds the case name to any failure.
void Loopback::RunHostileMatrix() {
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.name);
        auto server = StartServer(c.scenario, c.options);
        RecordingSink sink;
        SessionHandle handle(&sink);
        ASSERT_TRUE(Login(handle, server->Port()));
        // The session must end by itself, with either code.
        ASSERT_TRUE(sink.WaitFor("done:")) << "the session did not end";
        // Random garbage may read as a frame or two before the connection ends: one end or more, but
        // never the other code.
        handle.Disconnect();
        // At least one end with the expected code, and none with the other.
        EXPECT_GE(sink.Count(c.endsWith), 1) << sink.DoneText();
        EXPECT_EQ(sink.Count(std::string(c.endsWith) == "done:0" ? "done:1" : "done:0"), 0)
            << sink.DoneText();
    }
    // Nothing was written outside the files folder, nor under a refused name inside it.
    std::filesystem::path parent = std::filesystem::path(files.Path()).parent_path();
    EXPECT_FALSE(std::filesystem::exists(parent / "evil"));
    // No case pushes a file, so anything in the files folder came from a name that had to be
    // refused or from the unknown-entry case.
    EXPECT_TRUE(std::filesystem::is_empty(files.Path()));
}

TEST_F(Loopback, ClientToolPrintsJsonLinesAndReadsThePasswordSafely) {
    // The notice text holds a double quote, which the JSON output must escape.
    auto server = StartServer("on 10101 notice 1 2 0 0 quote\"d\n");
    std::string client = std::string(POSTERN_BINARY_DIR) + "/bin/postern-client";
    // Shared arguments; the runs below differ only in how the password is given and in the mode.
    std::string common = " login --host 127.0.0.1 --port " + std::to_string(server->Port()) +
                         " --account alice --files-dir " + files.Path();
    std::string output;
    // The password comes from POSTERN_PASSWORD here, and exit code 0 means the login finished.
    EXPECT_EQ(testing_support::RunCommand("POSTERN_PASSWORD=wonderland " + client + common, &output), 0)
        << output;
    EXPECT_NE(output.find("{\"event\":\"progress\",\"step\":2}"), std::string::npos);
    EXPECT_NE(output.find("{\"event\":\"loginResult\",\"status\":0,"), std::string::npos);
    EXPECT_NE(output.find("\"text\":\"quote\\\"d\""), std::string::npos);
    EXPECT_NE(output.find("{\"event\":\"done\",\"code\":0,"), std::string::npos);

    // With the variable removed, the password is read from standard input.
    EXPECT_EQ(
        testing_support::RunCommand("echo wonderland | env -u POSTERN_PASSWORD " + client + common, &output),
        0)
        << output;
    // A wrong password on standard input gives a non-zero exit and status 1 in the output.
    EXPECT_NE(testing_support::RunCommand("echo nope | env -u POSTERN_PASSWORD " + client + common, &output),
              0);
    EXPECT_NE(output.find("\"status\":1"), std::string::npos);

    // Ticket mode must end with an accepted account reply.
    EXPECT_EQ(testing_support::RunCommand("POSTERN_PASSWORD=wonderland " + client + common + " --mode ticket",
                                          &output),
              0)
        << output;
    EXPECT_NE(output.find("{\"event\":\"accountReply\",\"status\":0"), std::string::npos);
}

// Texts reach the reader as characters: a server's CP936 notice arrives as UTF-8, not as escaped bytes.
TEST_F(Loopback, ClientToolConvertsServerTextsFromTheCodePage) {
    // The notice bytes are in the server's code page, and the tool is told that page through
    // POSTERN_CODEPAGE.
    auto server = StartServer("on 10101 notice 1 2 0 0 \xD6\xD0\xCE\xC4 ok\n");
    std::string client = std::string(POSTERN_BINARY_DIR) + "/bin/postern-client";
    std::string output;
    EXPECT_EQ(testing_support::RunCommand("POSTERN_PASSWORD=wonderland POSTERN_CODEPAGE=936 " + client +
                                              " login --host 127.0.0.1 --port " +
                                              std::to_string(server->Port()) +
                                              " --account alice --files-dir " + files.Path(),
                                          &output),
              0)
        << output;
    EXPECT_NE(output.find("\"event\":\"serverNotice\""), std::string::npos) << output;
    EXPECT_NE(output.find("\"text\":\"\xE4\xB8\xAD\xE6\x96\x87 ok\""), std::string::npos) << output;
    EXPECT_EQ(output.find("\\u00"), std::string::npos) << output;
}

// A whole login inside TLS: the protocol's own enciphering runs unchanged within it.
TEST_F(Loopback, FullLoginOverTls) {
    UseTls();
    auto server = StartServer("");
    RecordingSink sink;
    {
        SessionHandle handle(&sink);
        ASSERT_TRUE(Login(handle, server->Port()));
        ASSERT_TRUE(sink.WaitFor("done:"));
        // Unlike the plain login, the connection checked against the test authority must be
        // reported as verified.
        EXPECT_TRUE(handle.Client()->ConnectionVerifiedSecure());
        handle.Disconnect();
    }
    EXPECT_EQ(sink.Count("loginResult:0"), 1);
    EXPECT_EQ(sink.Count("done:0"), 1) << sink.DoneText();
    std::string log = server->ErrorOutput();
    // The server log must show TLS 1.3 and a login checked as usual inside it.
    EXPECT_NE(log.find("TLS TLSv1.3 established"), std::string::npos) << log;
    EXPECT_NE(log.find("digest=ok password=ok"), std::string::npos) << log;
}

// A server that cannot be verified gets no byte of the session: it records the handshake's end
// (or failure) and never a message.
TEST_F(Loopback, UnverifiedTlsServersGetNothingOfTheLogin) {
    // A separate authority for the refusal certificates. otherName covers only other.example, and
    // otherKey supplies a pin that differs from the self-signed certificate the server presents.
    TestAuthority ca(dir.Path(), "refusals");
    TestIdentity otherName = ca.Issue("other-name", {{"other.example"}, {}});
    TestIdentity expired = ca.Issue("expired", {{"localhost"}, {"127.0.0.1"}, -10, -1});
    TestIdentity good = ca.Issue("good", {{"localhost"}, {"127.0.0.1"}});
    TestIdentity self = testing_support::MakeSelfSigned(dir.Path(), "self", {{"localhost"}, {"127.0.0.1"}});
    TestIdentity otherKey = testing_support::MakeSelfSigned(dir.Path(), "other-key", {{}, {"127.0.0.1"}});
    struct Case {
        const char* name;
        // A reference to the identities above, which outlive the loop.
        const TestIdentity& identity;
        const char* host;
        // Each case's security turns tls on, then gives either the trust file or the pin that case
        // relies on.
        TransportSecurity security;
        std::vector<std::string> serverOptions;
        const char* reason;
    } cases[] = {
        {"wrong host name",
         otherName,
         "localhost",
         {true, ca.CertificateFile(), "", ""},
         {},
         "hostname mismatch"},
        {"expired", expired, "127.0.0.1", {true, ca.CertificateFile(), "", ""}, {}, "expired"},
        {"self-signed without a pin", self, "127.0.0.1", {true, "", "", ""}, {}, "self-signed"},
        {"pin mismatch", self, "127.0.0.1", {true, "", otherKey.pin, ""}, {}, "pin"},
        {"TLS 1.1 only",
         good,
         "127.0.0.1",
         {true, ca.CertificateFile(), "", ""},
         {"--tls-max", "1.1"},
         "protocol version"},
    };
    // Each case starts a server presenting its own certificate; the session must end with code 1
    // and a reason containing the given text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options{"--tls-cert", c.identity.certificateFile, "--tls-key",
                                         c.identity.keyFile};
        options.insert(options.end(), c.serverOptions.begin(), c.serverOptions.end());
        auto server = StartServer("", options);
        RecordingSink sink;
        {
            SessionHandle handle(&sink);
            Configure(handle);
            // Connects directly with the case's host and security, since Login would use the
            // fixture's.
            ASSERT_TRUE(handle.ConnectPlain(c.host, server->Port(), 1, 2, 0, "alice", "wonderland",
                                            "1.2011.11.07", "", c.security));
            ASSERT_TRUE(sink.WaitFor("done:"));
            handle.Disconnect();
        }
        EXPECT_EQ(sink.Count("done:1"), 1);
        EXPECT_NE(sink.DoneText().find(c.reason), std::string::npos) << sink.DoneText();
        EXPECT_EQ(sink.Count("progress:2"), 0) << "the hello was reported sent";
        // The server is stopped before its log is read, so the checks see everything it wrote.
        server->Stop();
        std::string log = server->ErrorOutput();
        EXPECT_NE(log.find("connected"), std::string::npos) << log;
        // connected without recv: the server saw the connection but received no session message.
        EXPECT_EQ(log.find("recv"), std::string::npos) << log;
    }
}

} // namespace
