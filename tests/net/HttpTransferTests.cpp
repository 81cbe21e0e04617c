#include "TestHttpServer.h"

#include "common/RefusingPort.h"
#include "common/TempDir.h"
#include "net/FileDownloader.h"
#include "net/HttpListener.h"
#include "net/HttpManager.h"
#include "net/HttpRequest.h"
#include "platform/os/Clock.h"
#include "platform/window/Window.h"
#include "res/Paths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace postern;
using namespace net_tests;
namespace pf = postern::platform;

namespace {

struct Result {
    HttpRequest* request;
    int status;
    std::string body;
};

class RecordingListener : public HttpListener {
public:
    void OnHttpResult(HttpRequest* request, int status, const std::string& body) override {
        results.push_back(Result{request, status, body});
    }
    std::vector<Result> results;
};

// Runs this thread's message loop until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs = 10000) {
    uint64_t deadline = pf::GetTickCount64() + timeoutMs;
    while (!done()) {
        uint64_t now = pf::GetTickCount64();
        if (now >= deadline)
            return false;
        pf::WaitMessage(static_cast<uint32_t>(deadline - now));
        pf::Msg msg;
        while (pf::PeekMessage(&msg, pf::WindowHandle::None, 0, 0, pf::PM_REMOVE))
            pf::DispatchMessage(msg);
    }
    return true;
}

void PumpFor(uint32_t ms) {
    PumpUntil([] { return false; }, ms);
}

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i % 256);
    return s;
}

// Runs one test of this program in a process of its own (optionally under a wrapper command).
int RunInside(const std::string& test, const std::string& environment, const std::string& wrapper,
              std::string& output) {
    std::string command = environment + " " + wrapper + " " + std::string(POSTERN_BINARY_DIR) +
                          "/bin/net_tests --gtest_also_run_disabled_tests --gtest_filter=" + test + " 2>&1";
    return testing_support::RunCommand(command, &output);
}

class HttpTransferTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Running()) << "the loopback test server did not start"; }
    TestHttpServer server;
};

} // namespace

TEST(HttpStatus, CurlCodesMapToStatusesAndNames) {
    struct Case {
        int curl, status;
        const char* name;
    } cases[] = {{0, 0, "Ok"},         {28, 1, "TimedOut"},   {6, 2, "HostNotFound"}, {7, 3, "ConnectFailed"},
                 {22, 4, "HttpError"}, {23, 6, "OtherError"}, {1, 6, "OtherError"}};
    for (const Case& c : cases) {
        EXPECT_EQ(HttpStatusFromCurlCode(c.curl), c.status) << c.curl;
        EXPECT_STREQ(HttpStatusName(c.status), c.name);
    }
    EXPECT_STREQ(HttpStatusName(5), "EmptyReply");
    EXPECT_STREQ(HttpStatusName(99), "Unknown");
}

TEST(HttpBuffer, GrowsByAtLeastOneStepAndStopsAtTheLimit) {
    HttpRequest request;
    std::string body;
    EXPECT_FALSE(request.GetBody(body));
    EXPECT_FALSE(request.AppendData(nullptr, 5));
    EXPECT_FALSE(request.AppendData("x", 0));
    std::string chunk = Pattern(10240);
    ASSERT_TRUE(request.AppendData(chunk.data(), 10240));
    EXPECT_EQ(request.Capacity(), 10240u); // exactly fits the first allocation
    ASSERT_TRUE(request.AppendData("y", 1));
    EXPECT_EQ(request.Capacity(), 20480u); // one more byte grows by a whole step
    std::string big = Pattern(50000);
    ASSERT_TRUE(request.AppendData(big.data(), 50000));
    EXPECT_EQ(request.Capacity(), 20480u + (10241u + 50000u - 20480u)); // grows by the excess when larger
    ASSERT_TRUE(request.GetBody(body));
    EXPECT_EQ(body, chunk + "y" + big);

#if defined(__SANITIZE_THREAD__)
    // Single-threaded arithmetic: the instrumented build would spend half a minute copying 100 MB.
    return;
#endif
    // Filling up towards the limit in large pieces: growth is refused once one more step would pass
    // the limit, and the body received so far stays intact.
    std::string block(10'000'000, 'z');
    uint32_t before = 0;
    while (request.AppendData(block.data(), static_cast<uint32_t>(block.size())))
        before = request.Size();
    EXPECT_EQ(request.Size(), before);
    EXPECT_GT(request.Capacity() + HttpRequest::GrowthStep, HttpRequest::CapacityLimit);
    EXPECT_LE(request.Capacity() - block.size() + HttpRequest::GrowthStep, HttpRequest::CapacityLimit);
    ASSERT_TRUE(request.GetBody(body));
    EXPECT_EQ(body.size(), before);
    EXPECT_EQ(body.substr(0, 10240), chunk);
}

