/*
 * Serves one client per ServerConnection on a blocking socket, optionally inside TLS, and holds
 * the state that every connection in the process shares: the log switch and lock, the session-side
 * configuration and the ticket book. LoadSessionSide has to fill that configuration before any
 * connection is constructed, because each connection's session is built from it. Run sets the
 * receive time-out, does the TLS handshake, then loops ReadFrame and HandleFrame. Hello and
 * request frames are answered here and every other type goes to the session side, with answers
 * leaving through SendFrame or SendRaw and then SendSome. ReceiveSome and SendSome hide TLS by
 * turning OpenSSL results into recv/send-style return values and errno.
 */
#include "ServerConnection.h"

#include <openssl/err.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace postern::server {

namespace {

// Held only around the write in LogLine, so lines from different connection threads never
// interleave.
std::mutex logLock;
// Set by SetLogQuiet and read by every LogLine call without taking the lock.
std::atomic<bool> logQuiet{false};
// Filled once by LoadSessionSide; it and sessionTickets are handed to each connection's session
// when the connection is constructed.
SessionSideConfig sessionConfig;
TicketBook sessionTickets;

// The frame type that the unknown-type misbehaviour sends.
constexpr uint16_t UnknownType = 7;
// Length written into the header of the oversize frame, while only 100 payload bytes actually
// follow it.
constexpr size_t OversizeAnnounced = 20000;
// Gap after each single byte when dribbling, so a 36-byte frame takes at least 36 ms to leave.
constexpr auto DribblePause = std::chrono::milliseconds(1);

// Loops because getrandom may return fewer bytes than asked; it stops early on an error or a zero
// return.
std::vector<uint8_t> RandomBytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    size_t filled = 0;
    while (filled < count) {
        ssize_t n = getrandom(bytes.data() + filled, count - filled, 0);
        if (n <= 0)
            break;
        filled += static_cast<size_t>(n);
    }
    return bytes;
}

} // namespace

void SetLogQuiet(bool quiet) {
    logQuiet = quiet;
}

// Stops at the first failure with the reason in error; anything set before that point stays in
// sessionConfig. Accounts and scenario are loaded only when their paths are given.
bool LoadSessionSide(const ServerOptions& options, std::string& error) {
    sessionConfig.badPasswordStatus = options.badPasswordStatus;
    sessionConfig.log = [](const std::string& line) { LogLine("%s", line.c_str()); };
    if (!options.accountsPath.empty() && !LoadAccounts(options.accountsPath, sessionConfig.accounts, error))
        return false;
    if (!options.scenarioPath.empty() && !LoadScenario(options.scenarioPath, sessionConfig.scenario, error))
        return false;
    for (const std::string& path : options.pushPaths) {
        PushedFile file;
        // The pushed name is what follows the last slash: "/tmp/a.bin" becomes "a.bin", while
        // "a.bin" stays as it is.
        size_t slash = path.find_last_of('/');
        file.name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "cannot read " + path;
            return false;
        }
        std::ostringstream bytes;
        // Copies the whole stream; binary mode keeps the bytes exactly as they are on disk.
        bytes << in.rdbuf();
        file.data = bytes.str();
        sessionConfig.pushed.push_back(std::move(file));
    }
    return true;
}

const SessionSideConfig& SessionConfig() {
    return sessionConfig;
}

TicketBook& SessionTickets() {
    return sessionTickets;
}

