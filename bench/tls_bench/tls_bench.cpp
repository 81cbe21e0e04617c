// What TLS costs: a full login (session resumption off: every TLS connection makes a full
// handshake) and the selection over 64 servers, each over TLS and over plain TCP against the same
// reference servers, which listen both ways at once. Reports the medians, the ratios, and the
// threads the process runs while 64 TLS connections are in flight (the TLS module adds its engine's
// fixed few, none per connection).
#include "BenchReport.h"
#include "common/ServerProcess.h"
#include "common/TestCertificates.h"
#include "net/CompanionModule.h"
#include "net/ServerSelection.h"
#include "net/TransportSecurity.h"
#include "session/SessionCompanion.h"
#include "session/SessionHandle.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace postern;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int ServerCount = 64;

// Takes the vector by value, so sorting leaves the caller's order alone; for an even size it
// returns the upper of the two middle values (sorted {1, 2, 3, 4} gives index 2, so 3). It must
// not get an empty vector.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Each entry of /proc/self/task is one thread of this process; the "." and ".." entries are
// skipped. Where the directory cannot be opened the count stays 0.
int ThreadCount() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

// Turns the session's asynchronous end into a blocking wait: OnSessionDone runs on another thread
// and records the code under the lock, and Wait blocks on it.
class DoneSink final : public SessionSink {
public:
    void OnSessionDone(int code, const char* text) override {
        if (code != 0)
            std::fprintf(stderr, "session ended: %d %s\n", code, text);
        std::lock_guard<std::mutex> hold(lock_);
        done_ = true;
        code_ = code;
        changed_.notify_all();
    }
    bool Wait(int& code) {
        std::unique_lock<std::mutex> hold(lock_);
        // The predicate form ignores spurious wake-ups; ok is false only when ten seconds pass
        // without OnSessionDone.
        bool ok = changed_.wait_for(hold, std::chrono::seconds(10), [this] { return done_; });
        code = code_;
        // Cleared so that a later Wait blocks for the next session end instead of returning at
        // once.
        done_ = false;
        return ok;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
    int code_ = -1;
};

// One full login on a fresh connection; milliseconds, or a negative value when it failed.
double LoginMilliseconds(unsigned port, const TransportSecurity& security) {
    // Declared before the handle, so the handle is destroyed first and never reports to a sink
    // that is already gone.
    DoneSink sink;
    SessionHandle handle(&sink);
    // The clock starts before ConnectPlain, so the figure covers connect, the handshake and the
    // login together.
    auto start = Clock::now();
    if (!handle.ConnectPlain("127.0.0.1", port, 1, 2, 0, "alice", "wonderland", "1.2011.11.07", "", security))
        return -1;
    int code = -1;
    bool done = sink.Wait(code);
    // Read before Disconnect, so teardown is not counted.
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    handle.Disconnect();
    // A timeout or a nonzero code both give -1, which main counts as a failed round.
    return done && code == 0 ? ms : -1;
}

// Connect alone, to the moment the transport reports it connected (for TLS: verified).
class ConnectListener final : public TransportListener {
public:
    // Only the first report matters to Wait: it succeeds when the reported error is 0.
    void OnConnected(Transport*, int error) override {
        std::lock_guard<std::mutex> hold(lock_);
        done_ = true;
        error_ = error;
        changed_.notify_all();
    }
    void OnDisconnected(Transport*, int) override {}
    void OnReadable(Transport*, int) override {}
    void OnWritable(Transport*, int) override {}
    bool Wait() {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(10), [this] { return done_; }) && error_ == 0;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
    int error_ = -1;
};

// Builds a secured transport around a session companion transport and times from creation to
// OnConnected. The listener is local, so Close must run before it goes out of scope.
double ConnectMilliseconds(unsigned port, const TransportSecurity& security) {
    ConnectListener listener;
    auto start = Clock::now();
    Transport* transport = CreateSecuredTransport(
        [](uint32_t version, uint32_t reserved) {
            return SessionCompanionModule().CreateTransport(version, reserved);
        },
        security, "bench");
    if (!transport)
        return -1;
    transport->SetListener(&listener);
    // A zero return from Connect skips the wait entirely, because of the short-circuit.
    bool connected = transport->Connect(port, "127.0.0.1") != 0 && listener.Wait();
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    transport->Close();
    return connected ? ms : -1;
}

// ConnectSelected is the selection's signal that it has decided; it ends the polling loop in
// SelectionMilliseconds.
struct Owner : SelectionOwner {
    void ShowStatus(const char*) override {}
    void ConnectSelected() override { decided = true; }
    bool decided = false;
};

// The highest thread count seen just after StartProbing or at the decision; main resets it after
// the warm-up selections, so only measured rounds count.
int peakThreads = 0;

// Fills all ServerCount slots, so ports must hold at least that many entries. It then polls
// CheckProbing every 100 microseconds until the owner reports a decision.
double SelectionMilliseconds(const std::vector<unsigned>& ports, const TransportSecurity& security) {
    Owner owner;
    ServerSelection selection(owner);
    for (int i = 0; i < ServerCount; ++i)
        selection.servers[i] = {i, "bench", "127.0.0.1", static_cast<int>(ports[i]), 0, security};
    auto start = Clock::now();
    selection.StartProbing();
    // Sampled right after probing starts, when all 64 connections are in flight.
    peakThreads = std::max(peakThreads, ThreadCount());
    while (!owner.decided) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        selection.CheckProbing();
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    peakThreads = std::max(peakThreads, ThreadCount());
    // Only a decision reached by probing counts as a measurement; any other source gives -1. It is
    // read before StopProbing.
    bool probed = selection.selectionSource == SelectionSource::Probe;
    selection.StopProbing();
    return probed ? ms : -1;
}

} // namespace