TEST_F(HttpTransferTest, StatusesAndBodiesForTheServerAnswers) {
    struct Case {
        const char* path;
        int status;
        std::string body;
    } cases[] = {
        {"/ok", HttpOk, "hello from the test server\n"},
        {"/missing", HttpOk, "<html>no such page</html>"}, // the HTTP status is not examined
        {"/empty", HttpEmptyReply, ""},
        {"/redirect", HttpOk, "hello from the test server\n"},
        {"/bytes/10240", HttpOk, Pattern(10240)},
        {"/bytes/10241", HttpOk, Pattern(10241)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RecordingListener listener;
        HttpRequest request;
        ASSERT_TRUE(request.Start(server.Url(c.path), &listener));
        EXPECT_TRUE(request.IsBusy());
        ASSERT_TRUE(PumpUntil([&] { return !listener.results.empty(); }));
        ASSERT_EQ(listener.results.size(), 1u);
        EXPECT_EQ(listener.results[0].request, &request);
        EXPECT_EQ(listener.results[0].status, c.status);
        EXPECT_EQ(listener.results[0].body, c.body);
        EXPECT_FALSE(request.IsBusy());
    }
}

TEST_F(HttpTransferTest, BufferCapacityAfterTheSizeEdgeBodies) {
    for (auto [size, capacity] : {std::pair{10240u, 10240u}, std::pair{10241u, 20480u}}) {
        RecordingListener listener;
        HttpRequest request;
        ASSERT_TRUE(request.Start(server.Url("/bytes/" + std::to_string(size)), &listener));
        ASSERT_TRUE(PumpUntil([&] { return !listener.results.empty(); }));
        EXPECT_EQ(request.Size(), size);
        // libcurl may hand the body over in pieces; the capacity only depends on the total.
        EXPECT_EQ(request.Capacity(), capacity);
    }
}

TEST_F(HttpTransferTest, ConnectionRefusedReachesTheListenerAsEmptyReply) {
    RecordingListener listener;
    HttpRequest request;
    testing_support::RefusingPort refusing;
    ASSERT_TRUE(request.Start("http://127.0.0.1:" + std::to_string(refusing.Port()) + "/", &listener));
    ASSERT_TRUE(PumpUntil([&] { return !listener.results.empty(); }));
    // The worker reported ConnectFailed; with no body the empty-reply rule wins.
    EXPECT_EQ(listener.results[0].status, HttpEmptyReply);
    // The request can be started again once its result is in.
    ASSERT_TRUE(request.Start(server.Url("/ok"), &listener));
    ASSERT_TRUE(PumpUntil([&] { return listener.results.size() == 2; }));
    EXPECT_EQ(listener.results[1].status, HttpOk);
}

// A server that stops sending (or never answers) must not keep the request busy for good: the
// transfer times out and the request can be used again. The limits are shortened for the test.
TEST_F(HttpTransferTest, SilentServersEndInATimeOutAndFreeTheRequest) {
    HttpTimeouts saved = GetHttpTimeouts();
    SetHttpTimeouts(HttpTimeouts{5, 1, 1});
    struct Case {
        const char* path;
        int status;
        std::string body;
    } cases[] = {
        {"/silent", HttpEmptyReply, ""}, // timed out with no body: the empty-reply rule wins
        {"/stall", HttpTimedOut, "sixteen bytes..\n"},
    };
    for (const Case& c : cases) {
        RecordingListener listener;
        HttpRequest request;
        ASSERT_TRUE(request.Start(server.Url(c.path), &listener));
        ASSERT_TRUE(PumpUntil([&] { return !listener.results.empty(); }, 60000)) << c.path;
        EXPECT_EQ(c.status, listener.results[0].status) << c.path;
        EXPECT_EQ(c.body, listener.results[0].body) << c.path;
        EXPECT_FALSE(request.IsBusy());
        ASSERT_TRUE(request.Start(server.Url("/ok"), &listener)) << c.path;
        ASSERT_TRUE(PumpUntil([&] { return listener.results.size() == 2; }));
        EXPECT_EQ(HttpOk, listener.results[1].status);
    }
    SetHttpTimeouts(saved);
}

// A listener that accepts nothing: once its queue is full the kernel drops further connection
// attempts, so the connection neither succeeds nor fails until the connect limit ends it (without
// one, the kernel's own retries would hold it for about two minutes).
TEST_F(HttpTransferTest, AConnectionThatIsNeverAcceptedTimesOut) {
    int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(0, bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(listening, 0));
    ASSERT_EQ(0, getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length));
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    HttpTimeouts saved = GetHttpTimeouts();
    SetHttpTimeouts(HttpTimeouts{1, 60, 1});
    HttpRequest request;
    RecordingListener listener;
    ASSERT_TRUE(
        request.Start("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", &listener));
    ASSERT_TRUE(PumpUntil([&] { return !listener.results.empty(); }, 60000));
    EXPECT_EQ(HttpEmptyReply, listener.results[0].status);
    EXPECT_FALSE(request.IsBusy());
    SetHttpTimeouts(saved);
    for (int fd : fillers)
        close(fd);
    close(listening);
}

