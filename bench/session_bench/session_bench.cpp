// A full plain login against postern-server over loopback, 1000 times on fresh connections, side by
// side with its floor: the same round trips with frames of the same sizes over plain loopback
// sockets, without cipher or parsing. Reports login time / floor, the slowest round trip and the
// write-class system calls per outgoing frame.
#include "BenchReport.h"
#include "common/ServerProcess.h"
#include "session/SessionCompanion.h"
#include "session/SessionHandle.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <linux/perf_event.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace postern;
using Clock = std::chrono::steady_clock;

namespace {

size_t allFramesSent = 0; // every frame of every login, warm-up included
// The floor's client sends from this process too: its calls are taken off the counted total.
long long floorClientSends = 0;

double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// The shape of one login as the client saw it: per round, the frames it sent and the frames it got.
struct Round {
    std::vector<size_t> sent;
    std::vector<size_t> received;
};

// Wraps the module's transport to record the conversation and time each round trip: from the last
// send of a round to the first reply bytes.
class RecordingTransport final : public Transport {
public:
    RecordingTransport(Transport* inner, bool record) : inner_(inner), record_(record) {}

    std::vector<Round> rounds;
    double slowestRoundMicros = 0;
    std::vector<double> roundMicros;  // per round, send to first reply bytes
    std::vector<double> clientMicros; // per reply, readable callback to the next send
    Clock::time_point readableAt;
    bool replied_ = true;
    Clock::time_point connectAt, connectedAt, lastReceivedAt;
    size_t framesSent = 0;

    uint32_t InterfaceVersion() const override { return inner_->InterfaceVersion(); }
    void SetListener(TransportListener* listener) override {
        listener_ = listener;
        inner_->SetListener(listener ? &relay_ : nullptr);
    }
    TransportListener* Listener() const override { return listener_; }
    TransportState State() const override { return inner_->State(); }
    int LastError() const override { return inner_->LastError(); }
    bool PeerAddress(char* b, size_t s) const override { return inner_->PeerAddress(b, s); }
    uint16_t LocalPort() const override { return inner_->LocalPort(); }
    uint64_t BytesSent() const override { return inner_->BytesSent(); }
    int Connect(uint32_t port, const char* host) override {
        connectAt = Clock::now();
        return inner_->Connect(port, host);
    }
    uint64_t BytesReceived() const override { return inner_->BytesReceived(); }
    size_t Available() const override { return inner_->Available(); }
    size_t Queued() const override { return inner_->Queued(); }
    void Close() override { inner_->Close(); }
    int Send(const void* data, size_t length, int flags) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (waitingReply_ == false && !rounds.empty() && !rounds.back().received.empty())
            rounds.push_back({});
        if (rounds.empty())
            rounds.push_back({});
        if (record_)
            rounds.back().sent.push_back(length);
        ++framesSent;
        ++allFramesSent;
        lastSend_ = Clock::now();
        if (!replied_)
            clientMicros.push_back(Micros(lastSend_ - readableAt));
        replied_ = true;
        waitingReply_ = true;
        return inner_->Send(data, length, flags);
    }
    bool IsOpen() const override { return inner_->IsOpen(); }
    int Receive(void* buffer, size_t maxLength, int flags) override {
        int n = inner_->Receive(buffer, maxLength, flags);
        if (n <= 0)
            return n;
        std::lock_guard<std::mutex> hold(lock_);
        lastReceivedAt = Clock::now();
        if (waitingReply_) {
            double round = Micros(Clock::now() - lastSend_);
            roundMicros.push_back(round);
            slowestRoundMicros = std::max(slowestRoundMicros, round);
            waitingReply_ = false;
        }
        if (rounds.empty())
            rounds.push_back({});
        if (record_) {
            // Frame headers are in the clear: split the stream into the server's frames.
            pending_.append(static_cast<const char*>(buffer), static_cast<size_t>(n));
            while (pending_.size() >= 4) {
                size_t length = static_cast<uint8_t>(pending_[0]) | static_cast<uint8_t>(pending_[1]) << 8;
                if (pending_.size() < 4 + length)
                    break;
                rounds.back().received.push_back(4 + length);
                pending_.erase(0, 4 + length);
            }
        }
        return n;
    }

private:
    // Hands the module's callbacks on with this wrapper as the transport.
    class Relay final : public TransportListener {
    public:
        explicit Relay(RecordingTransport& owner) : owner_(owner) {}
        void OnConnected(Transport*, int e) override {
            owner_.connectedAt = Clock::now();
            owner_.listener_->OnConnected(&owner_, e);
        }
        void OnDisconnected(Transport*, int r) override { owner_.listener_->OnDisconnected(&owner_, r); }
        void OnReadable(Transport*, int e) override {
            if (owner_.replied_) {
                owner_.readableAt = Clock::now();
                owner_.replied_ = false;
            }
            owner_.listener_->OnReadable(&owner_, e);
        }
        void OnWritable(Transport*, int v) override { owner_.listener_->OnWritable(&owner_, v); }

