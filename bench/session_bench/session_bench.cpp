// A full plain login against postern-server over loopback, 1000 times on fresh connections, side by
// side with its floor (LoginFloor.h): a bare single-threaded client on blocking loopback sockets that
// replays the login's own messages to the same server, enciphering and deciphering them (the server
// does all of its work for both) but building and parsing nothing. Both end on a wake-up of the
// waiting thread; that hand-off is also reported apart. Reports login time / floor, a high percentile
// of the round trips and the write-class system calls per outgoing frame.
#include "BenchReport.h"
#include "LoginFloor.h"
#include "common/ServerProcess.h"
#include "session/SessionCompanion.h"
#include "session/SessionHandle.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/perf_event.h>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using namespace postern;
using namespace bench;

namespace {

size_t allFramesSent = 0; // every frame of every login, warm-up included

// Wraps the module's transport to record the conversation and time each round trip: from the last
// send of a round to the first reply bytes.
class RecordingTransport final : public Transport {
public:
    RecordingTransport(Transport* inner, bool record) : inner_(inner), record_(record) {}

    ConversationRecorder recorder;    // the conversation, when recording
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
        if (record_)
            recorder.Sent(data, length);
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
            waitingReply_ = false;
        }
        if (record_)
            recorder.Received(buffer, static_cast<size_t>(n));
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

} // namespace

int main(int argc, char** argv) {
    int logins = std::getenv("POSTERN_BENCH_QUICK") ? 100 : 1000;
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
    std::vector<Round> shape = transports.back()->recorder.rounds;
    record = false;
    FloorClient floor(static_cast<uint16_t>(server.Port()), shape);
    for (int i = 0; i < 20; ++i) { // warm up
        loginOnce(micros);
        if (!floor.Login().sameReplies) {
            std::fprintf(stderr, "session_bench: the server answered the replayed login differently\n");
            return 1;
        }
    }

    // Logins and floor logins alternate, so that both see the same machine: on a busy one, running
    // them one after the other compared different moments rather than the two programs.
    std::vector<double> loginTimes, connectTimes, clientTimes, floorTimes, floorHandOffs;
    std::vector<std::vector<double>> roundTimes(shape.size()), floorRoundTimes(shape.size());
    std::vector<double> loginRounds, floorRounds; // every round trip of every login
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
        loginRounds.insert(loginRounds.end(), t.roundMicros.begin(), t.roundMicros.end());
        framesSent += transports.back()->framesSent;
        // The module reclaims closed transports; the wrappers of finished logins can go.
        if (transports.size() > 1)
            transports.erase(transports.begin(), transports.end() - 1);
        FloorClient::Result f = floor.Login();
        if (!f.sameReplies) {
            std::fprintf(stderr, "session_bench: floor login %d got other replies\n", i);
            return 1;
        }
        floorTimes.push_back(f.micros);
        floorHandOffs.push_back(f.handOffMicros);
        for (size_t r = 0; r < f.roundMicros.size() && r < floorRoundTimes.size(); ++r)
            floorRoundTimes[r].push_back(f.roundMicros[r]);
        floorRounds.insert(floorRounds.end(), f.roundMicros.begin(), f.roundMicros.end());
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
        writes -= floor.Sends();

    size_t roundTrips = shape.size();
    std::printf("session_bench: %d logins, %zu round trips each (connect not counted), frames per round:",
                logins, roundTrips);
    for (const Round& r : shape)
        std::printf(" %zu/%zu", r.sent.size(), r.received.size());
    std::printf("\n");
    double loginMedian = Percentile(loginTimes, 0.5), floorMedian = Percentile(floorTimes, 0.5);
    std::printf("login  median %8.1f us  p99 %8.1f us  round trips: p99.9 %8.1f us, slowest %8.1f us\n",
                loginMedian, Percentile(loginTimes, 0.99), Percentile(loginRounds, 0.999),
                Percentile(loginRounds, 1.0));
    std::printf("floor  median %8.1f us  p99 %8.1f us  round trips: p99.9 %8.1f us, slowest %8.1f us\n",
                floorMedian, Percentile(floorTimes, 0.99), Percentile(floorRounds, 0.999),
                Percentile(floorRounds, 1.0));
    std::printf(
        "hand-off from the last reply's bytes to the waiting thread's wake-up, median: login %.1f us, "
        "floor %.1f us (inside both times above)\n",
        Percentile(doneTimes, 0.5), Percentile(floorHandOffs, 0.5));
    std::printf("login  medians: setup to the connect request %.1f us, connect %.1f us; round trips:",
                Percentile(setupTimes, 0.5), Percentile(connectTimes, 0.5));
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
    // A single slowest round trip out of thousands is whatever the machine did at that moment; the
    // 99.9th percentile still speaks for the tail.
    bench::AddGoal("session_round_trip_p999_ms", Percentile(loginRounds, 0.999) / 1000.0, "<=", 5.0);
    if (perFrame >= 0)
        bench::AddGoal("session_syscalls_per_frame", perFrame, "<=", 2.0);
    else
        bench::AddUnmeasured("session_syscalls_per_frame", "<=", 2.0);
    bench::PrintGoals();
    return 0;
}