TEST_F(HttpTransferTest, RefusedStartsProduceNoResult) {
    RecordingListener listener;
    HttpRequest request;
    EXPECT_FALSE(request.Start("", &listener));
    EXPECT_FALSE(request.Start(server.Url("/ok"), nullptr));
    EXPECT_FALSE(request.IsBusy());
    ASSERT_TRUE(request.Start(server.Url("/slow/300"), &listener));
    EXPECT_FALSE(request.Start(server.Url("/ok"), &listener)); // busy
    EXPECT_EQ(request.Url(), server.Url("/slow/300"));
    ASSERT_TRUE(PumpUntil([&] { return !listener.results.empty(); }));
    PumpFor(100);
    ASSERT_EQ(listener.results.size(), 1u);
    EXPECT_EQ(listener.results[0].body.size(), 160u);
}

TEST_F(HttpTransferTest, ListenerDestroyedBeforeTheResultGetsNothingAndTheRequestStaysBusy) {
    auto* request = new HttpRequest; // kept: a request whose result was dropped stays busy for good
    RecordingListener survivor;
    {
        RecordingListener gone;
        ASSERT_TRUE(request->Start(server.Url("/slow/200"), &gone));
    }
    HttpRequest other;
    ASSERT_TRUE(other.Start(server.Url("/slow/300"), &survivor));
    ASSERT_TRUE(PumpUntil([&] { return !survivor.results.empty(); }));
    PumpFor(50);
    EXPECT_EQ(survivor.results.size(), 1u);
    EXPECT_EQ(survivor.results[0].request, &other);
    EXPECT_TRUE(request->IsBusy());
    EXPECT_FALSE(request->Start(server.Url("/ok"), &survivor));
}

TEST_F(HttpTransferTest, ConcurrentRequestsReachOnlyTheirOwnListeners) {
    RecordingListener first, second;
    HttpRequest slow, fast;
    ASSERT_TRUE(slow.Start(server.Url("/slow/300"), &first));
    ASSERT_TRUE(fast.Start(server.Url("/bytes/5000"), &second));
    ASSERT_TRUE(PumpUntil([&] { return !first.results.empty() && !second.results.empty(); }));
    ASSERT_EQ(first.results.size(), 1u);
    ASSERT_EQ(second.results.size(), 1u);
    EXPECT_EQ(first.results[0].request, &slow);
    EXPECT_EQ(second.results[0].request, &fast);
    EXPECT_EQ(second.results[0].body, Pattern(5000));
    EXPECT_EQ(first.results[0].body.substr(0, 16), "slow body piece\n");
}

TEST_F(HttpTransferTest, BodyOverTheLimitAbortsWithWhatArrived) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "100 MB through the instrumented allocator takes minutes; the limit itself is "
                    "covered by HttpBuffer.GrowsByAtLeastOneStepAndStopsAtTheLimit";
#endif
    RecordingListener listener;
    HttpRequest request;
    ASSERT_TRUE(request.Start(server.Url("/big"), &listener));
    ASSERT_TRUE(PumpUntil([&] { return !listener.results.empty(); }, 60000));
    EXPECT_EQ(listener.results[0].status, HttpOtherError);
    EXPECT_GT(listener.results[0].body.size(), 102'000'000u);
    // The last accepted growth started below the limit and added at most one libcurl chunk (16 KiB).
    EXPECT_LE(listener.results[0].body.size(), HttpRequest::CapacityLimit + 16384u);
}

