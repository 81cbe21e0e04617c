// The reference server's login scenarios: its session side driven directly, and whole logins of
// postern-client against postern-server processes on loopback.
#include "ServerScenario.h"
#include "SessionSide.h"

#include "common/ServerProcess.h"
#include "common/TempDir.h"
#include "session/SessionMessages.h"
#include "support/MessageCipher.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace postern;
using namespace postern::server;
using testing_support::RunCommand;
using testing_support::ServerProcess;
using testing_support::TempDir;
using testing_support::WriteFile;

// The client built with this tree; the whole-login tests run it as a separate process.
const std::string Client = POSTERN_BINARY_DIR "/bin/postern-client";

// ---- The session side on its own: payloads in, outputs and log lines out.

std::string Payload(ByteWriter& w, const uint8_t* area) {
    // Copies only the bytes written so far, so the unused tail of the buffer never enters the
    // payload.
    return std::string(reinterpret_cast<const char*>(area), w.Position());
}

// Tests within one test body share the config, the ticket book and the log, so a ticket issued on
// one side can be checked on another, as TicketThatChecksOutGetsTheScenarioStatus does.
class SessionSideTest : public ::testing::Test {
protected:
    void SetUp() override {
        config.accounts["alice"] = "wonderland";
        // Captures every line the side logs so that LastLog can inspect the most recent one.
        config.log = [this](const std::string& line) { log.push_back(line); };
    }
    // Parses one scenario line per newline into config.scenario and stops the test at the first
    // line that is refused. "a\nb" yields "a" and then "b", where the last find returns npos and
    // substr takes the rest; with a trailing newline, "a\n" sets start to the size after "a" and
    // no empty line is parsed.
    void Script(const std::string& lines) {
        std::string error;
        size_t start = 0;
        while (start < lines.size()) {
            size_t end = lines.find('\n', start);
            ASSERT_TRUE(ParseScenarioLine(lines.substr(start, end - start), config.scenario, error)) << error;
            start = end == std::string::npos ? lines.size() : end + 1;
        }
    }
    // Gathers everything the side emits for one message: replies and pauses alike.
    std::vector<SessionOutput> Send(SessionSide& side, uint16_t type, const std::string& payload) {
        std::vector<SessionOutput> out;
        side.OnMessage(type, payload, out);
        return out;
    }
    // The login message the session client would send, with a correct digest.
    static std::string LoginPayload(const std::string& account, const std::string& password) {
        LoginRecord record{};
        LoginFields fields;
        fields.account = account;
        fields.password = password;
        fields.identity = "test-identity";
        FillLoginRecord(record, fields);
        // The digest covers the record's digest stream built with LoginDigestText; a wrong digest
        // would make the side refuse the login.
        std::string stream = LoginDigestStream(record, LoginDigestText());
        uint8_t digest[16];
        EXPECT_TRUE(
            MessageCipher::Digest(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), digest));
        SessionFrame frame;
        EXPECT_TRUE(BuildLogin(frame, record, digest));
        // The frame header is dropped because OnMessage takes the type separately and wants only
        // the payload.
        return std::string(reinterpret_cast<const char*>(frame.bytes) + SessionFrameHeader,
                           frame.length - SessionFrameHeader);
    }
    // Logs alice in; the login reply as the client reads it.
    LoginResultRecord LogIn(SessionSide& side, const std::string& password = "wonderland") {
        std::vector<SessionOutput> out = Send(side, MsgLogin, LoginPayload("alice", password));
        LoginResultRecord reply{};
        EXPECT_EQ(out.size(), 1u);
        if (!out.empty()) {
            EXPECT_TRUE(ReadLoginResult(reinterpret_cast<const uint8_t*>(out[0].bytes.data()),
                                        out[0].bytes.size(), reply));
        }
        return reply;
    }
    // Returns an empty string when nothing has been logged, avoiding back() on an empty vector.
    std::string LastLog() const { return log.empty() ? "" : log.back(); }

    SessionSideConfig config;
    TicketBook tickets;
    std::vector<std::string> log;
};