// Formats outside the lock into a 1024-byte buffer, so vsnprintf cuts off longer lines; only the
// write and flush are serialised.
void LogLine(const char* format, ...) {
    if (logQuiet.load())
        return;
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> guard(logLock);
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

SSL_CTX* MakeServerTlsContext(const ServerOptions& options, std::string& error) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) {
        error = "cannot make a TLS context";
        return nullptr;
    }
    // 11 maps to TLS 1.1, 12 to TLS 1.2, and any other value, including the default 13, to TLS
    // 1.3.
    int newest = options.tlsMaxVersion == 11   ? TLS1_1_VERSION
                 : options.tlsMaxVersion == 12 ? TLS1_2_VERSION
                                               : TLS1_3_VERSION;
    SSL_CTX_set_max_proto_version(context, newest);
    if (newest < TLS1_2_VERSION) {
        // Versions this old only run at the lowest security level; a test asks for them on purpose.
        SSL_CTX_set_security_level(context, 0);
        SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
        SSL_CTX_set_cipher_list(context, "DEFAULT:@SECLEVEL=0");
    } else {
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    }
    // Every client makes a full handshake: no session is kept for it.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    // Tickets are switched off in two ways: the ticket count covers TLS 1.3 and SSL_OP_NO_TICKET
    // covers the older versions.
    SSL_CTX_set_num_tickets(context, 0);
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    // Loads the chain, then the key, then checks that they match. Only the first queued OpenSSL
    // error is reported, and the context is freed so the caller gets either a usable context or
    // nullptr.
    if (SSL_CTX_use_certificate_chain_file(context, options.tlsCertificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, options.tlsKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
        char reason[256] = {};
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        error = "cannot use " + options.tlsCertificate + " with " + options.tlsKey + ": " + reason;
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

ServerConnection::ServerConnection(int fd, const ServerOptions& options, std::string label,
                                   const std::atomic<bool>& stopping, bool muted, SSL_CTX* tls)
    : fd_(fd), options_(options), label_(std::move(label)), stopping_(stopping), muted_(muted),
      session_(sessionConfig, sessionTickets, label_) {
    // The SSL object is created only here and bound to the raw socket; the destructor frees it but
    // never closes fd_.
    if (tls) {
        ssl_ = SSL_new(tls);
        if (ssl_)
            SSL_set_fd(ssl_, fd_);
    }
}

ServerConnection::~ServerConnection() {
    if (ssl_)
        SSL_free(ssl_);
}

bool ServerConnection::AcceptTls() {
    // Clearing the queue first makes ERR_get_error report this handshake only. If the queue is
    // empty, as when the peer simply hangs up, the reason stays "connection closed".
    ERR_clear_error();
    if (SSL_accept(ssl_) == 1) {
        LogLine("%s TLS %s established", label_.c_str(), SSL_get_version(ssl_));
        return true;
    }
    char reason[256] = "connection closed";
    if (unsigned long code = ERR_get_error())
        ERR_error_string_n(code, reason, sizeof reason);
    LogLine("%s TLS handshake failed: %s", label_.c_str(), reason);
    return false;
}

ssize_t ServerConnection::ReceiveSome(void* buffer, size_t length) {
    if (!ssl_)
        return ::recv(fd_, buffer, length, 0);
    ERR_clear_error();
    // SSL_read takes an int length, so the request is clamped to INT32_MAX.
    int n = SSL_read(ssl_, buffer, static_cast<int>(std::min<size_t>(length, INT32_MAX)));
    if (n > 0)
        return n;
    // Maps TLS outcomes onto recv conventions. A clean close_notify gives 0, and
    // WANT_READ/WANT_WRITE become EAGAIN so callers treat them like the socket time-out. A syscall
    // error with errno 0 (end of stream without close_notify) gives 0, and anything else becomes
    // EPROTO.
    switch (SSL_get_error(ssl_, n)) {
    case SSL_ERROR_ZERO_RETURN:
        return 0;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        errno = EAGAIN; // the receive time-out of the socket
        return -1;
    case SSL_ERROR_SYSCALL:
        if (errno == 0)
            return 0;
        return -1;
    default:
        errno = EPROTO;
        return -1;
    }
}

ssize_t ServerConnection::SendSome(const void* data, size_t length) {
    if (!ssl_)
        return ::send(fd_, data, length, MSG_NOSIGNAL);
    ERR_clear_error();
    int n = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(length, INT32_MAX)));
    // Every TLS write failure becomes -1 without errno being set here.
    return n > 0 ? n : -1;
}