TEST(HttpTransferChild, DISABLED_StartRefusedWithoutManagerWindow) {
    if (!std::getenv("POSTERN_TEST_FRESH_PROCESS"))
        GTEST_SKIP() << "only run by StartIsRefusedWhileTheManagerWindowCannotBeCreated";
    TestHttpServer server;
    ASSERT_TRUE(server.Running());
    unsigned old = pf::SetWindowLimit(0);
    RecordingListener listener;
    HttpRequest request;
    EXPECT_EQ(HttpManager::Instance(), nullptr);
    EXPECT_FALSE(request.Start(server.Url("/ok"), &listener));
    EXPECT_FALSE(request.IsBusy());
    PumpFor(100);
    EXPECT_TRUE(listener.results.empty());
    pf::SetWindowLimit(old);
    // The next attempt creates it.
    ASSERT_TRUE(request.Start(server.Url("/ok"), &listener));
    ASSERT_TRUE(PumpUntil([&] { return !listener.results.empty(); }));
    EXPECT_EQ(listener.results[0].status, HttpOk);
    EXPECT_NE(HttpManager::Instance(), nullptr);
}

TEST_F(HttpTransferTest, DownloaderStoresSuccessfulBodiesAtomicallyAndKeepsThemOnFailure) {
    testing_support::TempDir base;
    ASSERT_TRUE(SetBaseDirectory(base.Path().c_str()));
    std::string target = base / FileDownloader::FileName;
    FileDownloader downloader;
    auto waitIdle = [&] {
        return PumpUntil([&] { return downloader.Request() && !downloader.Request()->IsBusy(); });
    };
    // Any bytes, a blank line and zero bytes included, reach the file as they were served.
    const std::string document = Pattern(3000) + std::string("\r\n\r\n\0tail", 9);
    server.Serve("/document.bin", document);
    downloader.Download(server.Url("/document.bin").c_str());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(testing_support::ReadFile(target), document);
    EXPECT_EQ(server.Requests("/document.bin"), 1);

    downloader.Download(server.Url("/missing").c_str()); // a 404 page is a body like any other
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(testing_support::ReadFile(target), "<html>no such page</html>");
    HttpRequest* first = downloader.Request();

    downloader.Download(server.Url("/empty").c_str());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(testing_support::ReadFile(target), "<html>no such page</html>");
    testing_support::RefusingPort refusing;
    downloader.Download(("http://127.0.0.1:" + std::to_string(refusing.Port()) + "/").c_str());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(testing_support::ReadFile(target), "<html>no such page</html>");

    downloader.Download(server.Url("/slow/200").c_str());
    downloader.Download(server.Url("/ok").c_str()); // refused while busy, and lost
    ASSERT_TRUE(waitIdle());
    PumpFor(50);
    std::string slowBody;
    for (int i = 0; i < 10; ++i)
        slowBody += "slow body piece\n";
    EXPECT_EQ(testing_support::ReadFile(target), slowBody);
    EXPECT_EQ(server.Requests("/ok"), 0);
    // Nothing but the document is left in the folder (no temporary files).
    EXPECT_EQ(testing_support::RunCommand("test $(ls -A " + base.Path() + " | wc -l) -eq 1"), 0);
    EXPECT_EQ(downloader.Request(), first); // one request for the life of the downloader
    SetBaseDirectory(nullptr);
}

TEST(HttpTransferIsolated, StartIsRefusedWhileTheManagerWindowCannotBeCreated) {
    // The manager must not exist yet, so this runs in a fresh process.
    std::string output;
    int rc = RunInside("HttpTransferChild.DISABLED_StartRefusedWithoutManagerWindow",
                       "POSTERN_TEST_FRESH_PROCESS=1", "", output);
    EXPECT_EQ(rc, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Runs inside a private network namespace (see the next test): no name can be resolved there.
TEST(HttpTransferChild, DISABLED_PrivateNetworkUnresolvableHost) {
    if (!std::getenv("POSTERN_TEST_PRIVATE_NETNS"))
        GTEST_SKIP() << "only run by UnresolvableHostReachesTheListenerAsEmptyReply";
    RecordingListener listener;
    HttpRequest request;
    ASSERT_TRUE(request.Start("http://name-that-does-not-resolve.invalid/doc", &listener));
    ASSERT_TRUE(PumpUntil([&] { return !listener.results.empty(); }));
    EXPECT_EQ(listener.results[0].status, HttpEmptyReply);
}

TEST(HttpTransferNamespace, UnresolvableHostReachesTheListenerAsEmptyReply) {
    // Name look-ups must not leave the machine, so the transfer runs in a network namespace of its
    // own, where the resolver fails at once.
    if (!testing_support::HaveProgram("unshare") || testing_support::RunCommand("unshare -n true") != 0)
        GTEST_SKIP() << "no network namespaces here";
    std::string output;
    int rc = RunInside("HttpTransferChild.DISABLED_PrivateNetworkUnresolvableHost",
                       "POSTERN_TEST_PRIVATE_NETNS=1", "unshare -n", output);
    EXPECT_EQ(rc, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}