// The defaults describe a confirmation that matches a fresh login of alice; each case changes one
// field by designated initialiser.
struct Confirmation {
    uint32_t tag = 42, zero1 = 0, zero2 = 0;
    std::string name = "alice";
    bool rightTicket = true;
    std::string code = "PX";
    bool trailingByte = false;

    std::string Build(const uint8_t ticket[16]) const {
        uint8_t area[512];
        ByteWriter w(area, sizeof area);
        uint8_t other[16] = {1};
        w.Int32(tag) && w.Int32(zero1) && w.Int32(zero2) && w.Text(name) &&
            w.Raw(rightTicket ? ticket : other, 16) && w.Text(code);
        // Appended even after a failed chain, giving a message one byte longer than the
        // confirmation layout.
        if (trailingByte)
            w.Int8(0);
        return Payload(w, area);
    }
};

TEST_F(SessionSideTest, LoginConfirmationIsCheckedAgainstWhatTheReplyCarried) {
    struct Case {
        const char* what;
        Confirmation message;
        bool logIn;
        const char* expected; // in the log line
    };
    const Case cases[] = {
        {"as the window sends it",
         {},
         true,
         "tag=42 account=alice code=PX zeros=ok name=ok ticket=ok check=ok"},
        {"before any login", {}, false, "name=bad ticket=bad check=bad"},
        {"another ticket", {.rightTicket = false}, true, "name=ok ticket=bad check=bad"},
        {"fields that must be 0", {.zero2 = 1}, true, "zeros=bad name=ok ticket=ok check=bad"},
        {"another name", {.name = "mallory"}, true, "account=mallory code=PX zeros=ok name=bad"},
        {"a code of three characters",
         {.code = "PXQ"},
         true,
         "code=PXQ zeros=ok name=ok ticket=ok check=bad"},
        {"a byte past the message",
         {.trailingByte = true},
         true,
         "login confirmation does not read; check=bad"},
    };
    for (const Case& c : cases) {
        // A fresh side for each case, so one case's login never carries over, while the shared
        // ticket book does.
        SessionSide side(config, tickets, "peer");
        LoginResultRecord reply{};
        if (c.logIn)
            reply = LogIn(side);
        // A confirmation gets no reply; its verdict shows only in the log line.
        EXPECT_TRUE(Send(side, MsgWindow, c.message.Build(reply.ticket)).empty()) << c.what;
        EXPECT_NE(LastLog().find(c.expected), std::string::npos) << c.what << ": " << LastLog();
    }
}

TEST_F(SessionSideTest, NoticeAnswerMustEchoANoticeOfTheConnection) {
    Script("on 10113 notice 5 6 1 0 read me\non 10104 state 1 2 3\n");
    SessionSide side(config, tickets, "peer");
    // Starting the session yields two outputs, the second being the scripted notice.
    std::vector<SessionOutput> out = Send(side, MsgSessionStart, std::string(12, '\0'));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].type, MsgServerNotice);
    // Echoing the notice's two values 5 and 6 passes; the same values swapped fail. The newline in
    // the answer text is logged as '?'.
    for (auto [a, b, check] : {std::tuple{5u, 6u, "check=ok"}, {6u, 5u, "check=bad"}}) {
        uint8_t area[64];
        ByteWriter w(area, sizeof area);
        w.Int32(a) && w.Int32(b) && w.Text("yes\nplease");
        out = Send(side, MsgPlugin, Payload(w, area));
        // Only the scenario answers it.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].type, MsgStateReply);
        EXPECT_NE(LastLog().find("notice answer a=" + std::to_string(a) + " b=" + std::to_string(b) +
                                 " text='yes?please' " + check),
                  std::string::npos)
            << LastLog();
    }
}

