/*
 * Turns each deciphered client message of one connection into a list of things to send, wait for
 * or write raw. OnMessage first checks the messages the login window sends unprompted, then adds
 * the server's own answer (Answer), then the scenario's scripted replies (RunScripted), unless an
 * `answer` line puts the own answer among them. A login is checked against the configured accounts
 * and a digest. A login that succeeds gets a random 16-byte ticket in the TicketBook shared by
 * every connection, so another connection can present that ticket later. Per-connection state
 * (reply name, ticket, notice numbers, queue values) is recorded as replies go out and compared
 * when the client echoes it.
 */
#include "SessionSide.h"

#include "session/ByteStream.h"
#include "session/SessionMessages.h"
#include "support/MessageCipher.h"

#include <algorithm>
#include <cstring>
#include <sys/random.h>

namespace postern::server {

namespace {

// File data goes out in parts of at most this many bytes: a 7000-byte file gives three parts of
// 3000, 3000 and 1000.
constexpr size_t MaxChunk = 3000;

// Fills the buffer from getrandom, retrying until every byte is set; a short read moves the
// pointer on by what it got.
void RandomBytes(uint8_t* out, size_t length) {
    while (length > 0) {
        ssize_t n = getrandom(out, length, 0);
        if (n <= 0)
            continue;
        out += n;
        length -= static_cast<size_t>(n);
    }
}

// Payload writing with the stream rules into a growable string.
class Writer {
public:
    // Room for the largest frame a client takes (4096 payload bytes), with margin for hostile scripts.
    Writer() : area_(8192), writer_(area_.data(), area_.size()) {}
    // Each writer keeps only the low bits of its argument (U8(300) writes 44), and the comma
    // expression returns *this so calls chain.
    Writer& U8(uint32_t v) { return writer_.Int8(static_cast<uint8_t>(v)), *this; }
    Writer& U16(uint32_t v) { return writer_.Int16(static_cast<uint16_t>(v)), *this; }
    Writer& U32(uint32_t v) { return writer_.Int32(v), *this; }
    Writer& Text(std::string_view t) { return writer_.Text(t), *this; }
    Writer& Raw(const void* d, size_t n) { return writer_.Raw(d, n), *this; }
    // Copies only the bytes written so far (the writer's position), not the whole 8192-byte area.
    std::string Bytes() const {
        return std::string(reinterpret_cast<const char*>(area_.data()), writer_.Position());
    }

private:
    std::vector<uint8_t> area_;
    ByteWriter writer_;
};

// Base 0 lets scenario arguments be decimal, 0x-hex or 0-prefixed octal ("0x10" gives 16, "010"
// gives 8); text that does not parse gives 0, and only the low 32 bits are kept.
uint32_t Number(const std::string& word) {
    return static_cast<uint32_t>(std::strtoull(word.c_str(), nullptr, 0));
}

// -1 marks a character that is not a hex digit, which FromHex skips.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hex digits to bytes; anything else (blanks) is skipped.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    int high = -1;
    // Digits pair up as high then low nibble, whatever lies between them: "4a 0B" gives 0x4A,
    // 0x0B; an odd last digit is dropped because it stays pending.
    for (char c : hex) {
        int digit = HexDigit(c);
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes += static_cast<char>(high << 4 | digit);
            high = -1;
        }
    }
    return bytes;
}

// The login reply's text for a refused password or digest.
constexpr const char* RefusedText = "wrong account name or password";

// At most length bytes; a shorter text comes back unchanged.
std::string Cut(const std::string& text, size_t length) {
    return text.substr(0, std::min(text.size(), length));
}

// Texts from the client, made safe for a log line of their own.
std::string Printable(std::string text) {
    // Control bytes and DEL become '?', so client text cannot break or forge a log line; bytes
    // from 0x80 up are kept.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

bool SameSecret(const std::string& a, const std::string& b) {
    // Compares every byte, so the time taken does not tell how much of a guess was right.
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return difference == 0;
}

} // namespace

