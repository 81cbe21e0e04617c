#pragma once
// One client of the reference server, served on its own thread with blocking reads: frames in,
// answers out, and the misbehaviour the options ask for. On a TLS listener the same frames travel
// inside TLS (the protocol's own enciphering included).
#include "ServerOptions.h"
#include "SessionSide.h"
#include "net/MessageFrame.h"
#include "support/MessageCipher.h"

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace postern::server {

// Writes one line to standard error, whole, whatever thread calls.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Drops every log line from now on (--quiet).
void SetLogQuiet(bool quiet);

// What every connection's session side shares: accounts, pushed files, scenario and the tickets
// handed out. Loaded once from the options before the first client is served.
bool LoadSessionSide(const ServerOptions& options, std::string& error);
const SessionSideConfig& SessionConfig();
TicketBook& SessionTickets();

// The context every TLS listener shares; nullptr with the reason when the certificate or key
// cannot be used.
SSL_CTX* MakeServerTlsContext(const ServerOptions& options, std::string& error);

class ServerConnection {
public:
    // A muted connection reads whatever comes and never writes a byte. With a TLS context the
    // connection starts with the TLS handshake.
    ServerConnection(int fd, const ServerOptions& options, std::string label,
                     const std::atomic<bool>& stopping, bool muted = false, SSL_CTX* tls = nullptr);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // Serves until the peer goes, a frame is malformed, an option says to close, or the server stops.
    void Run();

private:
    enum class ReadResult { Frame, End, Malformed };
    ReadResult ReadFrame(uint16_t& type, std::vector<uint8_t>& payload);
    bool ReadExactly(uint8_t* buffer, size_t length);
    // recv and send, through TLS on a TLS connection (errno as they would leave it).
    ssize_t ReceiveSome(void* buffer, size_t length);
    ssize_t SendSome(const void* data, size_t length);
    bool AcceptTls();
    bool SendFrame(uint16_t type, const std::vector<uint8_t>& payload);
    bool SendRaw(const uint8_t* data, size_t length);
    // Handles one received frame; false closes the connection.
    bool HandleFrame(uint16_t type, PayloadReader& payload, const std::vector<uint8_t>& bytes);
    // Every message after the handshake goes to the session side.
    bool AnswerSession(uint16_t type, const std::vector<uint8_t>& payload);
    bool AnswerHello(PayloadReader& payload);
    bool AnswerRequest();
    // Answers to the hello that the misbehaviour options replace; false closes.
    bool Misbehave();
    // Waits so long, or until the server stops.
    void Pause(unsigned milliseconds);
    void RunMuted();

    int fd_;
    SSL* ssl_ = nullptr;
    const ServerOptions& options_;
    std::string label_;
    const std::atomic<bool>& stopping_;
    MessageCipher cipher_;
    bool muted_;
    long framesReceived_ = 0;
    SessionSide session_;
};

} // namespace postern::server
