// postern-server: the reference login server for tests, the demo and operators trying a client.
// Serves every listen address on its own socket and every client on a thread of its own while it is
// served, up to --max-clients at once (threads are kept for the next client until they have been
// idle for the idle time-out, and a client silent for that long is cut off); SIGINT or SIGTERM stops
// it cleanly (listeners closed, clients cut off, threads joined).
#include "ServerConnection.h"
#include "ServerOptions.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace postern::server;

namespace {

struct Client {
    int fd = -1; // under clientsLock; the worker serving the client closes it
    std::atomic<bool> done{false};
};

std::mutex clientsLock;
std::list<std::unique_ptr<Client>> clients;
std::atomic<bool> stopping{false};

// Threads that serve one client at a time and wait for the next. A thread started per client made
// every client's first answer wait for a new thread to be created and first scheduled (on a busy
// machine several milliseconds); a waiting worker wakes like any blocked reader. Clients still never
// wait for each other: a client that finds no idle worker gets a new one.
class WorkerPool {
public:
    void SetIdleTime(std::chrono::seconds idle) { idleTime_ = idle; }

    // False when the job needs a new worker and none can start (threads or memory have run out): the
    // job is dropped, and the caller gives up on its client rather than the process on everyone.
    bool Run(std::function<void()> job) {
        JoinRetired();
        std::lock_guard<std::mutex> guard(lock_);
        jobs_.push_back(std::move(job));
        // Every waiting job needs a waiting worker of its own.
        if (idle_ >= jobs_.size()) {
            ready_.notify_one();
            return true;
        }
        try {
            workers_.emplace_back([this] { Serve(); });
        } catch (const std::exception&) {
            jobs_.pop_back();
            return false;
        }
        return true;
    }
    // Joins the workers that retired (touched by the accepting thread only, like workers_).
    void JoinRetired() {
        std::vector<std::thread::id> retired;
        {
            std::lock_guard<std::mutex> guard(lock_);
            retired.swap(retired_);
        }
        for (std::thread::id id : retired) {
            auto worker = std::find_if(workers_.begin(), workers_.end(),
                                       [id](const std::thread& t) { return t.get_id() == id; });
            if (worker != workers_.end()) {
                worker->join();
                workers_.erase(worker);
            }
        }
    }
    // Lets the started jobs end (their clients are cut off first) and joins every worker.
    void Stop() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
        workers_.clear();
        retired_.clear();
    }

private:
    void Serve() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            ++idle_;
            bool woken = ready_.wait_for(guard, idleTime_, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (!woken) {
                // Idle for the whole time-out: a burst of clients leaves no threads behind for good.
                retired_.push_back(std::this_thread::get_id());
                return;
            }
            if (jobs_.empty())
                return; // stopping, and nothing left to serve
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            guard.unlock();
            job();
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_; // touched by the accepting thread only
    std::vector<std::thread::id> retired_;
    size_t idle_ = 0; // workers waiting for a job
    bool stopping_ = false;
    std::chrono::seconds idleTime_{60};
};

WorkerPool workers;

struct Listener {
    int fd = -1;
    std::string label;
    bool tls = false;
};

SSL_CTX* tlsContext = nullptr;

bool OpenListener(const ListenAddress& address, Listener& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(address.port);
    int result = getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
    if (result != 0) {
        LogLine("cannot resolve %s: %s", address.host.c_str(), gai_strerror(result));
        return false;
    }
    int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (fd < 0 || ::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
        LogLine("cannot listen on %s:%u: %s", address.host.c_str(), address.port, std::strerror(errno));
        freeaddrinfo(found);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    char host[INET6_ADDRSTRLEN] = {};
    unsigned port = 0;
    if (bound.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&bound);
        inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        port = ntohs(in6->sin6_port);
        out.label = std::string("[") + host + "]:" + std::to_string(port);
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&bound);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
        out.label = std::string(host) + ":" + std::to_string(port);
    }
    out.fd = fd;
    return true;
}

void Reap() {
    std::lock_guard<std::mutex> guard(clientsLock);
    clients.remove_if([](const std::unique_ptr<Client>& client) { return client->done.load(); });
}

