/*
 * Runs a single-threaded poll loop that serves canned HTTP replies over loopback. The constructor
 * binds an ephemeral port and starts Run on its own thread. Run polls the eventfd, the listening
 * socket and every connection, passing each through Receive, Respond and Send as its state moves
 * from Reading to Sending and then to Holding or Draining. Serve and Requests run on the test's
 * thread and share replies_ and requests_ with the server thread under lock_; connections_ belongs
 * to the server thread until the destructor has joined it.
 */
#include "common/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace testing_support {

namespace {

// The largest slice given to one send call, so a big repeated body goes out in bounded steps.
constexpr size_t SendStep = 64 * 1024;

const char* Reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

struct LoopbackHttpServer::Connection {
    // Reading lasts until the blank line that ends the request head; Holding follows a silent
    // reply or an announced length, and Draining follows the shutdown of our side; in both of
    // those, only the client's close ends the connection.
    enum class State { Reading, Sending, Holding, Draining };
    int fd = -1;
    State state = State::Reading;
    std::string input;
    std::shared_ptr<const Reply> reply;
    std::string head;
    // bodyTotal and bodySent count body bytes across all repeats; pieceLeft is what remains of the
    // current piece, and nextPiece is when the next one may start.
    size_t headSent = 0;
    size_t bodyTotal = 0;
    size_t bodySent = 0;
    size_t pieceSize = 0;
    size_t pieceLeft = 0;
    std::chrono::steady_clock::time_point nextPiece;

    ~Connection() {
        if (fd >= 0)
            ::close(fd);
    }
    bool Due(std::chrono::steady_clock::time_point now) const {
        // True while something can be sent now: head bytes left, a piece under way, or the pause
        // after the last piece over.
        return state == State::Sending && (headSent < head.size() || pieceLeft > 0 || nextPiece <= now);
    }
};

LoopbackHttpServer::LoopbackHttpServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // If any step fails, port_ stays 0 and no thread starts, so Running reports false and the
    // destructor skips the join.
    if (listenFd_ < 0 || wakeFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        // Makes the eventfd readable, which Run takes as the signal to return.
        [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    // Cleared only after the join, since the thread owns the connections; each Connection's
    // destructor closes its descriptor.
    connections_.clear();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void LoopbackHttpServer::Serve(const std::string& path, Reply reply) {
    std::lock_guard<std::mutex> hold(lock_);
    // Replaces any earlier reply for the path; through the shared pointer, a connection still
    // sending the old reply keeps it alive.
    replies_[path] = std::make_shared<const Reply>(std::move(reply));
}

int LoopbackHttpServer::Requests(const std::string& path) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = requests_.find(path);
    return found == requests_.end() ? 0 : found->second;
}

void LoopbackHttpServer::Run() {
    using Clock = std::chrono::steady_clock;
    std::vector<pollfd> polled;
    for (;;) {
        Clock::time_point now = Clock::now();
        // -1 lets poll block until a descriptor is ready; a connection waiting out a pause sets
        // the shortest wait, rounded up (2.3 ms left gives 3).
        int timeout = -1;
        polled.assign({{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}});
        for (const auto& c : connections_) {
            short events = POLLIN;
            if (c->Due(now))
                events |= POLLOUT;
            else if (c->state == Connection::State::Sending) {
                auto wait = std::chrono::ceil<std::chrono::milliseconds>(c->nextPiece - now).count();
                timeout = timeout < 0 ? static_cast<int>(wait) : std::min(timeout, static_cast<int>(wait));
            }
            polled.push_back({c->fd, events, 0});
        }
        if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR)
            return;
        // Only the destructor writes the eventfd.
        if (polled[0].revents & POLLIN)
            return;
        now = Clock::now();
        // New connections are polled from the next round on.
        size_t polledConnections = polled.size() - 2;
        for (size_t i = 0; i < polledConnections; ++i) {
            Connection& c = *connections_[i];
            short revents = polled[i + 2].revents;
            bool keep = true;
            if (revents & (POLLIN | POLLHUP | POLLERR))
                keep = Receive(c);
            // Due(now) also sends when POLLOUT was not asked for: a reply Receive has just
            // prepared, or a pause that has just ended.
            if (keep && (revents & POLLOUT || c.Due(now)))
                keep = Send(c, now);
            if (!keep) {
                ::close(c.fd);
                c.fd = -1;
            }
        }
        // Connections marked with fd -1 are removed only now, after the index-matched loop.
        connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                          [](const std::unique_ptr<Connection>& c) { return c->fd < 0; }),
                           connections_.end());
        if (polled[1].revents & POLLIN) {
            // The listening socket is non-blocking, so accepting until it fails takes every
            // pending connection that one POLLIN may stand for.
            for (;;) {
                int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0)
                    break;
                auto connection = std::make_unique<Connection>();
                connection->fd = fd;
                connections_.push_back(std::move(connection));
            }
        }
    }
}