// erase returns the next iterator, so the loop can remove entries as it goes; the caller holds
// lock_.
void TicketBook::DropExpired(Clock::time_point now) {
    for (auto it = tickets_.begin(); it != tickets_.end();)
        it = now - it->second.issued >= MaxAge ? tickets_.erase(it) : std::next(it);
}

void TicketBook::Issue(uint32_t sessionId, const std::string& account, const uint8_t ticket[16],
                       Clock::time_point now) {
    std::lock_guard<std::mutex> hold(lock_);
    // Eviction runs only when the book is full and the session id is new; issuing again for an id
    // already held replaces its entry without growing the book.
    if (tickets_.size() >= Capacity && tickets_.count(sessionId) == 0) {
        DropExpired(now);
        // Session ids only grow, so the first entry is the oldest ticket.
        if (tickets_.size() >= Capacity)
            tickets_.erase(tickets_.begin());
    }
    // Creates the entry or overwrites the earlier ticket of the same session.
    Entry& e = tickets_[sessionId];
    e.account = account;
    std::memcpy(e.ticket, ticket, 16);
    e.issued = now;
}

// A linear scan, because session id 0 must match any id. Expired entries fail here but stay in the
// book, since Check is const; only Issue removes them.
bool TicketBook::Check(uint32_t sessionId, const std::string& account, const uint8_t ticket[16],
                       Clock::time_point now) const {
    std::lock_guard<std::mutex> hold(lock_);
    // A ticket connection does not know its session id (it sends 0): then any session of the
    // account whose ticket matches will do.
    for (const auto& [id, entry] : tickets_)
        if ((sessionId == 0 || id == sessionId) && entry.account == account &&
            std::memcmp(entry.ticket, ticket, 16) == 0 && now - entry.issued < MaxAge)
            return true;
    return false;
}

size_t TicketBook::Size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return tickets_.size();
}

// Ids start after 1000, so the first session is 1001; the lock is needed because every connection
// draws from the same book.
uint32_t TicketBook::NextSessionId() {
    std::lock_guard<std::mutex> hold(lock_);
    return ++lastId_;
}

SessionSide::SessionSide(const SessionSideConfig& config, TicketBook& tickets, std::string peer)
    : config_(config), tickets_(tickets), peer_(std::move(peer)) {}

// Every line is prefixed with the peer; nothing is logged when no log function is configured.
void SessionSide::Log(const std::string& line) const {
    if (config_.log)
        config_.log(peer_ + " " + line);
}

// Only queued: the connection enciphers and frames messages after OnMessage returns.
void SessionSide::Send(Out& out, uint16_t type, const std::string& payload) {
    out.push_back({SessionOutput::Message, type, payload});
}

// The checks only log. They run before any reply is added, so an echo is matched only against
// notices and queue values sent for earlier messages.
bool SessionSide::OnMessage(uint16_t type, const std::string& payload, Out& out) {
    if (type == MsgWindow)
        CheckLoginConfirmation(payload);
    else if (type == MsgPlugin)
        CheckNoticeAnswer(payload);
    else if (type == MsgNamed)
        CheckQueueLeave(payload);
    // An `answer` line places the server's own answer among the scripted ones; otherwise it comes
    // first.
    bool placed =
        std::any_of(config_.scenario.replies.begin(), config_.scenario.replies.end(),
                    [type](const ScriptedReply& r) { return r.trigger == type && r.action == "answer"; });
    if (!placed)
        Answer(type, payload, out);
    // False only when a scripted `close` line ran for this trigger.
    return RunScripted(type, payload, out);
}