void Accept(const Listener& listener, const ServerOptions& options, unsigned long& serial) {
    int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string label = "[" + listener.label + " #" + std::to_string(++serial) + "]";
    auto client = std::make_unique<Client>();
    Client* raw = client.get();
    raw->fd = fd;
    {
        std::lock_guard<std::mutex> guard(clientsLock);
        long served = std::count_if(clients.begin(), clients.end(),
                                    [](const std::unique_ptr<Client>& c) { return !c->done.load(); });
        if (served >= options.maxClients) {
            LogLine("%s refused: %ld clients served already (--max-clients)", label.c_str(), served);
            ::close(fd);
            return;
        }
        clients.push_back(std::move(client));
    }
    // Counted over every listener, in the order the connections were accepted.
    bool muted = options.mute || static_cast<long>(serial) <= options.muteFirst;
    SSL_CTX* tls = listener.tls ? tlsContext : nullptr;
    bool started = workers.Run([raw, fd, &options, label, muted, tls] {
        ServerConnection(fd, options, label, stopping, muted, tls).Run();
        std::lock_guard<std::mutex> guard(clientsLock);
        ::close(raw->fd);
        raw->fd = -1;
        raw->done = true;
    });
    if (!started) {
        LogLine("%s closed: no thread could be started to serve it", label.c_str());
        std::lock_guard<std::mutex> guard(clientsLock);
        ::close(raw->fd);
        raw->fd = -1;
        raw->done = true;
    }
}

} // namespace

int main(int argc, char** argv) {
    ServerOptions options;
    std::string error;
    if (!ParseServerOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "postern-server: %s\n%s", error.c_str(), UsageText());
        return 2;
    }
    if (!LoadSessionSide(options, error)) {
        std::fprintf(stderr, "postern-server: %s\n", error.c_str());
        return 2;
    }
    if (!options.tlsCertificate.empty() && !(tlsContext = MakeServerTlsContext(options, error))) {
        std::fprintf(stderr, "postern-server: %s\n", error.c_str());
        return 2;
    }
    SetLogQuiet(options.quiet);
    workers.SetIdleTime(std::chrono::seconds(options.idleTimeoutSeconds));
    // The signals are taken through a descriptor by the accept loop, never by a handler, so every
    // thread blocks them (threads inherit the mask).
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    ::signal(SIGPIPE, SIG_IGN);

    std::vector<Listener> listeners;
    for (const ListenAddress& address : options.listen) {
        Listener listener;
        if (!OpenListener(address, listener))
            return 1;
        listener.tls = tlsContext && !address.plain;
        listeners.push_back(listener);
        std::printf("listening %s%s\n", listener.label.c_str(), listener.tls ? " tls" : "");
    }
    std::fflush(stdout);

    std::vector<pollfd> polled;
    polled.push_back({signalFd, POLLIN, 0});
    for (const Listener& listener : listeners)
        polled.push_back({listener.fd, POLLIN, 0});
    unsigned long serial = 0;
    while (!stopping.load()) {
        int ready = ::poll(polled.data(), polled.size(), 200);
        if (ready > 0) {
            if (polled[0].revents & POLLIN) {
                signalfd_siginfo info{};
                [[maybe_unused]] ssize_t ignored = ::read(signalFd, &info, sizeof info);
                LogLine("signal %u: stopping", info.ssi_signo);
                stopping = true;
                break;
            }
            for (size_t i = 1; i < polled.size(); ++i)
                if (polled[i].revents & POLLIN)
                    Accept(listeners[i - 1], options, serial);
        }
        Reap();
        workers.JoinRetired();
    }
    for (const Listener& listener : listeners)
        ::close(listener.fd);
    {
        std::lock_guard<std::mutex> guard(clientsLock);
        for (auto& client : clients)
            if (client->fd >= 0)
                ::shutdown(client->fd, SHUT_RDWR);
    }
    workers.Stop();
    Reap();
    ::close(signalFd);
    if (tlsContext)
        SSL_CTX_free(tlsContext);
    LogLine("stopped");
    return 0;
}
