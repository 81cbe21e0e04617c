#include "Engine.h"

#include "TcpTransport.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace postern::transport {

namespace {

constexpr int ResolverThreads = 4;
constexpr int MaxEvents = 64;
// Queued tasks run between two looks at the ready sockets.
constexpr int TasksPerRound = 4;
// Marks the wake-up descriptor in epoll; transport ids start at 1.
constexpr uint64_t WakeId = 0;

// getaddrinfo for a stream connection; 0 or the error (errno for a system error).
int LookUp(const std::string& host, uint32_t port, int flags, std::vector<ResolvedAddress>& addresses) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | flags;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int result = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    int error = result == 0 ? 0 : (result == EAI_SYSTEM ? errno : result);
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        ResolvedAddress address{};
        std::memcpy(&address.address, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        addresses.push_back(address);
    }
    if (found)
        freeaddrinfo(found);
    return error;
}

} // namespace

Engine::Engine() = default;

Engine::~Engine() {
    Stop();
}

bool Engine::Start() {
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epollFd_ < 0 || wakeFd_ < 0)
        return false;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = WakeId;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &event) != 0)
        return false;
    ioThread_ = std::thread([this] { RunIo(); });
    for (int i = 0; i < ResolverThreads; ++i)
        resolvers_.emplace_back([this] { RunResolver(); });
    return true;
}

void Engine::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    Wake();
    if (ioThread_.joinable())
        ioThread_.join();
    {
        std::lock_guard<std::mutex> guard(lookupLock_);
        lookupsStopping_ = true;
    }
    lookupReady_.notify_all();
    for (std::thread& resolver : resolvers_)
        resolver.join();
    resolvers_.clear();
    std::unordered_map<uint64_t, TcpTransport*> remaining;
    {
        std::lock_guard<std::mutex> guard(lock_);
        remaining.swap(transports_);
        tasks_.clear();
    }
    for (auto& entry : remaining)
        delete entry.second;
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    if (epollFd_ >= 0)
        ::close(epollFd_);
    wakeFd_ = epollFd_ = -1;
}

TcpTransport* Engine::CreateTransport() {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_ || epollFd_ < 0)
        return nullptr;
    uint64_t id = nextId_++;
    auto* transport = new TcpTransport(*this, id);
    transports_.emplace(id, transport);
    return transport;
}

TcpTransport* Engine::Find(uint64_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = transports_.find(id);
    return it == transports_.end() ? nullptr : it->second;
}

void Engine::Wake() {
    if (wakeFd_ < 0)
        return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
}

void Engine::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_)
            return;
        tasks_.push_back(std::move(task));
    }
    Wake();
}

void Engine::Retire(uint64_t id) {
    Post([this, id] {
        TcpTransport* transport = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = transports_.find(id);
            if (it == transports_.end())
                return;
            transport = it->second;
            transports_.erase(it);
        }
        delete transport;
    });
}

bool Engine::Register(int fd, uint64_t id) {
    epoll_event event{};
    // Edge-triggered: the transport keeps calling its listener while data remains, so an idle
    // listener that leaves bytes unread does not make this thread spin.
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.u64 = id;
    return epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void Engine::Unregister(int fd) {
    if (fd >= 0 && epollFd_ >= 0)
        epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
}

void Engine::Resolve(uint64_t id, const std::string& host, uint32_t port) {
    // A numeric address needs no lookup: sending it through a resolver thread put one more thread
    // wake-up in front of every connect to an address given as digits.
    std::vector<ResolvedAddress> numeric;
    if (LookUp(host, port, AI_NUMERICHOST, numeric) == 0 && !numeric.empty()) {
        Post([this, id, numeric = std::move(numeric)]() mutable {
            if (TcpTransport* transport = Find(id))
                transport->OnResolved(0, std::move(numeric));
        });
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lookupLock_);
        lookups_.push_back({id, host, port});
    }
    lookupReady_.notify_one();
}

void Engine::RunResolver() {
    for (;;) {
        Lookup lookup;
        {
            std::unique_lock<std::mutex> guard(lookupLock_);
            lookupReady_.wait(guard, [this] { return lookupsStopping_ || !lookups_.empty(); });
            if (lookupsStopping_)
                return;
            lookup = std::move(lookups_.front());
            lookups_.pop_front();
        }
        std::vector<ResolvedAddress> addresses;
        int error = LookUp(lookup.host, lookup.port, 0, addresses);
        uint64_t id = lookup.id;
        Post([this, id, error, addresses = std::move(addresses)]() mutable {
            if (TcpTransport* transport = Find(id))
                transport->OnResolved(error, std::move(addresses));
        });
    }
}

void Engine::RunIo() {
    epoll_event events[MaxEvents];
    std::vector<uint64_t> again;
    // Tasks taken from the queue and not yet run, oldest first. A few run per round between looks
    // at the sockets: a burst of connects (one task each) would otherwise keep a reply that has
    // already arrived waiting until the last of them has run.
    std::deque<std::function<void()>> pending;
    for (;;) {
        bool busy = !again.empty() || !pending.empty();
        int count = epoll_wait(epollFd_, events, MaxEvents, busy ? 0 : -1);
        if (count < 0 && errno != EINTR)
            break;
        std::vector<uint64_t> revisit;
        revisit.swap(again);
        for (int i = 0; i < count; ++i) {
            uint64_t id = events[i].data.u64;
            if (id == WakeId) {
                uint64_t value;
                [[maybe_unused]] ssize_t ignored = ::read(wakeFd_, &value, sizeof value);
                continue;
            }
            if (TcpTransport* transport = Find(id); transport && transport->OnEvents(events[i].events))
                again.push_back(id);
        }
        // Transports that still had data after their turn in the previous round.
        for (uint64_t id : revisit)
            if (TcpTransport* transport = Find(id); transport && transport->OnEvents(EPOLLIN))
                again.push_back(id);
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_)
                return;
            for (auto& task : tasks_)
                pending.push_back(std::move(task));
            tasks_.clear();
        }
        for (int run = 0; run < TasksPerRound && !pending.empty(); ++run) {
            std::function<void()> task = std::move(pending.front());
            pending.pop_front();
            task();
        }
    }
}

} // namespace postern::transport
