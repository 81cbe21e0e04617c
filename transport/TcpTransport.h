#pragma once
// One TCP connection behind the Transport interface.
#include "Engine.h"
#include "net/Transport.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace postern::transport {

class TcpTransport final : public Transport {
public:
    TcpTransport(Engine& engine, uint64_t id) : engine_(engine), id_(id) {}
    ~TcpTransport();

    uint32_t InterfaceVersion() const override { return TransportInterfaceVersion; }
    void SetListener(TransportListener* listener) override;
    TransportListener* Listener() const override;
    TransportState State() const override { return state_.load(); }
    int LastError() const override { return lastError_.load(); }
    bool PeerAddress(char* buffer, size_t size) const override;
    uint16_t LocalPort() const override;
    uint64_t BytesSent() const override { return bytesSent_.load(); }
    int Connect(uint32_t port, const char* host) override;
    uint64_t BytesReceived() const override { return bytesReceived_.load(); }
    size_t Available() const override;
    size_t Queued() const override;
    void Close() override;
    int Send(const void* data, size_t length, int flags) override;
    bool IsOpen() const override { return !closed_.load(); }
    int Receive(void* buffer, size_t maxLength, int flags) override;

    // I/O thread only.
    void OnResolved(int error, std::vector<ResolvedAddress> addresses);
    // Returns true when data is left that the listener would still take (the engine comes back).
    bool OnEvents(uint32_t events);
    void ReleaseSocket();

private:
    template <typename Call> void Dispatch(Call call);
    void TryNextAddress();
    void FailConnect(int error);
    void FinishConnect();
    bool ReadLoop();
    void ReportHangup();
    void FlushOutbound();
    int Descriptor() const;

    Engine& engine_;
    const uint64_t id_;

    // Held while a callback runs, and by Close, so that Close waits for a running callback and no
    // new one starts after it. Recursive because callbacks close their own transport.
    mutable std::recursive_mutex dispatch_;
    TransportListener* listener_ = nullptr; // under dispatch_
    std::atomic<bool> closed_{false};

    mutable std::mutex lock_; // the socket, the pending bytes and the connect progress
    int fd_ = -1;
    std::string outbound_;
    bool wantWritable_ = false;
    std::vector<ResolvedAddress> addresses_;
    size_t nextAddress_ = 0;
    int lastAddressError_ = 0;
    // I/O thread only: the peer's close was seen while data was still being handed out; with
    // edge-triggered events it is not reported again.
    bool hangupPending_ = false;

    std::atomic<TransportState> state_{TransportState::Idle};
    std::atomic<int> lastError_{0};
    std::atomic<uint64_t> bytesSent_{0};
    std::atomic<uint64_t> bytesReceived_{0};
    // The last Receive got less than it asked for: the socket was empty after it, and whatever
    // arrives later comes with an edge of its own.
    std::atomic<bool> drained_{false};
};

} // namespace postern::transport