TEST_F(SessionSideTest, LeavingTheQueueMustNameAQueueValueOfTheConnection) {
    // The login yields three outputs: the reply and the two scripted queue messages carrying the
    // values 7 and 8.
    Script("on 10101 queue-state 7 1 queued\non 10101 queue-update 8 position 3\n");
    SessionSide side(config, tickets, "peer");
    std::vector<SessionOutput> out = Send(side, MsgLogin, LoginPayload("alice", "wonderland"));
    ASSERT_EQ(out.size(), 3u);
    // Both 7 and 8 were sent on this connection, so either may be named when leaving; 9 never was.
    for (auto [value, check] : {std::pair{7u, "queue=ok"}, {8u, "queue=ok"}, {9u, "queue=bad"}}) {
        SessionFrame frame;
        ASSERT_TRUE(BuildNamed(frame, value, "leave"));
        EXPECT_TRUE(Send(side, MsgNamed,
                         std::string(reinterpret_cast<const char*>(frame.bytes) + SessionFrameHeader,
                                     frame.length - SessionFrameHeader))
                        .empty());
        EXPECT_EQ(LastLog(), "peer named " + std::to_string(value) + " 'leave' " + check);
    }
}

TEST_F(SessionSideTest, TicketThatChecksOutGetsTheScenarioStatus) {
    // A ticket that checks out gets status 4 and this text.
    Script("ticket-status 4 come back later\n");
    SessionSide side(config, tickets, "peer");
    LoginResultRecord login = LogIn(side);
    uint8_t wrong[16] = {};
    // The good ticket was issued to the first side; the second side, a different connection, finds
    // it only through the shared book. An unissued ticket gets status 1. In both cases the 3
    // passed to the request comes back as reply.value.
    for (auto [ticket, status, text] :
         {std::tuple{login.ticket, 4, "come back later"}, {wrong, 1, "ticket refused"}}) {
        SessionFrame frame;
        ASSERT_TRUE(BuildTicketRequest(frame, 1, 0, "alice", ticket, 3));
        SessionSide second(config, tickets, "second");
        std::vector<SessionOutput> out =
            Send(second, MsgTicketRequest,
                 std::string(reinterpret_cast<const char*>(frame.bytes) + SessionFrameHeader,
                             frame.length - SessionFrameHeader));
        ASSERT_EQ(out.size(), 1u);
        AccountReplyRecord reply{};
        ASSERT_TRUE(ReadAccountReply(reinterpret_cast<const uint8_t*>(out[0].bytes.data()),
                                     out[0].bytes.size(), reply));
        EXPECT_EQ(reply.result, status);
        EXPECT_EQ(reply.value, 3u);
        EXPECT_STREQ(reply.text, text);
    }
}

// A ticket is good for a while after it was issued, and the book never grows past its capacity: when
// full, it forgets the oldest ticket (expired ones first).
TEST(TicketBookTest, TicketsExpireAndTheBookIsBounded) {
    TicketBook book;
    const auto start = TicketBook::Clock::now();
    uint8_t ticket[16] = {7};
    book.Issue(1, "alice", ticket, start);
    // A ticket is still valid one second before MaxAge and expired at exactly MaxAge.
    EXPECT_TRUE(book.Check(1, "alice", ticket, start + TicketBook::MaxAge - std::chrono::seconds(1)));
    // An id of 0 is accepted in place of the issued id 1, and it is still subject to the age limit
    // below.
    EXPECT_TRUE(book.Check(0, "alice", ticket, start));
    EXPECT_FALSE(book.Check(1, "alice", ticket, start + TicketBook::MaxAge));
    EXPECT_FALSE(book.Check(0, "alice", ticket, start + TicketBook::MaxAge));

    // Filled to the brim with fresh tickets: one more pushes out the oldest, nothing else.
    for (uint32_t id = 2; id <= TicketBook::Capacity; ++id)
        book.Issue(id, "bob", ticket, start + std::chrono::seconds(1));
    // Alice's ticket plus bob's for the ids 2..Capacity fill the book to exactly Capacity.
    EXPECT_EQ(TicketBook::Capacity, book.Size());
    book.Issue(TicketBook::Capacity + 1, "carol", ticket, start + std::chrono::seconds(2));
    EXPECT_EQ(TicketBook::Capacity, book.Size());
    // Carol's ticket pushed out the oldest, alice's, issued at start; bob's tickets stay.
    EXPECT_FALSE(book.Check(1, "alice", ticket, start + std::chrono::seconds(2)));
    EXPECT_TRUE(book.Check(2, "bob", ticket, start + std::chrono::seconds(2)));
    EXPECT_TRUE(book.Check(TicketBook::Capacity + 1, "carol", ticket, start + std::chrono::seconds(2)));

    // Once the old ones have expired, a full book makes room by dropping all of them.
    const auto later = start + TicketBook::MaxAge + std::chrono::seconds(2);
    book.Issue(TicketBook::Capacity + 2, "dave", ticket, later);
    // At later, the tickets issued at start + 1 s are MaxAge + 1 s old and carol's is exactly
    // MaxAge old, so all are expired and dropped, leaving only dave's.
    EXPECT_EQ(1u, book.Size());
    EXPECT_TRUE(book.Check(0, "dave", ticket, later));
}

