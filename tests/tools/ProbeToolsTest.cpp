// postern-client probe against postern-server processes on loopback.
#include "common/ServerProcess.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::RunCommand;
using testing_support::ServerProcess;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string Client = POSTERN_BINARY_DIR "/bin/postern-client";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The other two servers hold their answers for longer than the test runs, so the fast one is the
// only one that can complete however loaded the machine is.
TEST(ProbeTool, PrintsEveryProbeAndTheFastestServer) {
    const std::vector<std::string> neverAnswers{"--delay-ms", "600000"};
    ServerProcess slow(neverAnswers), fast, middle(neverAnswers);
    ASSERT_TRUE(slow.Started() && fast.Started() && middle.Started());
    std::string output;
    int status = RunCommand(Client + " probe --server " + slow.Address() + " --server " + fast.Address() +
                                " --server " + middle.Address() + " --timeout 600",
                            &output);
    EXPECT_EQ(0, status) << output;
    auto lines = Lines(output);
    ASSERT_EQ(4u, lines.size()) << output;
    EXPECT_EQ(0u, lines[0].rfind("0 " + slow.Address() + " ", 0)) << lines[0];
    EXPECT_EQ(0u, lines[1].rfind("1 " + fast.Address() + " Completed ", 0)) << lines[1];
    EXPECT_EQ(0u, lines[2].rfind("2 " + middle.Address() + " ", 0)) << lines[2];
    for (int i : {0, 2})
        EXPECT_TRUE(lines[i].find(" HelloSent 0") != std::string::npos ||
                    lines[i].find(" RequestSent 0") != std::string::npos)
            << "still waiting when probing ended: " << lines[i];
    EXPECT_EQ("selected " + fast.Address(), lines[3]);
}

TEST(ProbeTool, ReadsAServerListFileAndFallsBackWhenNothingCompletes) {
    ServerProcess good, refusing({"--hello-result", "0"});
    ASSERT_TRUE(good.Started() && refusing.Started());
    TempDir dir;
    WriteFile(dir / "list.xml", "<list><servers><server id='4' name='good' host='127.0.0.1' port='" +
                                    std::to_string(good.Port()) + "'/></servers></list>");
    std::string output;
    EXPECT_EQ(0, RunCommand(Client + " probe --servers " + dir / "list.xml", &output)) << output;
    EXPECT_NE(std::string::npos, output.find("4 " + good.Address() + " Completed ")) << output;
    EXPECT_NE(std::string::npos, output.find("selected " + good.Address())) << output;

    // Only a refusing server: the choice is entry 0 itself, reported as a fallback.
    output.clear();
    EXPECT_EQ(1, RunCommand(Client + " probe --server " + refusing.Address() + " 2>&1", &output)) << output;
    EXPECT_NE(std::string::npos, output.find("0 " + refusing.Address() + " Failed 0")) << output;
    EXPECT_NE(std::string::npos, output.find("selected " + refusing.Address())) << output;
    EXPECT_NE(std::string::npos, output.find("fallback")) << output;

    // A missing list leaves no servers: the default host at once.
    output.clear();
    EXPECT_EQ(
        1, RunCommand(Client + " probe --servers " + dir / "missing.xml" + " --default 127.0.0.1:4999 2>&1",
                      &output));
    EXPECT_NE(std::string::npos, output.find("cannot read the server list")) << output;
    EXPECT_NE(std::string::npos, output.find("selected 127.0.0.1:4999")) << output;
}

TEST(ProbeTool, RefusesBadUsage) {
    for (std::string arguments :
         {"", "probe", "probe --server", "probe --server nohost", "probe --server h:0",
          "probe --server h:1 --timeout -1", "probe --server h:1 --timeout x",
          "probe --servers a.xml --server h:1", "probe --bogus 1", "other"}) {
        std::string output;
        EXPECT_EQ(2, RunCommand(Client + " " + arguments + " 2>&1", &output)) << arguments;
        EXPECT_FALSE(output.empty()) << arguments;
    }
}

