#pragma once
// One TLS connection behind the Transport interface. A TCP transport of the same engine carries the
// records and reports to this object as its listener; OpenSSL works on memory buffers only, so the
// handshake and every record are handled on the engine's I/O thread like any other read, and no
// thread ever waits on a socket. This code parses no record itself: OpenSSL reads them all.
#include "Engine.h"
#include "net/Transport.h"

#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace postern::transport {

// The client contexts, one per trust source (the system's store, or a CA file), made on first use
// and kept until the module stops.
class TlsContexts {
public:
    TlsContexts() = default;
    ~TlsContexts();
    TlsContexts(const TlsContexts&) = delete;
    TlsContexts& operator=(const TlsContexts&) = delete;

    // nullptr with the reason when the context cannot be made (an unreadable CA file).
    SSL_CTX* For(const std::string& trustFile, std::string& error);

private:
    std::mutex lock_;
    std::map<std::string, SSL_CTX*> contexts_;
};

class TlsTransport final : public SecureTransport, private TransportListener {
public:
    // The carrier is a fresh transport of the engine; reclaim frees this object on the I/O thread
    // after Close.
    TlsTransport(Engine& engine, TlsContexts& contexts, Transport* carrier,
                 std::function<void(TlsTransport*)> reclaim);
    ~TlsTransport();

    uint32_t InterfaceVersion() const override { return SecureTransportInterfaceVersion; }
    void SetListener(TransportListener* listener) override;
    TransportListener* Listener() const override;
    TransportState State() const override { return state_.load(); }
    int LastError() const override { return lastError_.load(); }
    bool PeerAddress(char* buffer, size_t size) const override;
    uint16_t LocalPort() const override;
    // Application bytes, not the records that carry them.
    uint64_t BytesSent() const override { return bytesSent_.load(); }
    int Connect(uint32_t port, const char* host) override;
    uint64_t BytesReceived() const override { return bytesReceived_.load(); }
    size_t Available() const override;
    size_t Queued() const override;
    void Close() override;
    int Send(const void* data, size_t length, int flags) override;
    bool IsOpen() const override { return !closed_.load(); }
    int Receive(void* buffer, size_t maxLength, int flags) override;

    bool SetServerName(const char* name) override;
    bool SetTrustFile(const char* path) override;
    bool SetPin(const char* sha256) override;
    bool Verified() const override { return verified_.load(); }
    bool FailureReason(char* buffer, size_t size) const override;

    // For the certificate check, which OpenSSL calls during the handshake.
    bool PinReplacesChain() const { return hasPin_ && trustFile_.empty(); }

private:
    // The carrier's events, on the I/O thread.
    void OnConnected(Transport* carrier, int error) override;
    void OnDisconnected(Transport* carrier, int reason) override;
    void OnReadable(Transport* carrier, int error) override;
    void OnWritable(Transport* carrier, int value) override;

    template <typename Call> void Dispatch(Call call);
    // Ends a connect that did not become a verified TLS connection: one reason, the carrier closed,
    // the listener told through OnConnected.
    void Refuse(int error, const std::string& reason);
    // Ends an established connection whose records could not be read.
    void Break(const std::string& reason);
    void CloseCarrier();
    // Hands out the clear bytes while the listener keeps taking them.
    void Deliver();

    // Under lock_.
    bool StartHandshakeLocked(std::string& reason);
    void PullCarrierLocked();
    // 1 finished, 0 wants more, -1 failed (reason set).
    int AdvanceHandshakeLocked(std::string& reason);
    // False when a record could not be read (reason set).
    bool DecryptLocked(std::string& reason);
    void FlushLocked();
    bool CheckPinLocked(std::string& reason);

    Engine& engine_;
    TlsContexts& contexts_;
    std::function<void(TlsTransport*)> reclaim_;

    mutable std::recursive_mutex dispatch_; // as in TcpTransport: held while a callback runs
    TransportListener* listener_ = nullptr;
    std::atomic<bool> closed_{false};

    mutable std::mutex lock_; // everything below up to the atomics
    Transport* carrier_;      // null once closed (the engine frees it then)
    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;  // records from the carrier, owned by ssl_
    BIO* out_ = nullptr; // records for the carrier, owned by ssl_
    std::string serverName_;
    std::string trustFile_;
    unsigned char pin_[32] = {};
    bool hasPin_ = false;
    bool settingFailed_ = false;
    std::string clear_;   // deciphered bytes the listener has not taken
    std::string pending_; // records the carrier did not take yet
    bool wantWritable_ = false;
    std::string reason_;
    std::string unreadable_; // a record Receive could not read; Deliver ends the connection

    std::atomic<TransportState> state_{TransportState::Idle};
    std::atomic<bool> verified_{false};
    std::atomic<int> lastError_{0};
    std::atomic<uint64_t> bytesSent_{0};
    std::atomic<uint64_t> bytesReceived_{0};
};

} // namespace postern::transport