TEST_F(SessionSideTest, AnswerAndWaitLinesPlaceTheLoginReply) {
    struct Case {
        const char* script;
        std::vector<uint16_t> types; // 0 stands for a pause
    };
    // First case: with no answer line the login reply comes before the scripted message. Second
    // case: the answer line places the reply after the queue messages and the 1500 ms pause. Third
    // case: the silence line suppresses the reply, even though an answer line follows.
    const Case cases[] = {
        {"on 10101 queue-state 7 1 queued\n", {MsgLoginResult, MsgQueueState}},
        {"on 10101 queue-state 7 1 queued\non 10101 queue-update 7 position 3\non 10101 wait 1500\n"
         "on 10101 answer\n",
         {MsgQueueState, MsgQueueUpdate, 0, MsgLoginResult}},
        {"silence 10101\non 10101 queue-state 7 1 queued\non 10101 answer\n", {MsgQueueState}},
    };
    for (const Case& c : cases) {
        // Reset on each case, because Script adds to the existing scenario rather than replacing
        // it.
        config.scenario = Scenario{};
        Script(c.script);
        SessionSide side(config, tickets, "peer");
        std::vector<SessionOutput> out = Send(side, MsgLogin, LoginPayload("alice", "wonderland"));
        std::vector<uint16_t> types;
        for (const SessionOutput& o : out) {
            types.push_back(o.kind == SessionOutput::Pause ? 0 : o.type);
            if (o.kind == SessionOutput::Pause) {
                EXPECT_EQ(o.milliseconds, 1500u);
            }
        }
        EXPECT_EQ(types, c.types) << c.script;
    }
}

TEST_F(SessionSideTest, ScenarioLinesThatDoNotParseAreRefused) {
    // Each line lacks an argument or has one that does not parse; a status of 256 is refused,
    // whereas 77 is accepted in a test further down.
    for (const char* line :
         {"login-status", "login-status alice", "login-status alice 256", "login-status alice x",
          "reply-name alice", "on 10101 wait", "on 10101 wait x"}) {
        Scenario scenario;
        std::string error;
        EXPECT_FALSE(ParseScenarioLine(line, scenario, error)) << line;
        // Each refusal must also explain itself.
        EXPECT_FALSE(error.empty()) << line;
    }
}

// ---- Whole logins through the real client.