void ServerConnection::Run() {
    LogLine("%s connected", label_.c_str());
    // A client that stays silent would otherwise hold its worker for good.
    timeval idle{};
    // Set before the handshake, so SSL_accept's reads are bounded by the same idle time-out as the
    // frame reads.
    idle.tv_sec = static_cast<time_t>(options_.idleTimeoutSeconds);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    if (ssl_ && !AcceptTls())
        return;
    if (muted_)
        return RunMuted();
    // closeAfter 0 closes before any frame is read, and -1 never closes on a count.
    if (options_.closeAfter == 0) {
        LogLine("%s closing after 0 frames", label_.c_str());
        return;
    }
    std::vector<uint8_t> payload;
    for (;;) {
        uint16_t type = 0;
        ReadResult result = ReadFrame(type, payload);
        if (result == ReadResult::End) {
            LogLine("%s disconnected", label_.c_str());
            return;
        }
        if (result == ReadResult::Malformed)
            return;
        ++framesReceived_;
        LogLine("%s recv type %u length %zu", label_.c_str(), type, payload.size());
        // The frame that reaches the count is logged but not answered: with closeAfter 3, frames 1
        // and 2 get answers and the third closes the connection.
        if (options_.closeAfter > 0 && framesReceived_ >= options_.closeAfter) {
            LogLine("%s closing after %ld frames", label_.c_str(), framesReceived_);
            return;
        }
        // The handler gets a reader over the payload for field parsing and the raw bytes for the
        // session side.
        PayloadReader reader(payload.data(), payload.size());
        if (!HandleFrame(type, reader, payload))
            return;
    }
}

// Never sends anything, so it ends only on the idle time-out, on the peer closing or on a read
// error.
void ServerConnection::RunMuted() {
    LogLine("%s muted: reading, never answering", label_.c_str());
    uint8_t buffer[4096];
    for (;;) {
        ssize_t n = ReceiveSome(buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN here is either the SO_RCVTIMEO expiry or ReceiveSome's mapping of TLS
        // WANT_READ/WANT_WRITE.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            LogLine("%s idle for %u s; closing", label_.c_str(), options_.idleTimeoutSeconds);
            return;
        }
        if (n <= 0) {
            LogLine("%s disconnected", label_.c_str());
            return;
        }
        LogLine("%s recv %zd bytes, not answered", label_.c_str(), n);
    }
}

