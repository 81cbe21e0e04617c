#include "session/SessionChannel.h"

#include "support/Logger.h"

#include <cstring>

namespace postern {

namespace {
constexpr size_t ReceiveChunk = 1024;
constexpr size_t ReceiveAreaStep = 4096;
constexpr uint32_t LowestPort = 100;
} // namespace

class SessionChannel::CallbackScope {
public:
    explicit CallbackScope(SessionChannel& channel) : channel_(channel) {
        std::lock_guard<std::mutex> hold(channel_.callbackLock_);
        ++channel_.runningCallbacks_;
    }
    ~CallbackScope() {
        std::lock_guard<std::mutex> hold(channel_.callbackLock_);
        if (--channel_.runningCallbacks_ == 0)
            channel_.callbacksDone_.notify_all();
    }

private:
    SessionChannel& channel_;
};

void SessionChannel::WaitForCallbacks() {
    std::unique_lock<std::mutex> hold(callbackLock_);
    callbacksDone_.wait(hold, [this] { return runningCallbacks_ == 0; });
}

SessionChannel::SessionChannel(TransportFactory factory) : factory_(std::move(factory)) {
    cipher_.Reset();
    cipher_.ResetStreamKey();
    receiveArea_.reserve(ReceiveAreaStep);
}

SessionChannel::~SessionChannel() {
    Close();
    // Never destroyed from inside one of its own callbacks (the owner's rule), so this cannot wait
    // for itself.
    WaitForCallbacks();
}

bool SessionChannel::Open(const char* host, uint32_t port, const TransportSecurity& security) {
    {
        std::lock_guard<std::mutex> hold(sendLock_);
        if (transport_)
            return false;
    }
    // The port is checked before a transport exists, so a refused port leaves nothing to reclaim.
    if (port < LowestPort) {
        LogMessage(Trace, "session: port %u refused", port);
        return false;
    }
    Transport* transport = CreateSecuredTransport(factory_, security, "session");
    if (!transport) {
        LogMessage(Trace, "session: no transport for %s:%u", host ? host : "", port);
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(sendLock_);
        transport_ = transport;
    }
    transport->SetListener(this);
    if (transport->Connect(port, host ? host : "") != 0)
        return true;
    LogMessage(Trace, "session: transport refused to connect to %s:%u", host ? host : "", port);
    Close();
    return false;
}

void SessionChannel::Close() {
    Transport* transport = nullptr;
    {
        std::lock_guard<std::mutex> hold(sendLock_);
        transport = transport_;
        transport_ = nullptr;
        while (!sendQueue_.empty()) {
            sendPool_.push_back(std::move(sendQueue_.front()));
            sendQueue_.pop_front();
        }
    }
    // Not under a lock: Close waits for a running callback, which may itself need the send lock.
    if (transport)
        transport->Close();
}

Transport* SessionChannel::CurrentTransport() const {
    std::lock_guard<std::mutex> hold(sendLock_);
    return transport_;
}

bool SessionChannel::SetStreamKey(const uint8_t* key, uint16_t length) {
    std::lock_guard<std::mutex> hold(cipherLock_);
    return cipher_.SetStreamKey(key, length);
}

void SessionChannel::ResetStreamKey() {
    std::lock_guard<std::mutex> hold(cipherLock_);
    cipher_.ResetStreamKey();
}

size_t SessionChannel::QueuedFrames() const {
    std::lock_guard<std::mutex> hold(sendLock_);
    return sendQueue_.size();
}

SendOutcome SessionChannel::Send(uint8_t* frame, size_t length) {
    if (length < 4 || length > sizeof(QueuedFrame::frame))
        return SendOutcome::Refused;
    {
        std::lock_guard<std::mutex> hold(cipherLock_);
        if (!cipher_.EncryptStream(frame + 4, frame + 4, length - 4, GetCipherSettings().fixedIv, 0)) {
            LogMessage(Trace, "session: cannot encipher a message of type %u; nothing sent",
                       static_cast<unsigned>(frame[2] | (frame[3] << 8)));
            return SendOutcome::CipherUnavailable;
        }
    }
    std::lock_guard<std::mutex> hold(sendLock_);
    if (!transport_)
        return SendOutcome::Refused;
    FlushLocked();
    if (sendQueue_.empty() && transport_->Send(frame, length, 0) >= 0)
        return SendOutcome::Sent;
    std::unique_ptr<QueuedFrame> queued;
    if (!sendPool_.empty()) {
        queued = std::move(sendPool_.back());
        sendPool_.pop_back();
    } else {
        queued = std::make_unique<QueuedFrame>();
    }
    queued->length = static_cast<uint16_t>(length);
    std::memcpy(queued->frame, frame, length);
    sendQueue_.push_back(std::move(queued));
    return SendOutcome::Sent;
}

void SessionChannel::FlushLocked() {
    while (!sendQueue_.empty() && transport_) {
        QueuedFrame& front = *sendQueue_.front();
        if (transport_->Send(front.frame, front.length, 0) < 0)
            return;
        sendPool_.push_back(std::move(sendQueue_.front()));
        sendQueue_.pop_front();
    }
}

std::unique_ptr<ReceiveBuffer> SessionChannel::AcquireBuffer() {
    std::lock_guard<std::mutex> hold(poolLock_);
    if (receivePool_.empty())
        return std::make_unique<ReceiveBuffer>();
    std::unique_ptr<ReceiveBuffer> buffer = std::move(receivePool_.back());
    receivePool_.pop_back();
    return buffer;
}

void SessionChannel::ReleaseBuffer(std::unique_ptr<ReceiveBuffer> buffer) {
    std::lock_guard<std::mutex> hold(poolLock_);
    receivePool_.push_back(std::move(buffer));
}

void SessionChannel::OnConnected(Transport*, int error) {
    CallbackScope scope(*this);
    connected.Emit(error);
}

void SessionChannel::OnDisconnected(Transport* transport, int reason) {
    CallbackScope scope(*this);
    if (std::string why = TransportFailureReason(transport); !why.empty())
        LogMessage(Trace, "session: TLS connection broken: %s", why.c_str());
    disconnected.Emit(reason);
}

void SessionChannel::OnWritable(Transport*, int) {
    CallbackScope scope(*this);
    std::lock_guard<std::mutex> hold(sendLock_);
    FlushLocked();
}

void SessionChannel::OnReadable(Transport* transport, int error) {
    CallbackScope scope(*this);
    if (error != 0 || transport != CurrentTransport())
        return;
    uint8_t chunk[ReceiveChunk];
    int count = transport->Receive(chunk, sizeof(chunk), 0);
    if (count > 0) {
        if (receiveArea_.capacity() < receiveArea_.size() + static_cast<size_t>(count))
            receiveArea_.reserve(receiveArea_.capacity() + ReceiveAreaStep);
        receiveArea_.insert(receiveArea_.end(), chunk, chunk + count);
    }

    // Each frame is deciphered just before it is handed on: a handler may switch the key (the key
    // reply), and the frames behind it in the same read were enciphered with the new key. Frames before
    // a broken one are complete and were sent first: they are delivered before the connection is given
    // up.
    int failure = 0;
    size_t consumed = 0;
    while (receiveArea_.size() - consumed >= 4 && CurrentTransport() == transport) {
        const uint8_t* at = receiveArea_.data() + consumed;
        uint16_t length = static_cast<uint16_t>(at[0] | (at[1] << 8));
        uint16_t type = static_cast<uint16_t>(at[2] | (at[3] << 8));
        if (length > MaxSessionPayload) {
            // It cannot fit a receive buffer, and nothing after it can be framed any more.
            LogMessage(Trace, "session: frame of type %u announces %u bytes; closing", type, length);
            failure = ProtocolErrorReason;
            break;
        }
        if (receiveArea_.size() - consumed - 4 < length)
            break;
        std::unique_ptr<ReceiveBuffer> buffer = AcquireBuffer();
        std::memset(buffer.get(), 0, sizeof(ReceiveBuffer));
        buffer->length = length;
        buffer->lengthAgain = length;
        buffer->type = type;
        std::memcpy(buffer->payload, at + 4, length);
        consumed += 4 + length;
        bool deciphered;
        {
            std::lock_guard<std::mutex> hold(cipherLock_);
            deciphered = cipher_.DecryptStream(buffer->payload, buffer->payload, length,
                                               GetCipherSettings().fixedIv, 0);
        }
        if (!deciphered) {
            LogMessage(Trace, "session: cannot decipher a message of type %u; closing", type);
            ReleaseBuffer(std::move(buffer));
            failure = CipherFailureReason;
            break;
        }
        // A handler may close the channel (a finished or failed session): later frames of a closed
        // connection are not handed on (the loop's condition).
        if (message.HasHandlers())
            message.Emit(buffer->type, buffer->payload, buffer->length);
        ReleaseBuffer(std::move(buffer));
    }
    // What a closed connection left unread must not run into the next connection's frames.
    if (failure != 0 || CurrentTransport() != transport)
        receiveArea_.clear();
    else
        receiveArea_.erase(receiveArea_.begin(),
                           receiveArea_.begin() + static_cast<std::ptrdiff_t>(consumed));
    // A handler that closed the channel has ended the session already.
    if (failure != 0 && CurrentTransport() == transport) {
        Close();
        disconnected.Emit(failure);
    }
}

} // namespace postern