class LoginScenario : public ::testing::Test {
protected:
    // Rewrites the accounts and scenario files in dir on every call and appends their options
    // after the caller's. A failed start is only an EXPECT, so the server object is still
    // returned.
    std::unique_ptr<ServerProcess> Start(const std::string& scenario, std::vector<std::string> options = {}) {
        WriteFile(dir / "accounts", "alice wonderland\nbea pw-bea\ncid pw-cid\ndan pw-dan\neve pw-eve\n"
                                    "fay pw-fay\ngus pw-gus\nhal pw-hal\n");
        WriteFile(dir / "scenario", scenario);
        options.insert(options.end(), {"--accounts", dir / "accounts", "--scenario", dir / "scenario"});
        auto server = std::make_unique<ServerProcess>(options);
        EXPECT_TRUE(server->Started());
        return server;
    }
    // Runs postern-client login; its exit status, standard output in output.
    int Login(const ServerProcess& server, const std::string& account, const std::string& password,
              const std::string& extra, std::string& output) {
        // The password goes through the POSTERN_PASSWORD variable rather than an argument. extra,
        // when given, must begin with a space.
        output.clear();
        return RunCommand("POSTERN_PASSWORD=" + password + " " + Client + " login --host 127.0.0.1 --port " +
                              std::to_string(server.Port()) + " --account " + account + " --files-dir " +
                              files.Path() + " --timeout 60" + extra,
                          &output);
    }

    // dir holds the server's input files; files is the client's files folder.
    TempDir dir;
    TempDir files;
};

// A field of the client's loginResult line, as printed.
std::string Field(const std::string& output, const std::string& name) {
    size_t start = output.find("{\"event\":\"loginResult\"");
    std::string line =
        start == std::string::npos ? "" : output.substr(start, output.find('\n', start) - start);
    std::smatch found;
    std::regex pattern("\"" + name + "\":(\"[^\"]*\"|\\[[^\\]]*\\]|[0-9]+)");
    return std::regex_search(line, found, pattern) ? found[1].str() : "(none)";
}

TEST_F(LoginScenario, EveryAccountGetsItsStatusAndPredictableFields) {
    auto server =
        Start("login-status bea 2\nreply-name bea other-bea\nlogin-status cid 3\n"
              "login-status dan 11 locked until tomorrow\nlogin-status eve 14\nlogin-status fay 15\n"
              "login-status gus 77\nlogin-status hal 1 try again later\n");
    struct Case {
        const char* account;
        const char* password;
        int status;
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"alice", "wonderland", 0, "alice", ""},
        {"alice", "wrong", 1, "alice", "wrong account name or password"},
        {"dan", "wrong", 1, "dan", "wrong account name or password"},
        {"bea", "pw-bea", 2, "other-bea", ""},
        {"cid", "pw-cid", 3, "cid", ""},
        {"dan", "pw-dan", 11, "dan", "locked until tomorrow"},
        {"eve", "pw-eve", 14, "eve", ""},
        {"fay", "pw-fay", 15, "fay", ""},
        {"gus", "pw-gus", 77, "gus", ""},
        {"hal", "pw-hal", 1, "hal", "try again later"},
    };
    for (const Case& c : cases) {
        std::string output;
        int exit = Login(*server, c.account, c.password, "", output);
        SCOPED_TRACE(std::string(c.account) + " " + c.password + "\n" + output);
        // Any status other than 0 makes the client exit with 1.
        EXPECT_EQ(exit, c.status == 0 ? 0 : 1);
        // The session still finishes normally whatever the status.
        EXPECT_NE(output.find("{\"event\":\"done\",\"code\":0,"), std::string::npos);
        EXPECT_EQ(Field(output, "status"), std::to_string(c.status));
        EXPECT_EQ(Field(output, "name"), "\"" + std::string(c.name) + "\"");
        EXPECT_EQ(Field(output, "text"), "\"" + std::string(c.text) + "\"");
        // The session id drives the session and short texts; the second name and host text follow
        // the account instead.
        std::string id = Field(output, "sessionId");
        EXPECT_EQ(Field(output, "sessionText"), "\"session-" + id + "\"");
        EXPECT_EQ(Field(output, "shortText"), "\"short-" + id + "\"");
        EXPECT_EQ(Field(output, "secondName"), "\"second-" + std::string(c.account) + "\"");
        EXPECT_EQ(Field(output, "hostText"), "\"host text for " + std::string(c.account) + "\"");
        EXPECT_EQ(Field(output, "values"), "[186,8,188,192,196,200,204,224,228,232,236,240]");
        // Each login, even a refused one, reaches the server's log under its account.
        EXPECT_NE(server->ErrorOutput().find("login account=" + std::string(c.account)), std::string::npos);
    }
    std::string log = server->ErrorOutput();
    for (const char* status :
         {"status=0", "status=2", "status=3", "status=11", "status=14", "status=15", "status=77"})
        EXPECT_NE(log.find(status), std::string::npos) << status;
    // The "pw-" prefix covers the password of every account besides alice.
    for (const char* secret : {"wonderland", "pw-"})
        EXPECT_EQ(log.find(secret), std::string::npos) << "a password reached the log";
}

