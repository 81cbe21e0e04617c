#pragma once
// One probe of one server: connect, run the opening handshake (hello, request, key) and time it.
// Transport callbacks arrive on the transport module's thread; Connect, Advance, the destructor and
// the owner's polling of state and duration run on the owner's thread.
#include "net/MessageFrame.h"
#include "net/MessageQueue.h"
#include "net/Transport.h"
#include "net/TransportSecurity.h"
#include "support/MessageCipher.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace postern {

enum class ProbeState : int { Idle = 0, HelloSent = 1, RequestSent = 2, Completed = 3, Failed = 4 };
const char* ProbeStateName(ProbeState state);

using TransportCreator = Transport* (*)(uint32_t version, uint32_t reserved);
using TickSource = uint32_t (*)();

class ProbeConnection : public TransportListener, public MessageQueue {
public:
    // The creator and the clock default to the probe side's transport module and the system tick
    // count; tests hand in their own.
    ProbeConnection();
    ProbeConnection(TransportCreator createTransport, TickSource tickCount);
    ~ProbeConnection() override;

    // Called once the probe has finished (completed or failed), on whichever thread finished it: the
    // transport's callbacks or the owner's Advance. Set before Connect; it must only hand over (post
    // a message, signal), never call back into the probe.
    void SetFinishedHandler(std::function<void()> handler) { onFinished_ = std::move(handler); }

    // Over TLS when the security says so: the probe then measures the TLS handshake as well, and a
    // TLS transport that cannot be had fails the probe (never a plain try).
    void Connect(uint16_t port, const char* host, const TransportSecurity& security = {});
    // 0 closes the transport; 1-4 force the handshake's steps (see the .cpp).
    int Advance(int code, uintptr_t unused1 = 0, uintptr_t unused2 = 0);
    // False when the frame could not be built (the probe has then failed).
    bool SendHello();
    bool SendRequest();

    ProbeState State() const { return state.load(std::memory_order_acquire); }
    // Milliseconds from Connect to the key message once Completed; 0 in every other state.
    uint32_t Duration() const { return duration.load(std::memory_order_acquire); }

    // TransportListener
    void OnConnected(Transport* transport, int error) override;
    void OnDisconnected(Transport* transport, int reason) override;
    void OnReadable(Transport* transport, int error) override;
    void OnWritable(Transport* transport, int value) override;

protected:
    void OnMessage(uint16_t type, uint8_t* payload, uint16_t length) override;

private:
    bool SendFrame(FrameWriter& frame);
    // Closes the transport (once, whoever gets there first) and forgets it: the module reclaims a
    // closed transport, so a later Connect needs a new one.
    void CloseTransport();
    void Closing(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ProtocolError(uint16_t type, const uint8_t* payload, uint16_t length, const char* why);
    void Complete();
    void Finished() {
        if (onFinished_)
            onFinished_();
    }

    // Waits for the end of a callback still running after the transport was closed from inside it.
    void WaitForCallbacks();

    TransportCreator createTransport_;
    TickSource tickCount_;
    // Held by every callback. A callback that closes its own transport runs on after that Close, so
    // once the owner has seen the probe finish it must still wait here before destroying it.
    std::mutex callbackLock_;

    // Written by the callbacks and read by the owner without a lock: each is one atomic word, so a
    // reader sees the old or the new value. Duration is stored before the state that makes it count.
    std::atomic<uint32_t> start{0};
    std::atomic<uint32_t> duration{0};
    std::atomic<Transport*> transport{nullptr};
    MessageCipher cipher;
    uint8_t sendBuffer[MaxProbePayload];
    // The frame header is gathered across reads: a stream may split it anywhere.
    uint8_t header[FrameHeaderSize] = {};
    unsigned headerReceived = 0;
    MessageBuffer* current = nullptr;
    std::atomic<ProbeState> state{ProbeState::Idle};
    std::function<void()> onFinished_;
};

} // namespace postern
