/*
 * Implements a nonblocking TCP connection that the engine's I/O thread drives: Connect hands the
 * host to the engine's resolver, OnResolved and TryNextAddress try each address in turn, and the
 * first writable event finishes the connect. After that, OnEvents flushes queued output, calls the
 * listener's OnReadable while data remains, and reports a hang-up only once reading stops. Callers
 * and the I/O thread share state through atomics and two locks. lock_ guards the descriptor, the
 * address list and the outbound queue, and the recursive dispatch_ serialises listener calls
 * against SetListener and Close. Close only marks the transport and asks the engine to retire it,
 * and the socket is released in the destructor.
 */
#include "TcpTransport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace postern::transport {

namespace {

// Bytes Send may hold beyond what the socket takes; a frame is at most 65539 bytes, so several fit.
constexpr size_t MaxQueuedBytes = 256 * 1024;
// Readable callbacks in a row for one transport before the others get their turn.
constexpr int MaxReadRounds = 512;
constexpr size_t MaxHostLength = 255;

} // namespace

TcpTransport::~TcpTransport() {
    // The engine's Retire runs this on the I/O thread.
    ReleaseSocket();
}

// The descriptor leaves epoll before it is closed, and resetting it to -1 turns a second call into
// a no-op, as happens after a failed Register followed by destruction.
void TcpTransport::ReleaseSocket() {
    std::lock_guard<std::mutex> guard(lock_);
    if (fd_ >= 0) {
        engine_.Unregister(fd_);
        ::close(fd_);
        fd_ = -1;
    }
}

// The lock is recursive, so a callback may call SetListener, Listener or Close on the same thread.
// Because closed_ is checked under the lock, no callback starts once Close has returned.
template <typename Call> void TcpTransport::Dispatch(Call call) {
    std::lock_guard<std::recursive_mutex> guard(dispatch_);
    if (closed_.load() || !listener_)
        return;
    call(listener_);
}

void TcpTransport::SetListener(TransportListener* listener) {
    std::lock_guard<std::recursive_mutex> guard(dispatch_);
    listener_ = listener;
}

TransportListener* TcpTransport::Listener() const {
    std::lock_guard<std::recursive_mutex> guard(dispatch_);
    return listener_;
}

int TcpTransport::Descriptor() const {
    std::lock_guard<std::mutex> guard(lock_);
    return fd_;
}

bool TcpTransport::PeerAddress(char* buffer, size_t size) const {
    int fd = Descriptor();
    // An address is given only while Connected, and never into an empty buffer.
    if (fd < 0 || state_.load() != TransportState::Connected || !buffer || size == 0)
        return false;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return false;
    char host[INET6_ADDRSTRLEN] = {};
    unsigned port = 0;
    if (peer.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&peer);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
        // snprintf returns the full length, so output that would be truncated makes this false.
        // Any family other than IPv4 is formatted as bracketed IPv6.
        return std::snprintf(buffer, size, "%s:%u", host, port) < static_cast<int>(size);
    }
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&peer);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
    return std::snprintf(buffer, size, "[%s]:%u", host, port) < static_cast<int>(size);
}