TEST_F(LoginScenario, WindowRepliesAreLoggedAndTheScenarioAnswersThem) {
    auto server = Start("on 10113 notice 5 6 1 0 read me\non 10104 state 1 2 3\n"
                        "on 10105 queue-state 9 0 thanks\n");
    std::string output;
    // These options make the client send a notice answer and a login confirmation with tag 42 and
    // code PX, which the server checks as the session-side tests above do.
    EXPECT_EQ(Login(*server, "alice", "wonderland",
                    " --confirm-login PX --account-tag 42 --answer-notice yes", output),
              0)
        << output;
    for (const char* event :
         {"{\"event\":\"noticeAnswer\",\"sent\":true}", "{\"event\":\"confirmLogin\",\"sent\":true}",
          "{\"event\":\"stateReply\",\"a\":1,\"b\":2,\"value\":3}",
          "{\"event\":\"queueState\",\"value\":9,\"flag\":0,\"text\":\"thanks\"}"})
        EXPECT_NE(output.find(event), std::string::npos) << event << "\n" << output;
    std::string log = server->ErrorOutput();
    EXPECT_NE(log.find("notice answer a=5 b=6 text='yes' check=ok"), std::string::npos) << log;
    EXPECT_NE(log.find("login confirmation tag=42 account=alice code=PX zeros=ok name=ok ticket=ok check=ok"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("wonderland"), std::string::npos);
}

// A muted server reads and never writes: a probe never completes and a session never starts. With
// only the first connection muted and every later one closed at once, the session after the probe
// ends at once instead.
TEST_F(LoginScenario, MutedServersNeverAnswer) {
    auto mute = Start("", {"--mute"});
    std::string output;
    // The probe gives up after one second with exit 1, its server still in the HelloSent state.
    EXPECT_EQ(RunCommand(Client + " probe --server " + mute->Address() + " --timeout 1 2>&1", &output), 1);
    EXPECT_NE(output.find("0 " + mute->Address() + " HelloSent"), std::string::npos) << output;
    EXPECT_EQ(Login(*mute, "alice", "wonderland", " --timeout 1", output), 1);
    EXPECT_NE(output.find("{\"event\":\"timeout\"}"), std::string::npos) << output;
    EXPECT_EQ(output.find("helloReply"), std::string::npos) << output;
    std::string log = mute->ErrorOutput();
    // The login's connection is the second one the server saw, after the probe's.
    EXPECT_NE(log.find("#2] muted: reading, never answering"), std::string::npos) << log;
    EXPECT_NE(log.find("not answered"), std::string::npos) << log;
    // A muted server must never have sent anything.
    EXPECT_EQ(log.find(" send "), std::string::npos) << log;

    // The first connection, the probe's, is muted; the login's connection is closed at once.
    auto once = Start("", {"--mute-first", "1", "--close-after", "0"});
    EXPECT_EQ(RunCommand(Client + " probe --server " + once->Address() + " --timeout 1 2>&1", &output), 1);
    EXPECT_NE(output.find("HelloSent"), std::string::npos) << output;
    EXPECT_EQ(Login(*once, "alice", "wonderland", "", output), 1);
    // The login ends with code 1 instead of waiting for a timeout.
    EXPECT_NE(output.find("{\"event\":\"done\",\"code\":1,"), std::string::npos) << output;
}

} // namespace