int main() {
    // Any value of the variable, even an empty one, shortens the run from 200 and 30 rounds to 20
    // and 5.
    bool quick = std::getenv("POSTERN_BENCH_QUICK") != nullptr;
    int loginRounds = quick ? 20 : 200;
    int selectionRounds = quick ? 5 : 30;
    // mkdtemp rewrites the XXXXXX in place. The folder holds the authority, the server identity
    // and the accounts file, and it is removed at the end.
    char folderTemplate[] = "/tmp/postern-tls-bench-XXXXXX";
    if (!mkdtemp(folderTemplate))
        return 1;
    std::string folder = folderTemplate;
    testing_support::TestAuthority authority(folder, "bench");
    testing_support::TestIdentity identity = authority.Issue("server", {{"localhost"}, {"127.0.0.1"}});
    // The same name and password that LoginMilliseconds sends.
    std::ofstream(folder + "/accounts") << "alice wonderland\n";
    std::vector<std::string> arguments{
        "--accounts", folder + "/accounts", "--tls-cert",     identity.certificateFile,
        "--tls-key",  identity.keyFile,     "--plain-listen", "127.0.0.1:0",
        "--quiet"};
    // TLS clients verify the servers against the authority's certificate; plain is
    // default-constructed.
    TransportSecurity tls{true, authority.CertificateFile(), "", ""};
    TransportSecurity plain;

    std::vector<std::unique_ptr<testing_support::ServerProcess>> servers;
    std::vector<unsigned> tlsPorts, plainPorts;
    for (int i = 0; i < ServerCount; ++i) {
        servers.push_back(std::make_unique<testing_support::ServerProcess>(arguments, 1));
        if (!servers.back()->Started()) {
            std::fprintf(stderr, "tls_bench: postern-server did not start\n");
            return 1;
        }
        // Port(0) is the TLS listener and Port(1) the plain one; the tls and plain settings below
        // are paired with them.
        tlsPorts.push_back(servers.back()->Port(0));
        plainPorts.push_back(servers.back()->Port(1));
    }
    if (!SessionCompanionModule().Load() || !ProbeCompanionModule().Load()) {
        std::fprintf(stderr, "tls_bench: cannot load the transport module\n");
        return 1;
    }
    // Taken after the modules load but before any TLS use, as the plain baseline.
    int threadsBefore = ThreadCount();

    // Warm-up: loads the TLS module (its engines' threads start then) and libssl's providers.
    LoginMilliseconds(tlsPorts[0], tls);
    int threadsWithTls = ThreadCount();
    LoginMilliseconds(plainPorts[0], plain);
    std::vector<double> tlsLogins, plainLogins;
    int failures = 0;
    // TLS and plain logins alternate so that a change in machine load affects both. A failure in
    // either drops the whole pair, which keeps the two vectors the same length.
    for (int i = 0; i < loginRounds; ++i) {
        double a = LoginMilliseconds(tlsPorts[0], tls);
        double b = LoginMilliseconds(plainPorts[0], plain);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "login failed: tls %.1f plain %.1f\n", a, b);
            ++failures;
            continue;
        }
        tlsLogins.push_back(a);
        plainLogins.push_back(b);
    }

    std::vector<double> tlsConnects, plainConnects;
    // Results go in unchecked, so a failed connect enters the median as -1.
    for (int i = 0; i < loginRounds; ++i) {
        tlsConnects.push_back(ConnectMilliseconds(tlsPorts[0], tls));
        plainConnects.push_back(ConnectMilliseconds(plainPorts[0], plain));
    }

    // Warm-up selections are not measured; threadsAfterWarmUp is taken after them.
    SelectionMilliseconds(tlsPorts, tls);
    SelectionMilliseconds(plainPorts, plain);
    int threadsAfterWarmUp = ThreadCount();
    peakThreads = 0;
    std::vector<double> tlsSelections, plainSelections;
    for (int i = 0; i < selectionRounds; ++i) {
        double a = SelectionMilliseconds(tlsPorts, tls);
        double b = SelectionMilliseconds(plainPorts, plain);
        if (a < 0 || b < 0) {
            ++failures;
            continue;
        }
        tlsSelections.push_back(a);
        plainSelections.push_back(b);
    }
    // Modules are unloaded before servers.clear() destroys the server processes, and only then is
    // the folder deleted.
    ProbeCompanionModule().Unload();
    SessionCompanionModule().Unload();
    servers.clear();
    std::filesystem::remove_all(folder);
    if (failures)
        std::fprintf(stderr, "tls_bench: %d rounds failed and were left out\n", failures);
    // Checking the TLS vectors is enough, since the plain ones are filled in the same pairs.
    if (tlsLogins.empty() || tlsSelections.empty()) {
        // The goals are still listed, with their bounds, but without a value, and the exit code is
        // 1.
        bench::AddUnmeasured("session_login_tls_vs_plain", "<=", 1.5);
        bench::AddUnmeasured("probe_selection_64_tls_vs_plain", "<=", 2.0);
        bench::PrintGoals();
        return 1;
    }
    double tlsLogin = Median(tlsLogins), plainLogin = Median(plainLogins);
    double tlsSelection = Median(tlsSelections), plainSelection = Median(plainSelections);
    std::printf("full login, %zu rounds: TLS median %.3f ms, plain median %.3f ms\n", tlsLogins.size(),
                tlsLogin, plainLogin);
    std::printf("connect alone (TLS: to the verified handshake): TLS median %.3f ms, plain median %.3f ms\n",
                Median(tlsConnects), Median(plainConnects));
    std::printf("selection over %d servers, %zu rounds: TLS median %.2f ms, plain median %.2f ms\n",
                ServerCount, tlsSelections.size(), tlsSelection, plainSelection);
    std::printf(
        "threads: %d with the plain module, %d after one TLS login, %d after the first TLS selection, at "
        "most %d while %d TLS connections were in flight\n",
        threadsBefore, threadsWithTls, threadsAfterWarmUp, peakThreads, ServerCount);
    // For example, 3.0 ms over TLS against 2.5 ms plain gives 1.2, within 1.5.
    bench::AddGoal("session_login_tls_vs_plain", tlsLogin / plainLogin, "<=", 1.5);
    bench::AddGoal("probe_selection_64_tls_vs_plain", tlsSelection / plainSelection, "<=", 2.0);
    // The TLS module's engines are a fixed few: 64 connections in flight add no thread to those one
    // connection started.
    bench::AddGoal("tls_threads_added_for_64_connections", peakThreads - threadsWithTls, "<=", 0);
    bench::PrintGoals();
    return 0;
}
