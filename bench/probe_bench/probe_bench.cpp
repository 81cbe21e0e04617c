// Time from StartProbing to the selection with 64 reference servers on loopback (the selection falls
// at the first finished handshake), side by side with a plain single-threaded poll() client that
// connects to the same 64 servers, serving the handshakes from its first connect on, and stops at its
// first completed one once every connect is made: StartProbing connects all 64 before it returns.
// Reports the median and the 95th percentile of both, and the ratio of the medians.
#include "BenchReport.h"
#include "common/ServerProcess.h"
#include "net/CompanionModule.h"
#include "net/MessageFrame.h"
#include "net/ServerSelection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int ServerCount = 64;

struct Owner : postern::SelectionOwner {
    void ShowStatus(const char*) override {}
    void ConnectSelected() override { decided = true; }
    bool decided = false;
};

// Per round, the milliseconds StartProbing took to return (it creates and connects every probe).
std::vector<double> startTimes;

double SelectionMilliseconds(const std::vector<unsigned>& ports) {
    Owner owner;
    postern::ServerSelection selection(owner);
    for (int i = 0; i < ServerCount; ++i)
        selection.servers[i] = {i, "bench", "127.0.0.1", static_cast<int>(ports[i]), 0};
    auto start = Clock::now();
    selection.StartProbing();
    startTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    while (!owner.decided) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        selection.CheckProbing();
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (selection.selectionSource != postern::SelectionSource::Probe)
        std::fprintf(stderr, "probe_bench: a round ended without a completed probe\n");
    selection.StopProbing();
    return ms;
}

std::string Frame(uint16_t type, const std::vector<uint8_t>& payload) {
    postern::MessageCipher cipher;
    std::vector<uint8_t> buffer(postern::FrameHeaderSize + payload.size());
    postern::FrameWriter writer(buffer.data(), buffer.size(), type);
    writer.PutBytes(payload.data(), payload.size());
    size_t size = writer.Finish(cipher, postern::GetCipherSettings().fixedIv);
    return std::string(reinterpret_cast<char*>(buffer.data()), size);
}

// The anchor: non-blocking sockets and poll(), deciphering replies the same way.
double RawMilliseconds(const std::vector<unsigned>& ports) {
    const std::string hello = Frame(postern::HelloMessage, {1, 0, 0, 0});
    const std::string request = Frame(postern::RequestMessage, {});
    struct Connection {
        int fd;
        bool connected = false;
        std::string inbound;
    };
    std::vector<Connection> connections;
    std::vector<pollfd> polled;
    connections.reserve(ports.size());
    polled.reserve(ports.size());
    postern::MessageCipher cipher;
    bool done = false;
    // One poll over the connections made so far, and whatever it reports handled; false when the
    // poll timed out or failed.
    auto service = [&](int timeoutMs) {
        if (::poll(polled.data(), polled.size(), timeoutMs) <= 0)
            return false;
        for (size_t i = 0; i < polled.size() && !done; ++i) {
            Connection& c = connections[i];
            if (!c.connected && (polled[i].revents & POLLOUT)) {
                c.connected = true;
                polled[i].events = POLLIN;
                ::send(c.fd, hello.data(), hello.size(), MSG_NOSIGNAL);
            }
            if (!(polled[i].revents & POLLIN))
                continue;
            char buffer[1024];
            ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                polled[i].fd = -1;
                continue;
            }
            c.inbound.append(buffer, static_cast<size_t>(n));
            while (c.inbound.size() >= 4) {
                auto header = postern::ReadFrameHeader(reinterpret_cast<const uint8_t*>(c.inbound.data()));
                if (c.inbound.size() < 4u + header.length)
                    break;
                std::vector<uint8_t> payload(c.inbound.begin() + 4, c.inbound.begin() + 4 + header.length);
                cipher.DecryptStream(payload.data(), payload.data(), payload.size(),
                                     postern::GetCipherSettings().fixedIv);
                c.inbound.erase(0, 4u + header.length);
                if (header.type == postern::HelloMessage)
                    ::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL);
                else if (header.type == postern::KeyMessage)
                    done = true;
            }
        }
        return true;
    };
    auto start = Clock::now();
    // Each connect is followed by a poll that does not wait, so that the servers reached first are
    // served while the later connects are still being made, as the selection serves them.
    for (unsigned port : ports) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        connections.push_back(Connection{fd, false, {}});
        polled.push_back({fd, POLLOUT | POLLIN, 0});
        if (!done)
            service(0);
    }
    while (!done && service(5000)) {
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    for (Connection& c : connections)
        ::close(c.fd);
    return ms;
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

} // namespace

int main() {
    int rounds = std::getenv("POSTERN_BENCH_QUICK") ? 5 : 40;
    std::vector<std::unique_ptr<testing_support::ServerProcess>> servers;
    std::vector<unsigned> ports;
    for (int i = 0; i < ServerCount; ++i) {
        servers.push_back(std::make_unique<testing_support::ServerProcess>());
        if (!servers.back()->Started()) {
            std::fprintf(stderr, "probe_bench: postern-server did not start\n");
            return 1;
        }
        ports.push_back(servers.back()->Port());
    }
    if (!postern::ProbeCompanionModule().Load()) {
        std::fprintf(stderr, "probe_bench: cannot load the transport module\n");
        return 1;
    }
    // One warm-up round each: the first loads libcrypto's providers and starts the module's threads.
    SelectionMilliseconds(ports);
    RawMilliseconds(ports);
    startTimes.clear();
    std::vector<double> ours, raw;
    for (int i = 0; i < rounds; ++i) {
        ours.push_back(SelectionMilliseconds(ports));
        raw.push_back(RawMilliseconds(ports));
    }
    double oursMedian = Percentile(ours, 0.5), rawMedian = Percentile(raw, 0.5);
    std::printf("selection over %d servers, %d rounds: median %.2f ms, p95 %.2f ms\n", ServerCount, rounds,
                oursMedian, Percentile(ours, 0.95));
    std::printf("  of which StartProbing (creating and connecting all 64 probes): median %.2f ms\n",
                Percentile(startTimes, 0.5));
    std::printf("plain poll() client (anchor):        median %.2f ms, p95 %.2f ms\n", rawMedian,
                Percentile(raw, 0.95));
    postern::ProbeCompanionModule().Unload();
    bench::AddGoal("probe_selection_64_vs_poll_client", rawMedian / oursMedian, ">=", 1.0);
    bench::PrintGoals();
    return 0;
}