bool LoopbackHttpServer::Receive(Connection& c) {
    char buffer[4096];
    ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0)
        return false; // the client went
    // Later input is read and dropped, so the client's close still shows up as n == 0.
    if (c.state != Connection::State::Reading)
        return true; // nothing after the request is read
    c.input.append(buffer, static_cast<size_t>(n));
    size_t end = c.input.find("\r\n\r\n");
    // Only the head before the blank line is parsed; Respond changes the state away from Reading,
    // so it runs once per connection.
    if (end != std::string::npos)
        Respond(c, c.input.substr(0, end));
    return true;
}

void LoopbackHttpServer::Respond(Connection& c, const std::string& request) {
    // "GET /path HTTP/1.1"
    size_t first = request.find(' ');
    size_t second = first == std::string::npos ? std::string::npos : request.find(' ', first + 1);
    // The path is the text between the first two spaces, query included; a line without two spaces
    // is counted under "".
    std::string path = second == std::string::npos ? "" : request.substr(first + 1, second - first - 1);
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++requests_[path];
        auto found = replies_.find(path);
        // An unknown path gets a fresh 404 with an empty body, and is counted all the same.
        c.reply = found != replies_.end() ? found->second : std::make_shared<const Reply>(Reply::Of({}, 404));
    }
    const Reply& r = *c.reply;
    if (r.silent) {
        c.state = Connection::State::Holding;
        return;
    }
    // Example: body "abc" with repeatTo 10 gives bodyTotal 10, sent as abcabcabca; an empty body
    // gives 0 whatever repeatTo says.
    c.bodyTotal = r.body.empty() ? 0 : std::max(r.body.size(), r.repeatTo);
    long long announced = r.announcedLength >= 0 ? r.announcedLength : static_cast<long long>(c.bodyTotal);
    c.head = "HTTP/1.1 " + std::to_string(r.status) + " " + Reason(r.status) +
             "\r\nContent-Length: " + std::to_string(announced) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : r.headers)
        c.head += name + ": " + value + "\r\n";
    c.head += "\r\n";
    size_t pieces = static_cast<size_t>(std::max(1, r.pieces));
    // Rounds up: 10 bytes in 3 pieces gives pieceSize 4 and pieces of 4, 4 and 2; the floor of 1
    // keeps an empty body from a zero size.
    c.pieceSize = std::max<size_t>(1, (c.bodyTotal + pieces - 1) / pieces);
    // The first piece is armed here, so it goes out without a pause.
    c.pieceLeft = std::min(c.pieceSize, c.bodyTotal);
    c.state = Connection::State::Sending;
}

bool LoopbackHttpServer::Send(Connection& c, std::chrono::steady_clock::time_point now) {
    if (c.state != Connection::State::Sending)
        return true;
    // The whole head goes before any body byte; a partial send resumes from headSent on a later
    // round.
    while (c.headSent < c.head.size()) {
        ssize_t n = ::send(c.fd, c.head.data() + c.headSent, c.head.size() - c.headSent, MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.headSent += static_cast<size_t>(n);
    }
    const Reply& r = *c.reply;
    for (;;) {
        if (c.pieceLeft == 0) {
            if (c.bodySent == c.bodyTotal)
                break;
            // Between pieces nothing is sent; Run's poll timeout brings it back at nextPiece.
            if (now < c.nextPiece)
                return true;
            c.pieceLeft = std::min(c.pieceSize, c.bodyTotal - c.bodySent);
        }
        // Wraps over the repeated body; an empty body never gets here, since bodyTotal 0 breaks
        // out above.
        size_t offset = c.bodySent % r.body.size();
        size_t step = std::min({c.pieceLeft, r.body.size() - offset, SendStep});
        ssize_t n = ::send(c.fd, r.body.data() + offset, step, MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.bodySent += static_cast<size_t>(n);
        c.pieceLeft -= static_cast<size_t>(n);
        if (c.pieceLeft == 0 && c.bodySent < c.bodyTotal)
            c.nextPiece = std::chrono::steady_clock::now() + r.pause;
    }
    if (r.announcedLength >= 0) {
        c.state = Connection::State::Holding;
        return true;
    }
    // Closing only our side lets the client read everything before it sees the end; the descriptor
    // goes once the client closes its side.
    ::shutdown(c.fd, SHUT_WR);
    c.state = Connection::State::Draining;
    return true;
}

} // namespace testing_support
