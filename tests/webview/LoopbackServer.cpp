/*
 * Serves fixed pages over HTTP on loopback. The constructor binds an ephemeral port and starts an
 * accept thread. That thread spawns one Answer thread per connection and records each open
 * descriptor in clients_. Answer reads the request headers, sends the page or a 404, counts the
 * path and closes the connection. The destructor marks the server stopping, shuts down open
 * connections and the listener, and joins every thread. All shared state sits under lock_.
 */
#include "webview/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace postern::testing {

LoopbackServer::LoopbackServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is left at zero so the kernel picks the port. getsockname then reads back the port
    // it chose.
    socklen_t length = sizeof address;
    // If any step fails, port_ stays 0 (so Started is false) and no thread is started.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

LoopbackServer::~LoopbackServer() {
    if (listener_ < 0)
        return;
    {
        // stopping_ is set under the same lock that Accept checks after each accept, so a late
        // connection is closed instead of getting a thread.
        std::lock_guard lock(lock_);
        stopping_ = true;
        for (int client : clients_)
            shutdown(client, SHUT_RDWR); // ends a read that waits for a request never sent
    }
    shutdown(listener_, SHUT_RDWR); // ends the blocking accept
    if (acceptor_.joinable())
        acceptor_.join();
    // The answer threads are joined only after the acceptor has ended, so answering_ can no longer
    // grow while it is walked.
    for (std::thread& t : answering_)
        t.join();
    close(listener_);
}

std::string LoopbackServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int LoopbackServer::Served(const std::string& path) {
    std::lock_guard lock(lock_);
    auto it = served_.find(path);
    return it == served_.end() ? 0 : it->second;
}

void LoopbackServer::Accept() {
    for (;;) {
        int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        std::lock_guard lock(lock_);
        if (stopping_) {
            close(client);
            return;
        }
        clients_.insert(client);
        answering_.emplace_back([this, client] { Answer(client); });
    }
}

void LoopbackServer::Answer(int client) {
    std::string request;
    char buffer[2048];
    // Reading stops at the blank line that ends the headers, at 64 KiB, or when the peer closes or
    // errors.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<size_t>(n));
    }
    if (request.compare(0, 4, "GET ") == 0) {
        // The path is the text between "GET " and the next space: "GET /a HTTP/1.1" gives "/a".
        std::string path = request.substr(4, request.find(' ', 4) - 4);
        auto page = pages_.find(path);
        std::string body = page == pages_.end() ? "not here" : page->second;
        std::string response =
            body.compare(0, 5, "HTTP/") == 0
                ? body
                : std::string(page == pages_.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                      "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        // send may write only part of the response, so the loop continues from the offset reached.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        for (size_t sent = 0; sent < response.size();) {
            ssize_t n = send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
    }
    std::lock_guard lock(lock_);
    if (request.compare(0, 4, "GET ") == 0)
        ++served_[request.substr(4, request.find(' ', 4) - 4)];
    // The descriptor leaves clients_ before it is closed, so the destructor never shuts down a
    // number that has already been released.
    clients_.erase(client);
    close(client);
}

} // namespace postern::testing