uint16_t TcpTransport::LocalPort() const {
    int fd = Descriptor();
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    // As in PeerAddress, any family other than IPv4 is read as IPv6.
    if (local.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
}

size_t TcpTransport::Available() const {
    int fd = Descriptor();
    int count = 0;
    // Any failure of the unread-byte count reads as 0.
    if (fd < 0 || ioctl(fd, FIONREAD, &count) != 0 || count < 0)
        return 0;
    return static_cast<size_t>(count);
}

size_t TcpTransport::Queued() const {
    std::lock_guard<std::mutex> guard(lock_);
    return outbound_.size();
}

int TcpTransport::Connect(uint32_t port, const char* host) {
    // Invalid arguments return 0 without changing state.
    if (closed_.load() || !host || !*host || std::strlen(host) > MaxHostLength || port == 0 || port > 65535)
        return 0;
    TransportState expected = TransportState::Idle;
    // Only an Idle transport starts, so a second Connect while resolving or afterwards returns 0.
    if (!state_.compare_exchange_strong(expected, TransportState::Resolving))
        return 0;
    engine_.Resolve(id_, host, port);
    return 1;
}

void TcpTransport::OnResolved(int error, std::vector<ResolvedAddress> addresses) {
    if (closed_.load())
        return;
    // A lookup that succeeds with no addresses is reported as EHOSTUNREACH.
    if (error != 0 || addresses.empty()) {
        FailConnect(error != 0 ? error : EHOSTUNREACH);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        addresses_ = std::move(addresses);
        nextAddress_ = 0;
    }
    TryNextAddress();
}

void TcpTransport::FailConnect(int error) {
    lastError_.store(error);
    state_.store(TransportState::Disconnected);
    Dispatch([&](TransportListener* l) { l->OnConnected(this, error); });
}

// Tries the resolved addresses in order until one accepts or starts connecting.
void TcpTransport::TryNextAddress() {
    int error = 0;
    for (;;) {
        ResolvedAddress address;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Once the list is used up, the error of the last address that failed is reported, or
            // EHOSTUNREACH when there was none.
            if (nextAddress_ >= addresses_.size()) {
                error = lastAddressError_ ? lastAddressError_ : EHOSTUNREACH;
                break;
            }
            address = addresses_[nextAddress_++];
        }
        // Because the socket is nonblocking, connect returns EINPROGRESS, and the outcome arrives
        // as an event.
        int fd = ::socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            lastAddressError_ = errno;
            continue;
        }
        // Frames go out whole in one send; waiting for an acknowledgement first would add a delay
        // to every round trip of the handshake.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length);
        if (result != 0 && errno != EINPROGRESS) {
            lastAddressError_ = errno;
            ::close(fd);
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            fd_ = fd;
        }
        // The state is set before registering, so OnEvents treats the next event on this socket as
        // the connect's completion.
        state_.store(TransportState::Connecting);
        if (!engine_.Register(fd, id_)) {
            lastAddressError_ = errno;
            // A socket that cannot be registered is released, and the next address is tried.
            ReleaseSocket();
            continue;
        }
        // Completion (or an immediate success) is reported by the first writable event.
        return;
    }
    FailConnect(error);
}

// SO_ERROR gives the connect's outcome. A failure moves straight on to the next address from
// inside the event handler.
void TcpTransport::FinishConnect() {
    int fd = Descriptor();
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        lastAddressError_ = error;
        ReleaseSocket();
        TryNextAddress();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        addresses_.clear();
    }
    state_.store(TransportState::Connected);
    Dispatch([&](TransportListener* l) { l->OnConnected(this, 0); });
}

bool TcpTransport::OnEvents(uint32_t events) {
    if (closed_.load())
        return false;
    if (state_.load() == TransportState::Connecting) {
        if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP)))
            return false;
        FinishConnect();
        // When FinishConnect has moved on to another address, the state is Connecting or
        // Disconnected here, so nothing is read until that socket's event.
        if (state_.load() != TransportState::Connected)
            return false;
        // The handshake's first bytes may have come with the connect: fall through to reading.
        events |= EPOLLIN;
    }
    if (state_.load() != TransportState::Connected)
        return false;
    if (events & EPOLLOUT)
        FlushOutbound();
    // The hang-up is kept pending while data remains, so bytes that arrived before it reach the
    // listener first.
    if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))
        hangupPending_ = true;
    bool more = false;
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
        more = ReadLoop();
    if (!more && hangupPending_)
        ReportHangup();
    // True makes the engine call again with EPOLLIN next round, and hangupPending_ survives until
    // then.
    return more;
}

bool TcpTransport::ReadLoop() {
    // One look at the socket per edge; after that, what the listener took tells whether anything
    // is left, so that a listener reading whole chunks costs one read per call and no more.
    size_t available = Available();
    // After MaxReadRounds calls the loop yields, and a true result brings this transport back next
    // round.
    for (int round = 0; round < MaxReadRounds; ++round) {
        if (closed_.load() || available == 0)
            return false;
        uint64_t before = bytesReceived_.load();
        drained_.store(false);
        Dispatch([&](TransportListener* l) { l->OnReadable(this, 0); });
        uint64_t taken = bytesReceived_.load() - before;
        // A listener that took nothing now is called again when more data arrives.
        if (taken == 0 || drained_.load())
            return false;
        // For example, 1000 available with 400 taken leaves 600 without another ioctl. When more
        // was taken than was counted, the socket is asked again.
        available = taken < available ? available - taken : Available();
    }
    return available > 0;
}

