// postern-server: the reference login server. It speaks the opening handshake (which is all a probe
// needs) and the session protocol, with accounts from a file, files to push and scripted extras for
// tests. One thread, non-blocking sockets, one send per frame.
#include "ServerScenario.h"
#include "SessionSide.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <string>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace postern::server;

namespace {

constexpr size_t MaxFramePayload = 4096;

struct Connection {
    int fd = -1;
    std::string in;
    std::string out;
    std::unique_ptr<SessionSide> session;
    bool closing = false;
    bool watchingOut = false;
};

bool quiet = false;

void Log(const std::string& line) {
    if (!quiet)
        std::fprintf(stderr, "postern-server: %s\n", line.c_str());
}

void Usage() {
    std::fprintf(stderr,
                 "usage: postern-server [--listen HOST:PORT] [--accounts FILE] [--push FILE]... [--scenario FILE]\n"
                 "                      [--bad-password-status N] [--key-length N] [--quiet]\n");
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return true;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SetNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Sends what the socket takes now; the rest waits for the socket to become writable.
void Flush(Connection& c) {
    while (!c.out.empty()) {
        ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                c.closing = true;
            return;
        }
        c.out.erase(0, static_cast<size_t>(n));
    }
}

void SendFrames(Connection& c, const std::vector<std::string>& frames) {
    for (const std::string& frame : frames) {
        if (c.out.empty()) {
            // One send per frame, header and payload together.
            ssize_t n = ::send(c.fd, frame.data(), frame.size(), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                c.closing = true;
                return;
            }
            if (n == static_cast<ssize_t>(frame.size()))
                continue;
            c.out.append(frame, n < 0 ? 0 : static_cast<size_t>(n), std::string::npos);
        } else {
            c.out += frame;
        }
    }
}

void Receive(Connection& c) {
    char buffer[16384];
    for (;;) {
        ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            c.in.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            c.closing = true;
        break;
    }
    size_t used = 0;
    std::vector<std::string> replies;
    while (c.in.size() - used >= 4 && !c.closing) {
        const auto* at = reinterpret_cast<const uint8_t*>(c.in.data() + used);
        size_t length = static_cast<size_t>(at[0] | at[1] << 8);
        uint16_t type = static_cast<uint16_t>(at[2] | at[3] << 8);
        if (length > MaxFramePayload) {
            Log("frame of " + std::to_string(length) + " bytes; closing");
            c.closing = true;
            break;
        }
        if (c.in.size() - used - 4 < length)
            break;
        if (!c.session->OnFrame(type, c.in.substr(used + 4, length), replies))
            c.closing = true;
        used += 4 + length;
    }
    c.in.erase(0, used);
    SendFrames(c, replies);
}

} // namespace

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:0";
    SessionSideConfig config;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        std::string error;
        if (option == "--listen") {
            listen = value();
        } else if (option == "--accounts") {
            if (!LoadAccounts(value(), config.accounts, error)) {
                std::fprintf(stderr, "postern-server: %s\n", error.c_str());
                return 2;
            }
        } else if (option == "--push") {
            std::string path = value();
            PushedFile file;
            file.name = BaseName(path);
            if (!ReadFileBytes(path, file.data)) {
                std::fprintf(stderr, "postern-server: cannot read %s\n", path.c_str());
                return 2;
            }
            config.pushed.push_back(std::move(file));
        } else if (option == "--scenario") {
            if (!LoadScenario(value(), config.scenario, error)) {
                std::fprintf(stderr, "postern-server: %s\n", error.c_str());
                return 2;
            }
        } else if (option == "--bad-password-status") {
            config.badPasswordStatus = static_cast<uint32_t>(std::strtoul(value().c_str(), nullptr, 0));
        } else if (option == "--key-length") {
            config.keyLength = static_cast<uint16_t>(std::strtoul(value().c_str(), nullptr, 0));
        } else if (option == "--quiet") {
            quiet = true;
        } else {
            Usage();
            return 2;
        }
    }
    config.log = Log;

    size_t colon = listen.rfind(':');
    if (colon == std::string::npos) {
        Usage();
        return 2;
    }
    std::string host = listen.substr(0, colon);
    uint16_t port = static_cast<uint16_t>(std::strtoul(listen.c_str() + colon + 1, nullptr, 10));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        std::fprintf(stderr, "postern-server: %s is not an IPv4 address\n", host.c_str());
        return 2;
    }
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 512) != 0) {
        std::fprintf(stderr, "postern-server: cannot listen on %s: %s\n", listen.c_str(), std::strerror(errno));
        return 1;
    }
    socklen_t addressLength = sizeof(address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &addressLength);
    SetNonBlocking(listener);
    std::printf("listening %s:%u\n", host.c_str(), ntohs(address.sin_port));
    std::fflush(stdout);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    int epoll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.fd = listener;
    epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);
    event.data.fd = signalFd;
    epoll_ctl(epoll, EPOLL_CTL_ADD, signalFd, &event);

    TicketBook tickets;
    std::map<int, Connection> connections;
    bool running = true;
    while (running) {
        epoll_event events[64];
        int n = epoll_wait(epoll, events, 64, -1);
        if (n < 0 && errno == EINTR)
            continue;
        for (int e = 0; e < n; ++e) {
            int fd = events[e].data.fd;
            if (fd == signalFd) {
                running = false;
                break;
            }
            if (fd == listener) {
                for (;;) {
                    sockaddr_in peer {};
                    socklen_t peerLength = sizeof(peer);
                    int client = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (client < 0)
                        break;
                    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
                    char text[INET_ADDRSTRLEN] = {};
                    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
                    Connection& c = connections[client];
                    c.fd = client;
                    c.session = std::make_unique<SessionSide>(config, tickets,
                                                              std::string(text) + ":" + std::to_string(ntohs(peer.sin_port)));
                    epoll_event ce {};
                    ce.events = EPOLLIN | EPOLLRDHUP;
                    ce.data.fd = client;
                    epoll_ctl(epoll, EPOLL_CTL_ADD, client, &ce);
                }
                continue;
            }
            auto found = connections.find(fd);
            if (found == connections.end())
                continue;
            Connection& c = found->second;
            if (events[e].events & EPOLLOUT)
                Flush(c);
            if (events[e].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
                Receive(c);
            if (c.closing && !c.out.empty())
                Flush(c);
            if (c.closing) {
                epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
                ::close(fd);
                connections.erase(found);
                continue;
            }
            if (c.watchingOut != !c.out.empty()) {
                c.watchingOut = !c.out.empty();
                epoll_event ce {};
                ce.events = EPOLLIN | EPOLLRDHUP | (c.watchingOut ? static_cast<uint32_t>(EPOLLOUT) : 0u);
                ce.data.fd = fd;
                epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ce);
            }
        }
    }
    for (auto& [fd, c] : connections)
        ::close(fd);
    ::close(listener);
    Log("stopped");
    return 0;
}