// A silenced trigger gets nothing from the server itself; its scripted replies still run in
// RunScripted.
void SessionSide::Answer(uint16_t type, const std::string& payload, Out& out) {
    const std::vector<uint16_t>& silenced = config_.scenario.silenced;
    if (std::find(silenced.begin(), silenced.end(), type) != silenced.end())
        return;
    const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
    ByteReader in(p, payload.size());
    switch (type) {
    // The version request carries the count of texts, then each text after a zero byte.
    case MsgSessionStart: {
        Writer w;
        w.U32(static_cast<uint32_t>(config_.scenario.versionTexts.size()));
        for (const std::string& text : config_.scenario.versionTexts)
            w.U8(0).Text(text);
        Send(out, MsgVersionRequest, w.Bytes());
        break;
    }
    case MsgVersionReply: {
        uint32_t value1 = 0, zero = 0, version = 0;
        // The reads stop at the first short field, leaving the rest 0; the login reply is sent
        // either way, carrying loginReplyWord and then 0.
        in.Int32(value1) && in.Int32(zero) && in.Int32(version);
        Log("version value " + std::to_string(version));
        Send(out, MsgLoginReply, Writer().U32(config_.scenario.loginReplyWord).U32(0).Bytes());
        break;
    }
    case MsgLogin:
        HandleLogin(payload, out);
        break;
    // Each listed file has a zeroed 16-byte id, its size, 0 and its index, which
    // HandleEntryRequest later receives as the entry.
    case MsgAfterLogin: {
        // Files are pushed only to a session that logged in.
        size_t count = loggedIn_ ? config_.pushed.size() : 0;
        Writer w;
        w.U32(sessionId_).U16(static_cast<uint32_t>(count));
        for (size_t i = 0; i < count; ++i) {
            uint8_t id[16] = {};
            w.Raw(id, 16)
                .U32(static_cast<uint32_t>(config_.pushed[i].data.size()))
                .U32(0)
                .U16(static_cast<uint32_t>(i));
            w.Text(config_.pushed[i].name);
        }
        Send(out, MsgServerList, w.Bytes());
        break;
    }
    case MsgEntryRequest:
        HandleEntryRequest(payload, out);
        break;
    case MsgTicketRequest:
        HandleTicketRequest(payload, out);
        break;
    default:
        break;
    }
}