void TcpTransport::ReportHangup() {
    if (closed_.load() || state_.load() != TransportState::Connected)
        return;
    int fd = Descriptor();
    int reason = 0;
    socklen_t length = sizeof reason;
    // An orderly close leaves the reason 0.
    if (fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &reason, &length) != 0)
        reason = errno;
    lastError_.store(reason);
    state_.store(TransportState::Disconnected);
    // The descriptor leaves epoll but stays open until the destructor, so the listener can still
    // use it.
    engine_.Unregister(fd);
    Dispatch([&](TransportListener* l) { l->OnDisconnected(this, reason); });
}

void TcpTransport::FlushOutbound() {
    bool notify = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        while (!outbound_.empty() && fd_ >= 0) {
            ssize_t n = ::send(fd_, outbound_.data(), outbound_.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break; // EAGAIN waits for the next writable edge; an error arrives as a hang-up
            bytesSent_.fetch_add(static_cast<uint64_t>(n));
            outbound_.erase(0, static_cast<size_t>(n));
        }
        // OnWritable is called only after a Send was refused, and only once the queue is empty.
        if (outbound_.empty() && wantWritable_) {
            wantWritable_ = false;
            notify = true;
        }
    }
    if (notify)
        Dispatch([&](TransportListener* l) { l->OnWritable(this, 0); });
}

// The flags argument is unused. The full length is returned when the data was sent or queued, and
// -1 when it was refused.
int TcpTransport::Send(const void* data, size_t length, int) {
    if (closed_.load() || !data || length > INT_MAX)
        return -1;
    if (length == 0)
        return 0;
    std::lock_guard<std::mutex> guard(lock_);
    if (fd_ < 0 || state_.load() != TransportState::Connected)
        return -1;
    if (!outbound_.empty()) {
        // Bytes already waiting go first, so this frame queues behind them.
        if (outbound_.size() + length > MaxQueuedBytes) {
            wantWritable_ = true;
            return -1;
        }
        outbound_.append(static_cast<const char*>(data), length);
        return static_cast<int>(length);
    }
    ssize_t n = ::send(fd_, data, length, MSG_NOSIGNAL);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1; // the broken connection is reported by the I/O thread
        n = 0;
    }
    bytesSent_.fetch_add(static_cast<uint64_t>(n));
    size_t rest = length - static_cast<size_t>(n);
    if (rest == 0)
        return static_cast<int>(length);
    if (rest > MaxQueuedBytes) {
        // When part of the frame has already gone out, the rest is queued even beyond the cap,
        // because sent bytes cannot be taken back. The frame is refused only when nothing was
        // sent.
        if (n == 0) {
            wantWritable_ = true;
            return -1;
        }
    }
    // The remainder leaves with the next writable edge, which comes because the socket is full now.
    outbound_.append(static_cast<const char*>(data) + n, rest);
    return static_cast<int>(length);
}

int TcpTransport::Receive(void* buffer, size_t maxLength, int) {
    if (closed_.load() || !buffer || maxLength == 0)
        return -1;
    int fd = Descriptor();
    if (fd < 0)
        return -1;
    // The flags argument is unused, and a request is capped at INT_MAX bytes.
    size_t asked = maxLength > INT_MAX ? INT_MAX : maxLength;
    ssize_t n = ::recv(fd, buffer, asked, MSG_DONTWAIT);
    if (n > 0)
        bytesReceived_.fetch_add(static_cast<uint64_t>(n));
    // A short read, such as 1000 bytes of 4096 asked, or a 0 from a peer's close, marks the socket
    // drained so ReadLoop stops.
    if (n < 0 || static_cast<size_t>(n) < asked)
        drained_.store(true);
    return n < 0 ? -1 : static_cast<int>(n);
}

void TcpTransport::Close() {
    {
        std::lock_guard<std::recursive_mutex> guard(dispatch_);
        // The exchange turns repeated calls into no-ops. Clearing the listener under dispatch_
        // means no callback begins after Close returns.
        if (closed_.exchange(true))
            return;
        listener_ = nullptr;
    }
    state_.store(TransportState::Closed);
    // The object is deleted by the task that Retire posts to the I/O thread, so the pointer must
    // not be used once that task has run.
    engine_.Retire(id_);
}

} // namespace postern::transport
