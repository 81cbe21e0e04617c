#pragma once
// The session's byte channel: one transport, the body cipher, a send queue for frames the transport
// could not take, the receive area that cuts the byte stream into frames, and a pool of receive
// buffers. It reports through three signals: connected (error), disconnected (reason) and message
// (type, deciphered payload, length), all on the transport's thread.
#include "net/Transport.h"
#include "net/TransportSecurity.h"
#include "session/SessionSignal.h"
#include "support/MessageCipher.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace postern {

// Creates a transport: (interface version, reserved) → transport or nullptr.
using TransportFactory = std::function<Transport*(uint32_t, uint32_t)>;

// The largest payload a received frame may announce; a header over it is a protocol error.
constexpr size_t MaxSessionPayload = 4096;
// Reasons given to the disconnected signal when the channel closes itself: a framing error, and a
// body cipher that cannot run (libcrypto offers no AES).
constexpr int ProtocolErrorReason = -1000;
constexpr int CipherFailureReason = -1001;

// What became of a frame handed to Send.
enum class SendOutcome {
    Sent,              // sent, or queued until the transport takes it
    Refused,           // longer than 4096 bytes, or no transport
    CipherUnavailable, // the payload could not be enciphered: nothing was sent, the frame is zeroed
};

// One received message.
struct ReceiveBuffer {
    uint16_t length;
    uint16_t type;
    uint8_t payload[MaxSessionPayload];
    uint16_t lengthAgain;
};
static_assert(sizeof(ReceiveBuffer) == 4102);

// One frame waiting to be sent.
struct QueuedFrame {
    uint16_t length;
    uint16_t spare;
    uint8_t frame[4096];
};
static_assert(sizeof(QueuedFrame) == 4100);

class SessionChannel final : public TransportListener {
public:
    explicit SessionChannel(TransportFactory factory);
    ~SessionChannel();
    SessionChannel(const SessionChannel&) = delete;
    SessionChannel& operator=(const SessionChannel&) = delete;

    // Creates the transport and asks it to connect. False when a transport already exists, none can
    // be created, the port is 99 or less, or the transport refuses the request.
    // A server marked for TLS gets a TLS transport or none.
    bool Open(const char* host, uint32_t port, const TransportSecurity& security = {});
    // Whether the connection runs over TLS with a verified server (what a warning about the
    // protocol's own published key can rest on).
    bool IsVerifiedSecure() const { return postern::IsVerifiedSecure(CurrentTransport()); }
    // Why a TLS connection was refused or broke; empty otherwise.
    std::string FailureReason() const { return TransportFailureReason(CurrentTransport()); }
    // Closes and drops the transport; after it returns no callback of it runs.
    void Close();
    // Enciphers the payload of a built frame (the bytes after the 4-byte header) in place and sends
    // it, or queues it when the transport cannot take it now.
    SendOutcome Send(uint8_t* frame, size_t length);

    // Switches the body key (16, 24 or 32 bytes; anything else keeps the current key).
    bool SetStreamKey(const uint8_t* key, uint16_t length);
    void ResetStreamKey();

    size_t QueuedFrames() const;

    SessionSignal<int> connected;
    SessionSignal<int> disconnected;
    SessionSignal<uint16_t, const uint8_t*, size_t> message;

    // TransportListener
    void OnConnected(Transport* transport, int error) override;
    void OnDisconnected(Transport* transport, int reason) override;
    void OnReadable(Transport* transport, int error) override;
    void OnWritable(Transport* transport, int value) override;

private:
    void FlushLocked();
    std::unique_ptr<ReceiveBuffer> AcquireBuffer();
    void ReleaseBuffer(std::unique_ptr<ReceiveBuffer> buffer);
    Transport* CurrentTransport() const;
    // Counts the callbacks running on the transport's thread, so that the channel is not destroyed
    // under one: a callback that closed the transport itself returns from Close at once, and the
    // transport then no longer makes a later Close wait for it.
    class CallbackScope;
    void WaitForCallbacks();

    std::mutex callbackLock_;
    std::condition_variable callbacksDone_;
    int runningCallbacks_ = 0;

    TransportFactory factory_;

    mutable std::mutex transportLock_;
    Transport* transport_ = nullptr;

    std::mutex cipherLock_;
    MessageCipher cipher_;

    mutable std::mutex sendLock_;
    std::deque<std::unique_ptr<QueuedFrame>> sendQueue_;
    std::vector<std::unique_ptr<QueuedFrame>> sendPool_;

    // Touched only on the transport's thread.
    std::vector<uint8_t> receiveArea_;

    std::mutex poolLock_;
    std::vector<std::unique_ptr<ReceiveBuffer>> receivePool_;
};

} // namespace postern