void SessionSide::HandleLogin(const std::string& payload, Out& out) {
    const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
    ByteReader in(p, payload.size());
    LoginRecord r{};
    uint8_t digest[16] = {};
    // The chain stops at the first field that does not fit; a login that does not read gets no
    // reply at all.
    bool read = in.Int8(r.zero) && in.Int8(r.byteValue) && in.Int32(r.value1) &&
                in.Text(r.account, sizeof(r.account)) && in.Text(r.password, sizeof(r.password)) &&
                in.Text(r.identity, sizeof(r.identity)) && in.Int32(r.versionCode) && in.Int32(r.value316) &&
                in.Int8(r.byte320) && in.Int32(r.value3) && in.Int32(r.screenWidth) &&
                in.Int32(r.screenWidthAgain) && in.Int32(r.loginValue) && in.Int32(r.processorValue) &&
                in.Text(r.loginText, sizeof(r.loginText)) && in.Raw(digest, 16) &&
                in.Text(r.text344, sizeof(r.text344));
    if (!read) {
        Log("login message does not read; ignored");
        return;
    }
    std::string stream = LoginDigestStream(r, LoginDigestText());
    uint8_t expected[16];
    // The digest is good only when Digest succeeds and its result equals the 16 bytes the client
    // sent.
    bool digestOk =
        MessageCipher::Digest(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), expected) &&
        std::memcmp(expected, digest, 16) == 0;
    auto known = config_.accounts.find(r.account);
    // An unknown account counts as a wrong password.
    bool passwordOk = known != config_.accounts.end() && SameSecret(known->second, r.password);
    // The password is cleared once compared, so it is no longer in the record when the log line
    // below is built.
    std::memset(r.password, 0, sizeof(r.password));

    // A refused password or digest always gets the configured refusal; a right one gets the
    // account's own reply from the scenario, status 0 unless it says otherwise.
    account_ = r.account;
    AccountReply reply;
    auto scripted = config_.scenario.accountReplies.find(account_);
    if (scripted != config_.scenario.accountReplies.end())
        reply = scripted->second;
    if (!(digestOk && passwordOk))
        reply = AccountReply{config_.badPasswordStatus, RefusedText, {}};
    // Kept for the confirmation check; 50 bytes fit the 51-byte name buffer of
    // CheckLoginConfirmation with its terminator.
    replyName_ = Cut(reply.name.empty() ? account_ : reply.name, 50);
    Log(std::string("login account=") + Printable(r.account) + " identity=" + Printable(r.identity) +
        " digest=" + (digestOk ? "ok" : "bad") + " password=" + (passwordOk ? "ok" : "bad") +
        " screen=" + std::to_string(r.screenWidth) + "/" + std::to_string(r.screenWidthAgain) +
        " processor=" + std::to_string(r.processorValue) + " status=" + std::to_string(reply.status));

    // Every login, refused ones included, takes a new session id.
    sessionId_ = tickets_.NextSessionId();
    // A scripted nonzero status also counts as not logged in: no ticket, no pushed files, and
    // entry requests are ignored.
    loggedIn_ = reply.status == 0;
    if (loggedIn_) {
        RandomBytes(ticket_, sizeof(ticket_));
        tickets_.Issue(sessionId_, account_, ticket_);
    } else {
        // A failed login leaves a zero ticket; the confirmation check also requires loggedIn_, so
        // echoing zeros cannot pass.
        std::memset(ticket_, 0, sizeof(ticket_));
    }
    // Every field but the ticket carries a value a test can predict (docs/server.md): the numbers
    // their own offsets in the reply record, the texts names built from the account and session.
    std::string id = std::to_string(sessionId_);
    Writer w;
    w.U8(reply.status)
        .U32(sessionId_)
        .Text(replyName_)
        .Text(Cut("second-" + account_, 50))
        .Text("session-" + id)
        .Text("short-" + id);
    w.U8(186).U32(188).U32(192).Raw(ticket_, 16);
    // Writes five words: 224, 228, 232, 236 and 240.
    for (uint32_t offset = 224; offset <= 240; offset += 4)
        w.U32(offset);
    w.Text(Cut(reply.text, 100)).U32(196).U32(8).Text(Cut("host text for " + account_, 254));
    w.U32(200).U32(204);
    Send(out, MsgLoginResult, w.Bytes());
}

void SessionSide::CheckLoginConfirmation(const std::string& payload) {
    const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
    ByteReader in(p, payload.size());
    uint32_t tag = 0, zero1 = 0, zero2 = 0;
    char name[51] = {};
    uint8_t ticket[16] = {};
    char code[51] = {};
    if (!(in.Int32(tag) && in.Int32(zero1) && in.Int32(zero2) && in.Text(name, sizeof(name)) &&
          in.Raw(ticket, sizeof(ticket)) && in.Text(code, sizeof(code))) ||
        in.Remaining() != 0) {
        Log("login confirmation does not read; check=bad");
        return;
    }
    // What the window echoes from the login reply must be what this connection sent it, after a
    // login that succeeded; the ticket itself is never logged.
    bool zeros = zero1 == 0 && zero2 == 0;
    bool nameOk = loggedIn_ && replyName_ == name;
    bool ticketOk = loggedIn_ && std::memcmp(ticket, ticket_, sizeof(ticket)) == 0;
    // The code must be exactly two bytes long before its terminator.
    bool codeOk = std::strlen(code) == 2;
    bool ok = zeros && nameOk && ticketOk && codeOk;
    Log("login confirmation tag=" + std::to_string(tag) + " account=" + Printable(name) +
        " code=" + Printable(code) + " zeros=" + (zeros ? "ok" : "bad") + " name=" + (nameOk ? "ok" : "bad") +
        " ticket=" + (ticketOk ? "ok" : "bad") + " check=" + (ok ? "ok" : "bad"));
}

