#pragma once
// A small HTTP/1.1 server for tests, in the test's own process: one thread, an ephemeral port on
// 127.0.0.1, the replies the test gives for exact paths (404 with an empty body for any other), and
// a count of the requests per path. Every connection is closed after its reply. Replies can
// misbehave the way transfer tests need: never answer, stop in the middle of a body, or send the
// body slowly in pieces. Destroying the server stops its thread and closes every connection.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

class LoopbackHttpServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers; // besides Content-Length
        // The body is sent over and over up to this many bytes when that is more than one body.
        size_t repeatTo = 0;
        // The body goes out in this many pieces with the pause after each.
        int pieces = 1;
        std::chrono::milliseconds pause{0};
        // Read the request and never answer; the connection stays open until the client goes.
        bool silent = false;
        // Announce this length instead of the body's, send the body, then keep the connection open
        // without sending more (-1: the body's own length).
        long long announcedLength = -1;

        static Reply Of(std::string body, int status = 200) {
            Reply reply;
            reply.status = status;
            reply.body = std::move(body);
            return reply;
        }
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Serves the reply for GET requests of exactly this path (the query included), from now on.
    void Serve(const std::string& path, Reply reply);
    void Serve(const std::string& path, std::string body) { Serve(path, Reply::Of(std::move(body))); }

    bool Running() const { return port_ != 0; }
    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // How many complete requests for this path arrived, served or not.
    int Requests(const std::string& path) const;

private:
    struct Connection;
    void Run();
    // Reads what arrived; false when the connection is to be closed.
    bool Receive(Connection& connection);
    void Respond(Connection& connection, const std::string& request);
    // Sends what is due; false when the connection is done or broken.
    bool Send(Connection& connection, std::chrono::steady_clock::time_point now);

    int listenFd_ = -1;
    int wakeFd_ = -1; // eventfd that ends the thread
    int port_ = 0;
    mutable std::mutex lock_; // guards replies_ and requests_
    std::map<std::string, std::shared_ptr<const Reply>> replies_;
    std::map<std::string, int> requests_;
    std::vector<std::unique_ptr<Connection>> connections_; // the server thread's own
    std::thread thread_;
};

} // namespace testing_support