    private:
        RecordingTransport& owner_;
    };

    Transport* inner_;
    bool record_;
    TransportListener* listener_ = nullptr;
    Relay relay_{*this};
    std::mutex lock_;
    Clock::time_point lastSend_;
    bool waitingReply_ = false;
    std::string pending_;
};

class DoneSink final : public SessionSink {
public:
    void OnSessionDone(int code, const char*) override {
        std::lock_guard<std::mutex> hold(lock_);
        done_ = true;
        code_ = code;
        changed_.notify_all();
    }
    bool Wait(int& code) {
        std::unique_lock<std::mutex> hold(lock_);
        bool ok = changed_.wait_for(hold, std::chrono::seconds(10), [this] { return done_; });
        code = code_;
        done_ = false;
        return ok;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
    int code_ = -1;
};

// Counts one system call by its tracepoint in this thread and in every thread or process started
// after it (a reading includes the inherited counts, live or ended).
class SyscallCounter {
public:
    explicit SyscallCounter(const char* name) {
        std::ifstream idFile(std::string("/sys/kernel/tracing/events/syscalls/") + name + "/id");
        uint64_t id = 0;
        if (!(idFile >> id))
            return;
        perf_event_attr attr{};
        attr.size = sizeof(attr);
        attr.type = PERF_TYPE_TRACEPOINT;
        attr.config = id;
        attr.inherit = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~SyscallCounter() {
        if (fd_ >= 0)
            close(fd_);
    }
    // -1 when the counter could not be opened.
    long long Value() const {
        uint64_t value = 0;
        if (fd_ < 0 || read(fd_, &value, sizeof(value)) != sizeof(value))
            return -1;
        return static_cast<long long>(value);
    }

private:
    int fd_ = -1;
};

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// The floor: a plain loopback server that, per round, reads the client's bytes and answers with the
// recorded frame sizes, each in one send. It runs in a process of its own, as postern-server does, so
// that both sides of the comparison cross the same process boundary. It is started before the system
// call counters exist (they would count a child's calls too) and gets the shape later through a pipe.
class FloorServer {
public:
    FloorServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(fd_, 64);
        socklen_t length = sizeof(address);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        int shapePipe[2];
        if (pipe2(shapePipe, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(shapePipe[1]);
            if (ReadShape(shapePipe[0]))
                Serve();
            _exit(0);
        }
        close(shapePipe[0]);
        shapeFd_ = shapePipe[1];
        close(fd_);
    }
    ~FloorServer() {
        if (shapeFd_ >= 0)
            close(shapeFd_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    uint16_t Port() const { return port_; }
    // Rounds, then per round the sent count and sizes and the received count and sizes.
    void SetShape(const std::vector<Round>& shape) {
        std::vector<uint64_t> words{shape.size()};
        for (const Round& round : shape) {
            words.push_back(round.sent.size());
            words.insert(words.end(), round.sent.begin(), round.sent.end());
            words.push_back(round.received.size());
            words.insert(words.end(), round.received.begin(), round.received.end());
        }
        [[maybe_unused]] ssize_t ignored = write(shapeFd_, words.data(), words.size() * sizeof(uint64_t));
        close(shapeFd_);
        shapeFd_ = -1;
    }

private:
    bool ReadShape(int fd) {
        std::vector<uint64_t> words;
        uint64_t word = 0;
        while (read(fd, &word, sizeof(word)) == sizeof(word))
            words.push_back(word);
        close(fd);
        size_t at = 0;
        auto next = [&]() -> uint64_t { return at < words.size() ? words[at++] : 0; };
        for (uint64_t rounds = next(); rounds > 0; --rounds) {
            Round round;
            for (uint64_t n = next(); n > 0; --n)
                round.sent.push_back(next());
            for (uint64_t n = next(); n > 0; --n)
                round.received.push_back(next());
            shape_.push_back(round);
        }
        return !shape_.empty();
    }

    void Serve() {
        std::vector<char> buffer(65536, 'x');
        for (;;) {
            int client = accept(fd_, nullptr, nullptr);
            if (client < 0)
                return;
            int on = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
            for (const Round& round : shape_) {
                size_t want = 0;
                for (size_t s : round.sent)
                    want += s;
                while (want > 0) {
                    ssize_t n = recv(client, buffer.data(), std::min(want, buffer.size()), 0);
                    if (n <= 0)
                        break;
                    want -= static_cast<size_t>(n);
                }
                for (size_t s : round.received)
                    send(client, buffer.data(), s, MSG_NOSIGNAL);
            }
            close(client);
        }
    }

    std::vector<Round> shape_;
    int fd_ = -1;
    int shapeFd_ = -1;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// One floor login: connect, then per round send the frames (one send each) and read the replies.
// Timed like a login: from the start of the connect to the last reply's bytes (a login's time ends
// when the session reports done, before the connection is closed), and each round trip from before
// the round's last send, as the login's are (on loopback a send can return only after the peer has
// already answered).
double FloorLogin(uint16_t port, const std::vector<Round>& shape, double& slowestRound,
                  std::vector<std::vector<double>>* roundTimes = nullptr) {
    std::vector<char> buffer(65536, 'y');
    auto start = Clock::now();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    for (size_t index = 0; index < shape.size(); ++index) {
        const Round& round = shape[index];
        Clock::time_point sent = Clock::now();
        for (size_t s : round.sent) {
            sent = Clock::now();
            send(fd, buffer.data(), s, MSG_NOSIGNAL);
            ++floorClientSends;
        }
        size_t want = 0;
        for (size_t s : round.received)
            want += s;
        bool first = true;
        while (want > 0) {
            ssize_t n = recv(fd, buffer.data(), std::min(want, buffer.size()), 0);
            if (n <= 0)
                break;
            if (first) {
                double round = Micros(Clock::now() - sent);
                slowestRound = std::max(slowestRound, round);
                if (roundTimes)
                    (*roundTimes)[index].push_back(round);
            }
            first = false;
            want -= static_cast<size_t>(n);
        }
    }
    double micros = Micros(Clock::now() - start);
    close(fd);
    return micros;
}

} // namespace

int main(int argc, char** argv) {
    int logins = 1000;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quick") == 0)
            logins = 100;

    char accounts[] = "/tmp/postern-bench-accounts-XXXXXX";
    int fd = mkstemp(accounts);
    const char line[] = "bench secret\n";
    if (fd < 0 || write(fd, line, sizeof(line) - 1) != static_cast<ssize_t>(sizeof(line) - 1))
        return 1;
    close(fd);
    testing_support::ServerProcess server({"--accounts", accounts, "--quiet"});
    FloorServer floor;
    // Opened before the transport module starts its threads, so that their calls are counted too.
    std::vector<std::unique_ptr<SyscallCounter>> sendCalls;
    for (const char* name : {"sys_enter_sendto", "sys_enter_sendmsg", "sys_enter_write", "sys_enter_writev"})
        sendCalls.push_back(std::make_unique<SyscallCounter>(name));
    if (!server.Started() || !SessionCompanionModule().Load(POSTERN_BINARY_DIR "/lib")) {
        std::fprintf(stderr, "session_bench: server or transport module missing\n");
        return 1;
    }

    // The wrappers outlive the handle, whose client may still hold the last one.
    std::vector<std::unique_ptr<RecordingTransport>> transports;
    DoneSink sink;
    SessionHandle handle(&sink);
    bool record = true;
    SessionOptions options = handle.Options();
    options.transportFactory = [&](uint32_t version, uint32_t reserved) -> Transport* {
        Transport* inner = SessionCompanionModule().CreateTransport(version, reserved);
        if (!inner)
            return nullptr;
        transports.push_back(std::make_unique<RecordingTransport>(inner, record));
        return transports.back().get();
    };
    handle.SetOptions(options);

    // The identity is given, so that the login measures the protocol and not the machine scan.
    const std::string identity = "4BFEBFBFF0003GenuineIntel       S9CHARSXX02FC00";
    // Where a login's time goes besides its round trips: from the call to the transport's connect
    // request, and from the last reply's bytes to the caller learning that the session is done.
    std::vector<double> setupTimes, doneTimes;
    Clock::time_point loginStart, loginEnd;
    auto loginOnce = [&](double& micros) {
        auto start = loginStart = Clock::now();
        if (!handle.ConnectPlain("127.0.0.1", server.Port(), 1, 2, 0, "bench", "secret", "1.2011.11.07",
                                 identity))
            return false;
        int code = -1;
        bool done = sink.Wait(code);
        loginEnd = Clock::now();
        micros = Micros(loginEnd - start);
        handle.Disconnect();
        return done && code == 0;
    };

    double micros = 0;
    if (!loginOnce(micros)) {
        std::fprintf(stderr, "session_bench: the first login failed\n");
        return 1;
    }
    std::vector<Round> shape = transports.back()->rounds;
    record = false;
    floor.SetShape(shape);
    double slowestFloorRound = 0;
    for (int i = 0; i < 20; ++i) { // warm up
        loginOnce(micros);
        FloorLogin(floor.Port(), shape, slowestFloorRound);
    }
    slowestFloorRound = 0;

    // Logins and floor logins alternate, so that both see the same machine: on a busy one, running
    // them one after the other compared different moments rather than the two programs.
    std::vector<double> loginTimes, connectTimes, clientTimes, floorTimes;
    std::vector<std::vector<double>> roundTimes(shape.size()), floorRoundTimes(shape.size());
    double slowestLoginRound = 0;
    size_t framesSent = 0;
    for (int i = 0; i < logins; ++i) {
        if (!loginOnce(micros)) {
            std::fprintf(stderr, "session_bench: login %d failed\n", i);
            return 1;
        }
        loginTimes.push_back(micros);
        const RecordingTransport& t = *transports.back();
        connectTimes.push_back(Micros(t.connectedAt - t.connectAt));
        setupTimes.push_back(Micros(t.connectAt - loginStart));
        doneTimes.push_back(Micros(loginEnd - t.lastReceivedAt));
        clientTimes.insert(clientTimes.end(), t.clientMicros.begin(), t.clientMicros.end());
        for (size_t r = 0; r < t.roundMicros.size() && r < roundTimes.size(); ++r)
            roundTimes[r].push_back(t.roundMicros[r]);
        slowestLoginRound = std::max(slowestLoginRound, transports.back()->slowestRoundMicros);
        framesSent += transports.back()->framesSent;
        // The module reclaims closed transports; the wrappers of finished logins can go.
        if (transports.size() > 1)
            transports.erase(transports.begin(), transports.end() - 1);
        floorTimes.push_back(FloorLogin(floor.Port(), shape, slowestFloorRound, &floorRoundTimes));
    }
    handle.Disconnect();

    // The module's threads end here, which adds their counts to the totals.
    transports.clear();
    handle.SetOptions(DefaultSessionOptions());
    SessionCompanionModule().Unload();
    long long writes = 0;
    for (const auto& counter : sendCalls)
        writes = counter->Value() < 0 || writes < 0 ? -1 : writes + counter->Value();
    if (writes >= 0)
        writes -= floorClientSends;

    size_t roundTrips = shape.size();
    std::printf("session_bench: %d logins, %zu round trips each (connect not counted), frames per round:",
                logins, roundTrips);
    for (const Round& r : shape)
        std::printf(" %zu/%zu", r.sent.size(), r.received.size());
    std::printf("\n");
    double loginMedian = Percentile(loginTimes, 0.5), floorMedian = Percentile(floorTimes, 0.5);
    std::printf("login  median %8.1f us  p99 %8.1f us  slowest round trip %8.1f us\n", loginMedian,
                Percentile(loginTimes, 0.99), slowestLoginRound);
    std::printf("floor  median %8.1f us  p99 %8.1f us  slowest round trip %8.1f us\n", floorMedian,
                Percentile(floorTimes, 0.99), slowestFloorRound);
    std::printf("login  medians: setup to the connect request %.1f us, connect %.1f us, last reply to done "
                "%.1f us; round trips:",
                Percentile(setupTimes, 0.5), Percentile(connectTimes, 0.5), Percentile(doneTimes, 0.5));
    for (const std::vector<double>& r : roundTimes)
        std::printf(" %.1f", r.empty() ? 0.0 : Percentile(r, 0.5));
    std::printf(" us\n");
    std::printf(
        "login  client time from a reply's arrival to the next request: median %.1f us, p99 %.1f us\n",
        clientTimes.empty() ? 0.0 : Percentile(clientTimes, 0.5),
        clientTimes.empty() ? 0.0 : Percentile(clientTimes, 0.99));
    std::printf("floor  round trip medians:");
    for (const std::vector<double>& r : floorRoundTimes)
        std::printf(" %.1f", r.empty() ? 0.0 : Percentile(r, 0.5));
    std::printf(" us\n");
    double perFrame =
        allFramesSent && writes >= 0 ? static_cast<double>(writes) / static_cast<double>(allFramesSent) : -1;
    std::printf("client send/write system calls: %lld for %zu frames sent (-1: no tracepoint access)\n",
                writes, allFramesSent);
    unlink(accounts);

    bench::AddGoal("session_login_median_vs_floor", loginMedian / floorMedian, "<=", 1.3);
    bench::AddGoal("session_login_p99_vs_floor_p99",
                   Percentile(loginTimes, 0.99) / Percentile(floorTimes, 0.99), "<=", 1.3);
    bench::AddGoal("session_slowest_round_trip_ms", slowestLoginRound / 1000.0, "<=", 5.0);
    if (perFrame >= 0)
        bench::AddGoal("session_syscalls_per_frame", perFrame, "<=", 2.0);
    bench::PrintGoals();
    return 0;
}