void SessionSide::CheckNoticeAnswer(const std::string& payload) {
    const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
    ByteReader in(p, payload.size());
    uint32_t a = 0, b = 0;
    char answer[25] = {}; // the window sends at most 24 bytes
    if (!(in.Int32(a) && in.Int32(b) && in.Text(answer, sizeof(answer))) || in.Remaining() != 0) {
        Log("notice answer does not read; check=bad");
        return;
    }
    // The pair must match a notice sent earlier on this connection; a notice from another
    // connection does not count.
    bool known = std::find(notices_.begin(), notices_.end(), std::make_pair(a, b)) != notices_.end();
    Log("notice answer a=" + std::to_string(a) + " b=" + std::to_string(b) + " text='" + Printable(answer) +
        "' check=" + (known ? "ok" : "bad"));
}

void SessionSide::CheckQueueLeave(const std::string& payload) {
    const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
    ByteReader in(p, payload.size());
    uint32_t value = 0;
    char text[21] = {};
    if (!(in.Int32(value) && in.Text(text, sizeof(text))) || in.Remaining() != 0) {
        Log("named request does not read; check=bad");
        return;
    }
    // The value must be one sent in an earlier queue update or queue state on this connection.
    bool known = std::find(queueValues_.begin(), queueValues_.end(), value) != queueValues_.end();
    Log("named " + std::to_string(value) + " '" + Printable(text) + "' queue=" + (known ? "ok" : "bad"));
}

void SessionSide::HandleTicketRequest(const std::string& payload, Out& out) {
    const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
    ByteReader in(p, payload.size());
    uint32_t value1 = 0, sessionId = 0, value = 0;
    char account[51] = {};
    uint8_t ticket[16] = {};
    if (!(in.Int32(value1) && in.Int32(sessionId) && in.Text(account, sizeof(account)) &&
          in.Raw(ticket, 16) && in.Int32(value))) {
        Log("ticket request does not read; ignored");
        return;
    }
    // The book is shared, so a ticket issued on another connection is accepted; session id 0
    // matches any session of the account.
    bool ok = tickets_.Check(sessionId, account, ticket);
    Log(std::string("ticket account=") + Printable(account) + " session=" + std::to_string(sessionId) +
        " ticket=" + (ok ? "ok" : "bad"));
    const Scenario& scenario = config_.scenario;
    Send(out, MsgAccountReply,
         Writer()
             .U8(ok ? scenario.ticketStatus : 1)
             .U32(value)
             .Text(ok ? Cut(scenario.ticketText, 32) : "ticket refused")
             .Bytes());
}

void SessionSide::HandleEntryRequest(const std::string& payload, Out& out) {
    const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
    ByteReader in(p, payload.size());
    uint32_t listValue = 0, value1 = 0, zero = 0;
    uint16_t entry = 0;
    // Refused when the request does not read, the session did not log in, or the index is past the
    // pushed files.
    if (!(in.Int32(listValue) && in.Int32(value1) && in.Int32(zero) && in.Int16(entry)) || !loggedIn_ ||
        entry >= config_.pushed.size()) {
        Log("entry request for an unknown entry; ignored");
        return;
    }
    const PushedFile& file = config_.pushed[entry];
    // Rounds up: 6000 bytes give 2 parts, 6001 give 3. An empty file still gets one empty part.
    uint32_t parts = static_cast<uint32_t>((file.data.size() + MaxChunk - 1) / MaxChunk);
    if (parts == 0)
        parts = 1;
    for (uint32_t i = 0; i < parts; ++i) {
        // substr clamps the last part to what is left.
        std::string chunk = file.data.substr(i * MaxChunk, MaxChunk);
        Send(out, MsgFilePart,
             Writer()
                 .U8(0)
                 .Text(file.name)
                 .U32(parts)
                 .U32(i)
                 .U32(static_cast<uint32_t>(chunk.size()))
                 .Raw(chunk.data(), chunk.size())
                 .Bytes());
    }
}