// Both ends take the key and IV from the environment; different values cannot talk, and a malformed
// value is refused and the built-in one used.
TEST(ProbeTool, CipherSettingsComeFromTheEnvironment) {
    const std::string otherKey(64, 'c');
    setenv("POSTERN_CIPHER_KEY", otherKey.c_str(), 1);
    ServerProcess other;
    unsetenv("POSTERN_CIPHER_KEY");
    ServerProcess standard;
    ASSERT_TRUE(other.Started() && standard.Started());

    std::string output;
    EXPECT_EQ(1, RunCommand(Client + " probe --server " + other.Address() + " 2>&1", &output)) << output;
    EXPECT_NE(std::string::npos, output.find(" Failed ")) << output;
    // On the built-in key the tool says, once, that the messages can be read by anyone on the way.
    EXPECT_EQ(1u, Count(output, "the built-in cipher key is in use")) << output;
    output.clear();
    EXPECT_EQ(0, RunCommand("POSTERN_CIPHER_KEY=" + otherKey + " " + Client + " probe --server " +
                                other.Address() + " 2>&1",
                            &output))
        << output;
    EXPECT_EQ(std::string::npos, output.find("built-in cipher key")) << output;
    output.clear();
    EXPECT_EQ(0, RunCommand("POSTERN_CIPHER_KEY=12xyz POSTERN_CIPHER_IV= " + Client + " probe --server " +
                                standard.Address() + " 2>&1",
                            &output))
        << output;
    EXPECT_NE(std::string::npos, output.find("POSTERN_CIPHER_KEY must be exactly 64 hexadecimal digits"))
        << output;
    EXPECT_NE(std::string::npos, output.find("POSTERN_CIPHER_IV must be exactly 32 hexadecimal digits"))
        << output;
    EXPECT_EQ(std::string::npos, output.find("12xyz")) << "the refused value is not repeated";
}

