#pragma once
// A tiny HTTP server on 127.0.0.1 (an ephemeral port) for the web view tests: it answers GET with the
// page registered for the path (404 otherwise) and closes each connection. A page that begins with
// "HTTP/" is a whole response of its own (status line and headers included) and is sent as it is. One thread
// per connection, since browsers open connections ahead of need and may send nothing on some of them.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace postern::testing {

class LoopbackServer {
public:
    explicit LoopbackServer(std::map<std::string, std::string> pages);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool Started() const { return port_ != 0; }
    // http://127.0.0.1:PORT followed by path.
    std::string Url(const std::string& path) const;
    // How many times the path was answered.
    int Served(const std::string& path);

private:
    void Accept();
    void Answer(int client);

    const std::map<std::string, std::string> pages_;
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex lock_; // guards what follows
    bool stopping_ = false;
    std::set<int> clients_; // open connections, shut down when the server stops
    std::vector<std::thread> answering_;
    std::map<std::string, int> served_;
};

} // namespace postern::testing