// Lines run in scenario order, each one matching the trigger in turn; `close` does not stop later
// lines, and the connection closes only after everything is sent.
bool SessionSide::RunScripted(uint16_t trigger, const std::string& payload, Out& out) {
    bool keepOpen = true;
    for (const ScriptedReply& r : config_.scenario.replies) {
        if (r.trigger != trigger)
            continue;
        const std::vector<std::string>& a = r.arguments;
        // Puts the server's own answer at this point; OnMessage skipped it because such a line
        // exists.
        if (r.action == "answer")
            Answer(trigger, payload, out);
        else if (r.action == "wait")
            out.push_back({SessionOutput::Pause, 0, {}, Number(a[0])});
        else if (r.action == "notice") {
            // Recorded so that a later notice answer echoing these two numbers checks out.
            notices_.emplace_back(Number(a[0]), Number(a[1]));
            Send(out, MsgServerNotice,
                 Writer()
                     .U32(Number(a[0]))
                     .U32(Number(a[1]))
                     .U8(Number(a[2]))
                     .U8(Number(a[3]))
                     .Text(r.text)
                     .Bytes());
        } else if (r.action == "extra")
            Send(out, MsgAccountExtra,
                 Writer()
                     .U8(Number(a[0]))
                     .U32(static_cast<uint32_t>(r.text.size()))
                     .Raw(r.text.data(), r.text.size())
                     .Bytes());
        else if (r.action == "queue-update") {
            // Recorded so that a later named request with this value counts as known.
            queueValues_.push_back(Number(a[0]));
            Send(out, MsgQueueUpdate, Writer().U32(Number(a[0])).Text(r.text).Bytes());
        } else if (r.action == "queue-state") {
            queueValues_.push_back(Number(a[0]));
            Send(out, MsgQueueState, Writer().U32(Number(a[0])).U8(Number(a[1])).Text(r.text).Bytes());
        } else if (r.action == "state")
            Send(out, MsgStateReply, Writer().U8(Number(a[0])).U8(Number(a[1])).U32(Number(a[2])).Bytes());
        else if (r.action == "word")
            Send(out, MsgServerWord, Writer().U16(Number(a[0])).Bytes());
        else if (r.action == "short")
            Send(out, MsgShortRecord, Writer().U8(Number(a[0])).U16(Number(a[1])).U16(Number(a[2])).Bytes());
        else if (r.action == "ticket-reply") {
            uint8_t ticket[16] = {};
            // The reply always carries a zero ticket between the two scripted numbers.
            Send(out, MsgTicketReply, Writer().U8(Number(a[0])).Raw(ticket, 16).U32(Number(a[1])).Bytes());
        } else if (r.action == "tables") {
            // kind, three values, then each count followed by its values (pairs for the last two).
            Writer w;
            size_t i = 0;
            // Once the arguments run out, next gives 0, and the loops below stop.
            auto next = [&] { return i < a.size() ? Number(a[i++]) : 0; };
            w.U8(next()).U32(next()).U32(next()).U32(next());
            for (int table = 0; table < 3 && i < a.size(); ++table) {
                uint32_t count = next();
                // Counts go out as one byte. For arguments "2 1 2 3 2 7 8 1 4 5": kind 2, values
                // 1, 2, 3, count 2 with 7 and 8, then count 1 with the pair 4 and 5; the third
                // table is left out because no arguments remain.
                w.U8(count);
                for (uint32_t k = 0; k < count * (table == 0 ? 1 : 2) && i < a.size(); ++k)
                    w.U32(next());
            }
            Send(out, MsgAccountTables, w.Bytes());
        } else if (r.action == "raw")
            Send(out, static_cast<uint16_t>(Number(a[0])), FromHex(r.text));
        else if (r.action == "bytes") {
            // Goes out as raw bytes, not as a message.
            out.push_back({SessionOutput::Bytes, 0, FromHex(r.text)});
        } else if (r.action == "close")
            keepOpen = false;
    }
    return keepOpen;
}

} // namespace postern::server
