#pragma once
// The module's machinery: one I/O thread around an epoll instance that runs every listener callback,
// and a few resolver threads so that name lookups never block a caller or the I/O thread.
#include <sys/socket.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace postern::transport {

class TcpTransport;

struct ResolvedAddress {
    sockaddr_storage address;
    socklen_t length;
};

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool Start();
    // Joins every thread and frees every transport, closed or not.
    void Stop();

    TcpTransport* CreateTransport();
    // Runs the task on the I/O thread after the events it is handling now.
    void Post(std::function<void()> task);
    // Looks the name up on a resolver thread; the result reaches the transport on the I/O thread.
    void Resolve(uint64_t id, const std::string& host, uint32_t port);
    // Frees a closed transport on the I/O thread, where nothing can be using it any more.
    void Retire(uint64_t id);

    bool Register(int fd, uint64_t id);
    void Unregister(int fd);

private:
    void RunIo();
    void RunResolver();
    void Wake();
    TcpTransport* Find(uint64_t id);

    struct Lookup {
        uint64_t id;
        std::string host;
        uint32_t port;
    };

    int epollFd_ = -1;
    int wakeFd_ = -1;
    std::thread ioThread_;
    std::vector<std::thread> resolvers_;

    std::mutex lock_;
    bool stopping_ = false;
    uint64_t nextId_ = 1;
    std::unordered_map<uint64_t, TcpTransport*> transports_;
    std::vector<std::function<void()>> tasks_;

    std::mutex lookupLock_;
    std::condition_variable lookupReady_;
    std::deque<Lookup> lookups_;
    bool lookupsStopping_ = false;
};

} // namespace postern::transport