// Loops because one receive may return fewer bytes than asked, and retries on EINTR. A time-out,
// end of stream and an error all return false; only the time-out is logged here.
bool ServerConnection::ReadExactly(uint8_t* buffer, size_t length) {
    size_t got = 0;
    while (got < length) {
        ssize_t n = ReceiveSome(buffer + got, length - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            LogLine("%s idle for %u s; closing", label_.c_str(), options_.idleTimeoutSeconds);
            return false;
        }
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

ServerConnection::ReadResult ServerConnection::ReadFrame(uint16_t& type, std::vector<uint8_t>& payload) {
    uint8_t header[FrameHeaderSize];
    // A time-out or end of stream before a whole header counts as End, which Run logs as a
    // disconnect.
    if (!ReadExactly(header, sizeof header))
        return ReadResult::End;
    FrameHeader frame = ReadFrameHeader(header);
    type = frame.type;
    // The announced length is checked before resize, so a huge length never causes an allocation.
    if (frame.length > MaxProbePayload) {
        LogLine("%s frame of type %u announces %u bytes; closing", label_.c_str(), frame.type, frame.length);
        return ReadResult::Malformed;
    }
    payload.resize(frame.length);
    if (!ReadExactly(payload.data(), payload.size())) {
        LogLine("%s stream ended inside a frame of type %u", label_.c_str(), frame.type);
        return ReadResult::End;
    }
    // Deciphers in place with cipher_, whose stream key AnswerRequest may have changed for all
    // later frames.
    if (!cipher_.DecryptStream(payload.data(), payload.data(), payload.size(), GetCipherSettings().fixedIv)) {
        LogLine("%s cannot decipher (no AES in libcrypto); closing", label_.c_str());
        return ReadResult::Malformed;
    }
    return ReadResult::Frame;
}

bool ServerConnection::SendRaw(const uint8_t* data, size_t length) {
    // Dribbling applies to everything sent, both whole frames and raw session output: one byte per
    // send, then a 1 ms pause.
    if (options_.misbehave == Misbehaviour::Dribble) {
        for (size_t i = 0; i < length; ++i) {
            if (SendSome(data + i, 1) != 1)
                return false;
            std::this_thread::sleep_for(DribblePause);
        }
        return true;
    }
    // One send per frame: header and payload leave together.
    size_t sent = 0;
    // Loops on partial sends; a zero or negative result gives up on the connection.
    while (sent < length) {
        ssize_t n = SendSome(data + sent, length - sent);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool ServerConnection::SendFrame(uint16_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> frame(FrameHeaderSize + payload.size());
    FrameWriter writer(frame.data(), frame.size(), type);
    writer.PutBytes(payload.data(), payload.size());
    // Finish returns the frame's full size, or 0 on failure, in which case nothing is sent.
    size_t size = writer.Finish(cipher_, GetCipherSettings().fixedIv);
    if (size == 0)
        return false;
    LogLine("%s send type %u length %zu", label_.c_str(), type, payload.size());
    return SendRaw(frame.data(), size);
}

void ServerConnection::Pause(unsigned milliseconds) {
    // Polls stopping_ every 2 ms, so even a 600000 ms delay ends within about 2 ms of shutdown; a
    // pause of 0 returns at once.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!stopping_.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

bool ServerConnection::HandleFrame(uint16_t type, PayloadReader& payload, const std::vector<uint8_t>& bytes) {
    switch (type) {
    case HelloMessage:
        return AnswerHello(payload);
    case RequestMessage:
        return AnswerRequest();
    default:
        return AnswerSession(type, bytes);
    }
}

// Runs the session's outputs in the order given. A Pause waits, a Message is framed and
// enciphered, and any other kind is sent as raw bytes without a frame. A failed send or a stop
// during a pause closes the connection before the remaining outputs are sent.
bool ServerConnection::AnswerSession(uint16_t type, const std::vector<uint8_t>& payload) {
    std::vector<SessionOutput> out;
    bool keepOpen = session_.OnMessage(
        type, std::string(reinterpret_cast<const char*>(payload.data()), payload.size()), out);
    for (const SessionOutput& o : out) {
        if (o.kind == SessionOutput::Pause) {
            LogLine("%s waiting %u ms as the scenario says", label_.c_str(), o.milliseconds);
            Pause(o.milliseconds);
            if (stopping_.load())
                return false;
            continue;
        }
        bool sent = o.kind == SessionOutput::Message
                        ? SendFrame(o.type, std::vector<uint8_t>(o.bytes.begin(), o.bytes.end()))
                        : SendRaw(reinterpret_cast<const uint8_t*>(o.bytes.data()), o.bytes.size());
        if (!sent)
            return false;
    }
    if (!keepOpen)
        LogLine("%s closing as the scenario says", label_.c_str());
    return keepOpen;
}

bool ServerConnection::AnswerHello(PayloadReader& payload) {
    // Only the first four bytes are checked and must hold 1; any bytes after them are ignored.
    uint32_t value = payload.GetU32();
    if (payload.Underflow() || value != 1) {
        LogLine("%s malformed hello; closing", label_.c_str());
        return false;
    }
    // The delay comes before the answer and before any misbehaviour. Dribble is excluded here
    // because it acts inside SendRaw.
    Pause(options_.delayMs);
    if (options_.misbehave != Misbehaviour::None && options_.misbehave != Misbehaviour::Dribble)
        return Misbehave();
    std::vector<uint8_t> reply(4);
    // The reply is four bytes holding helloResult in little-endian order.
    WriteLe32(reply.data(), options_.helloResult);
    return SendFrame(HelloMessage, reply);
}

bool ServerConnection::AnswerRequest() {
    Pause(options_.delayMs);
    if (options_.extras) {
        std::vector<uint8_t> word(2), record(5);
        // The word frame carries bytes 02 01. The record carries 01, then 2 and 3 as little-endian
        // 16-bit values: 01 02 00 03 00.
        WriteLe16(word.data(), 0x0102);
        record[0] = 1;
        WriteLe16(record.data() + 1, 2);
        WriteLe16(record.data() + 3, 3);
        if (!SendFrame(ServerWordMessage, word) || !SendFrame(ShortRecordMessage, record))
            return false;
    }
    std::vector<uint8_t> key = RandomBytes(options_.keyLength);
    std::vector<uint8_t> message;
    // The key message is one count byte followed by that many random bytes; keyLength is limited
    // to 255, so the count fits.
    message.push_back(static_cast<uint8_t>(options_.keyLength));
    message.insert(message.end(), key.begin(), key.end());
    if (!SendFrame(KeyMessage, message))
        return false;
    // From here on both ends encipher with the key just sent (when it is a valid AES key).
    if (cipher_.SetStreamKey(key.data(), static_cast<uint16_t>(key.size())))
        LogLine("%s stream key switched (%zu bytes)", label_.c_str(), key.size());
    return true;
}

bool ServerConnection::Misbehave() {
    // A proper, enciphered hello reply is built first so that truncate and reset can send its
    // first 6 bytes. Returning true keeps reading frames, while false closes.
    std::vector<uint8_t> reply(4);
    WriteLe32(reply.data(), options_.helloResult);
    std::vector<uint8_t> proper(FrameHeaderSize + reply.size());
    FrameWriter writer(proper.data(), proper.size(), HelloMessage);
    writer.PutBytes(reply.data(), reply.size());
    writer.Finish(cipher_, GetCipherSettings().fixedIv);
    switch (options_.misbehave) {
    case Misbehaviour::Garbage: {
        std::vector<uint8_t> noise = RandomBytes(64);
        LogLine("%s send 64 garbage bytes, then close", label_.c_str());
        SendRaw(noise.data(), noise.size());
        return false;
    }
    case Misbehaviour::Oversize: {
        // The header fields are written directly, length at offset 0 and type at offset 2, with no
        // enciphering; the 0xAB filler stands in for the payload.
        std::vector<uint8_t> frame(FrameHeaderSize + 100, 0xAB);
        WriteLe16(frame.data(), static_cast<uint16_t>(OversizeAnnounced));
        WriteLe16(frame.data() + 2, HelloMessage);
        LogLine("%s send type %u announcing %zu bytes", label_.c_str(), HelloMessage, OversizeAnnounced);
        SendRaw(frame.data(), frame.size());
        return true;
    }
    case Misbehaviour::Truncate:
        LogLine("%s send 6 of %zu bytes of type %u, then close", label_.c_str(), proper.size(), HelloMessage);
        SendRaw(proper.data(), 6);
        return false;
    case Misbehaviour::Reset: {
        LogLine("%s send 6 of %zu bytes of type %u, then reset", label_.c_str(), proper.size(), HelloMessage);
        SendRaw(proper.data(), 6);
        // Linger on with a zero time-out makes closing the socket send a reset instead of a normal
        // end of stream.
        linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        return false;
    }
    case Misbehaviour::UnknownType: {
        // The payload is the bytes 0 to 39 in order.
        std::vector<uint8_t> payload(40);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<uint8_t>(i);
        return SendFrame(UnknownType, payload);
    }
    case Misbehaviour::None:
    case Misbehaviour::Dribble:
        break;
    }
    return true;
}

} // namespace postern::server