// The server stops without waiting for the client it is serving: the client sees the connection
// end (its probe fails) long before its own time-out would end the probe.
TEST(ProbeTool, ServerStopsCleanlyWithClientsConnected) {
    for (int signal : {SIGINT, SIGTERM}) {
        ServerProcess server({"--delay-ms", "600000"});
        ASSERT_TRUE(server.Started());
        std::string clientOutput;
        std::thread client([&] {
            RunCommand(Client + " probe --server " + server.Address() + " --timeout 60", &clientOutput);
        });
        // Signal once the client's hello has arrived, so that a client is being served.
        for (int i = 0; i < 6000 && server.ErrorOutput().find("recv type 1 length 4") == std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(0, server.StopWith(signal));
        client.join();
        EXPECT_EQ(0u, clientOutput.rfind("0 " + server.Address() + " Failed 0\n", 0)) << clientOutput;
        std::string log = server.ErrorOutput();
        EXPECT_NE(std::string::npos, log.find("recv type 1 length 4")) << log;
        EXPECT_NE(std::string::npos, log.find("stopped")) << log;
    }
}

// A connection to the server on loopback that sends nothing; -1 when it cannot connect.
int ConnectSilently(unsigned port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// Client threads are reused, but a client never waits for another one to finish: silent
// connections hold two threads while probes are served, and once they are gone, later clients are
// served by the threads left waiting.
TEST(ProbeTool, ServerServesClientsWhileOthersStayConnected) {
    ServerProcess server;
    ASSERT_TRUE(server.Started());
    auto probe = [&] {
        std::string output;
        int status = RunCommand(Client + " probe --server " + server.Address() + " --timeout 3", &output);
        return status == 0 && output.find(" Completed ") != std::string::npos ? std::string() : output;
    };
    EXPECT_EQ("", probe());
    std::vector<int> silent;
    for (int i = 0; i < 2; ++i) {
        int fd = ConnectSilently(server.Port());
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    // Served once the server has taken both silent connections.
    for (int i = 0; i < 500 && server.ErrorOutput().find("#3] connected") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ("", probe());
    for (int fd : silent)
        close(fd);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ("", probe());
    std::string log = server.ErrorOutput();
    EXPECT_NE(std::string::npos, log.find("#7] connected")) << log;
}

int ThreadCount(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return -1;
}

// Silent connections are cut off after the idle time-out, and the workers that served them end
// once they have been idle as long: a burst of clients leaves no threads behind.
TEST(ProbeTool, ServerCutsOffIdleClientsAndRetiresIdleWorkers) {
    ServerProcess server({"--idle-timeout", "1"});
    ASSERT_TRUE(server.Started());
    int before = ThreadCount(server.Pid());
    ASSERT_GT(before, 0);
    std::vector<int> silent;
    for (int i = 0; i < 20; ++i) {
        int fd = ConnectSilently(server.Port());
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    // The bounds below only turn a server that never lets go into a failure rather than a hang.
    for (int fd : silent) {
        pollfd ready{fd, POLLIN, 0};
        ASSERT_EQ(1, poll(&ready, 1, 60000)) << "a silent client was never cut off";
        char byte;
        EXPECT_LE(recv(fd, &byte, 1, 0), 0);
        close(fd);
    }
    int after = ThreadCount(server.Pid());
    for (int i = 0; i < 600 && after > before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = ThreadCount(server.Pid());
    }
    EXPECT_LE(after, before);
    EXPECT_NE(std::string::npos, server.ErrorOutput().find("idle for 1 s; closing")) << server.ErrorOutput();
    EXPECT_EQ(0, server.Stop());
}

// Cut off by the server: the connection reads its end (or a reset) within the bound.
bool ClosedByServer(int fd) {
    pollfd ready{fd, POLLIN, 0};
    char byte;
    return poll(&ready, 1, 60000) == 1 && recv(fd, &byte, 1, 0) <= 0;
}

// Beyond the cap a connection is closed at once with one log line; the clients already there keep
// being served, and once one leaves the next newcomer is served again.
TEST(ProbeTool, ServerCapsTheClientsItServesAtOnce) {
    ServerProcess server({"--max-clients", "2"});
    ASSERT_TRUE(server.Started());
    std::vector<int> held;
    for (int i = 0; i < 2; ++i) {
        int fd = ConnectSilently(server.Port());
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    int extra = ConnectSilently(server.Port());
    ASSERT_GE(extra, 0);
    EXPECT_TRUE(ClosedByServer(extra));
    close(extra);
    std::string log = server.ErrorOutput();
    EXPECT_EQ(1u, Count(log, "refused: 2 clients served already")) << log;
    EXPECT_NE(std::string::npos, log.find("#3] refused")) << log;

    // The held clients were not cut off; one leaves and a probe is served.
    for (int fd : held) {
        pollfd ready{fd, POLLIN, 0};
        EXPECT_EQ(0, poll(&ready, 1, 0));
    }
    close(held[0]);
    std::string output;
    for (int i = 0; i < 100; ++i) {
        RunCommand(Client + " probe --server " + server.Address() + " --timeout 3", &output);
        if (output.find(" Completed ") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the server reaps the leaver
    }
    EXPECT_NE(std::string::npos, output.find(" Completed ")) << output << server.ErrorOutput();
    close(held[1]);
    EXPECT_EQ(0, server.Stop());
}

// With no thread to be had (a user whose process limit is reached), each connection is closed with
// a log line and the server carries on until it is told to stop.
TEST(ProbeTool, ServerClosesAConnectionItCannotStartAWorkerFor) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the server as another user with a process limit";
    if (std::system("command -v setpriv >/dev/null && command -v prlimit >/dev/null") != 0)
        GTEST_SKIP() << "setpriv or prlimit is missing";
    // The limit counts every process of the user: 1 leaves the server's own main thread and no more.
    ServerProcess server(
        {}, 1, {}, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "prlimit", "--nproc=1:1"});
    if (!server.Started())
        GTEST_SKIP() << "the server cannot run as another user here: " << server.ErrorOutput();
    for (int i = 0; i < 2; ++i) {
        int fd = ConnectSilently(server.Port());
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(ClosedByServer(fd));
        close(fd);
    }
    std::string log = server.ErrorOutput();
    EXPECT_EQ(2u, Count(log, "closed: no thread could be started")) << log;
    EXPECT_EQ(0, kill(server.Pid(), 0)) << "the server ended";
    EXPECT_EQ(0, server.Stop()) << server.ErrorOutput();
}

} // namespace
