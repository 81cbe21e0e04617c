// A whole login through the login window, many times, side by side with its floor.
//   login_click_to_result_vs_floor: from the Enter key in the password field to ParentNotice 2, with
//     libpostern.so linked as a host links it and driven only through its public API (the headless
//     display, scripted input, the host's own message loop), against postern-server on loopback. The
//     floor replays the same connections (the server probe, then the session) with the same frames
//     on blocking sockets (LoginFloor.h), recorded from the window's first login by a relay in
//     between. Logins and floor logins alternate; the medians are compared.
// Between logins the window is back to idle, as after any login, and the next starts from there.
// The host's sink calls split a login into its stages: Enter to the machine string (the probe and the
// server choice, up to the session's connect), then to the account text (the session's login), then
// to the notice.
#include "BenchReport.h"
#include "LoginFloor.h"
#include "common/ServerProcess.h"

#include <postern/Host.h>
#include <postern/HostSink.h>
#include <postern/LoginController.h>
#include <postern/Postern.h>

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace bench;
namespace fs = std::filesystem;

extern char** environ;

namespace {

const std::string Account = "bench";
const std::string Password = "secret";

// Client coordinates of the default layout: the account combo's text, the password field.
constexpr int AccountX = 150, AccountY = 165;
constexpr int PasswordX = 175, PasswordY = 197;
constexpr int FieldRoom = 40;                   // more than either field holds
constexpr int FramePeriodMicros = 1000000 / 30; // the login window runs at 30 frames a second

// A folder of the run's own: the resource folder the window opens over (the server list, the account
// history) and the user's folders (the launch token and other settings), removed at the end.
class RunFolder {
public:
    RunFolder() {
        // Under TMPDIR when it is set: the login writes these files durably, so the disk below them
        // weighs on every login.
        std::string pattern = (fs::temp_directory_path() / "postern-login-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        root_ = pattern;
        for (const char* folder : {"res", "home", "config", "state", "data", "cache"})
            fs::create_directories(root_ / folder);
        std::error_code error;
        fs::create_directory_symlink(POSTERN_BINARY_DIR "/share/postern/skin", root_ / "res/skin", error);
        std::ofstream(root_ / "accounts.txt") << Account << ' ' << Password << '\n';
    }
    ~RunFolder() {
        std::error_code error;
        if (!root_.empty())
            fs::remove_all(root_, error);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    bool Made() const { return !root_.empty() && fs::exists(root_ / "res/skin/login.zip"); }
    std::string Path(const char* name) const { return (root_ / name).string(); }

    void ServeFrom(unsigned port) const {
        std::ofstream(root_ / "res/serverlist.xml")
            << "<serverlist><servers><server id=\"0\" name=\"Main\" host=\"127.0.0.1\" port=\"" << port
            << "\"/></servers></serverlist>\n";
    }

private:
    fs::path root_;
};

// Whatever the caller's environment holds, the library sees none of its own settings and keeps its
// user files in the run's folder.
void IsolateEnvironment(const RunFolder& run) {
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "POSTERN_", 8) == 0)
            names.emplace_back(*entry, std::strcspn(*entry, "="));
    for (const std::string& name : names)
        unsetenv(name.c_str());
    setenv("HOME", run.Path("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", run.Path("config").c_str(), 1);
    setenv("XDG_STATE_HOME", run.Path("state").c_str(), 1);
    setenv("XDG_DATA_HOME", run.Path("data").c_str(), 1);
    setenv("XDG_CACHE_HOME", run.Path("cache").c_str(), 1);
}

bool WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// A relay on loopback between the window and the server that records every connection through it,
// for the floor to replay. It is only in the way of the recorded login, never of a timed one.
class RecordingRelay {
public:
    explicit RecordingRelay(uint16_t serverPort) : serverPort_(serverPort) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listen_, 8) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            pipe2(stop_, O_CLOEXEC) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~RecordingRelay() { Stop(); }
    RecordingRelay(const RecordingRelay&) = delete;
    RecordingRelay& operator=(const RecordingRelay&) = delete;

    uint16_t Port() const { return port_; }

    // Ends the relay; every connection it carried, in the order they were made.
    std::vector<Conversation> Stop() {
        if (thread_.joinable()) {
            char byte = 0;
            if (write(stop_[1], &byte, 1) == 1)
                thread_.join();
        }
        std::vector<Conversation> conversations;
        for (const std::unique_ptr<Link>& link : links_) {
            link->Close();
            conversations.push_back(link->recorder.rounds);
        }
        links_.clear();
        for (int* fd : {&listen_, &stop_[0], &stop_[1]})
            if (*fd >= 0)
                close(std::exchange(*fd, -1));
        return conversations;
    }

private:
    struct Link {
        int client = -1, server = -1;
        ConversationRecorder recorder;
        void Close() {
            for (int* fd : {&client, &server})
                if (*fd >= 0)
                    close(std::exchange(*fd, -1));
        }
        ~Link() { Close(); }
    };

    void Run() {
        char buffer[16384];
        for (;;) {
            std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            std::vector<std::pair<Link*, bool>> owners; // the link and whether the socket is the client's
            for (const std::unique_ptr<Link>& link : links_)
                if (link->client >= 0) {
                    fds.push_back({link->client, POLLIN, 0});
                    owners.emplace_back(link.get(), true);
                    fds.push_back({link->server, POLLIN, 0});
                    owners.emplace_back(link.get(), false);
                }
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;
            if (fds[0].revents != 0)
                return;
            if (fds[1].revents & POLLIN) {
                auto link = std::make_unique<Link>();
                link->client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                link->server = ConnectLoopback(serverPort_);
                int on = 1;
                setsockopt(link->client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
                if (link->client < 0 || link->server < 0)
                    link->Close();
                links_.push_back(std::move(link));
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                auto [link, fromClient] = owners[i - 2];
                if (fds[i].revents == 0 || link->client < 0)
                    continue;
                ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
                bool relayed = n > 0 && WriteAll(fromClient ? link->server : link->client, buffer,
                                                 static_cast<size_t>(n));
                if (!relayed) {
                    link->Close();
                    continue;
                }
                if (fromClient)
                    link->recorder.Sent(buffer, static_cast<size_t>(n));
                else
                    link->recorder.Received(buffer, static_cast<size_t>(n));
            }
        }
    }

    uint16_t serverPort_;
    uint16_t port_ = 0;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
    std::vector<std::unique_ptr<Link>> links_; // the relay's thread alone touches these while it runs
};

// The host: its own window (the login window's parent), its sink, its message loop, and the times
// at which the library told it of each stage of the login under way.
class BenchHost final : public postern::HostSink {
public:
    BenchHost() {
        parent_ = PosternHostCreateWindow("login_bench", &BenchHost::ParentProc, this);
        controller_ = CreateLoginController();
        SetHostSink(this);
    }
    ~BenchHost() {
        SetHostSink(nullptr);
        if (controller_ != nullptr)
            controller_->Release();
        if (parent_ != postern::WindowHandle::None)
            PosternHostDestroyWindow(parent_);
    }
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    // Opens the window over the resource folder and runs the loop until it has drawn.
    bool Open(const std::string& resources) {
        if (controller_ == nullptr || parent_ == postern::WindowHandle::None)
            return false;
        window_ = controller_->Open("login_bench", parent_, 0, resources.c_str());
        if (window_ == postern::WindowHandle::None)
            return false;
        Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
        while (PosternHostFramesDrawn(window_) < 1 && Clock::now() < limit)
            if (!Step(50))
                return false;
        return PosternHostFramesDrawn(window_) >= 1;
    }
    void Close() {
        controller_->Close(0);
        window_ = postern::WindowHandle::None;
    }

    // The fields as a person fills them: the account, Tab, the password.
    // Each input is taken before the next is given, as the launcher's script does: typed text goes
    // to whichever field has the focus at that moment.
    void Fill() {
        PosternHostClick(window_, AccountX, AccountY);
        Drain();
        ClearField();
        PosternHostTypeText(Account.c_str());
        Drain();
        PosternHostPressKey("Tab");
        Drain();
        ClearField();
        PosternHostTypeText(Password.c_str());
        Drain();
    }

    struct Stages {
        double total = 0;    // Enter to ParentNotice 2
        double chosen = 0;   // Enter to the machine string: the probe and the server choice
        double loggedIn = 0; // Enter to the account text: the session's login reply
    };

    // Enter in the password field, then the loop until the login completes; false when it does not
    // within ten seconds or ends otherwise.
    bool Login(Stages& stages) {
        // A login empties the password field (nothing is remembered): it is typed again each time.
        PosternHostClick(window_, PasswordX, PasswordY);
        Drain();
        ClearField();
        PosternHostTypeText(Password.c_str());
        Drain();
        // A person's Enter comes at any moment of the window's frame period. The loop that drives
        // this one runs in step with the frames, so each key waits a random part of a period first:
        // otherwise every login would start at the same point of the period and wait for the next
        // frame's look at the server probe just as long.
        Clock::time_point pressAt = Clock::now() + std::chrono::microseconds(phase_(random_));
        while (Clock::now() < pressAt)
            if (!Step(std::max(
                    1, static_cast<int>(
                           std::chrono::ceil<std::chrono::milliseconds>(pressAt - Clock::now()).count()))))
                return false;
        completed_ = false;
        machineAt_ = accountAt_ = {};
        Clock::time_point start = Clock::now();
        PosternHostPressKey("Return");
        Clock::time_point limit = start + std::chrono::seconds(10);
        while (!completed_ && Clock::now() < limit)
            if (!Step(1000))
                return false;
        if (!completed_)
            return false;
        stages.total = Micros(completedAt_ - start);
        stages.chosen = Micros(machineAt_ - start);
        stages.loggedIn = Micros(accountAt_ - start);
        // The window goes back to idle after the notice, within the same message.
        Drain();
        return true;
    }

    void OnAccountText(const char*) override { accountAt_ = Clock::now(); }
    void OnAccountResult(std::int32_t, const char*) override {}
    void OnSecondPhaseResult(std::int32_t, std::int32_t, const char*) override {}
    void OnMachineString(const char*) override { machineAt_ = Clock::now(); }

private:
    static std::intptr_t ParentProc(void* context, postern::WindowHandle window, std::uint32_t message,
                                    std::uintptr_t wParam, std::intptr_t lParam) {
        auto* self = static_cast<BenchHost*>(context);
        if (message == postern::ParentNotifyMessage && lParam != 0) {
            if (reinterpret_cast<const postern::ParentNotice*>(lParam)->code ==
                postern::NoticeLoginCompleted) {
                self->completedAt_ = Clock::now();
                self->completed_ = true;
            }
            return 0;
        }
        return PosternHostDefaultProc(window, message, wParam, lParam);
    }

    // One message of the loop, as a host's loop handles it: keys are offered to the window first.
    // False when the loop was asked to end.
    bool Step(std::int32_t timeoutMs) {
        postern::Message message;
        std::int32_t got = PosternHostGetMessage(&message, timeoutMs);
        if (got == 1) {
            bool key = message.message >= postern::KeyDownMessage && message.message <= postern::CharMessage;
            if (!key || controller_->PreTranslate(&message) == 0)
                PosternHostDispatchMessage(&message);
        }
        return got != 0 && got != -2;
    }
    // Everything queued so far, input included, is taken.
    void Drain() {
        postern::Message message;
        for (;;) {
            std::int32_t got = PosternHostGetMessage(&message, 0);
            if (got != 1)
                return;
            bool key = message.message >= postern::KeyDownMessage && message.message <= postern::CharMessage;
            if (!key || controller_->PreTranslate(&message) == 0)
                PosternHostDispatchMessage(&message);
        }
    }
    void ClearField() {
        PosternHostPressKey("End");
        Drain();
        for (int i = 0; i < FieldRoom; ++i) {
            PosternHostPressKey("BackSpace");
            Drain();
        }
    }

    postern::WindowHandle parent_ = postern::WindowHandle::None;
    postern::WindowHandle window_ = postern::WindowHandle::None;
    postern::LoginController* controller_ = nullptr;
    bool completed_ = false;
    Clock::time_point completedAt_, machineAt_, accountAt_;
    std::mt19937 random_{21};
    std::uniform_int_distribution<int> phase_{0, FramePeriodMicros - 1};
};

// The threads of this process: what the library started in the background, beside the bench's own.
int ThreadCount() {
    int count = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc/self/task", error); !error && it != fs::directory_iterator();
         it.increment(error))
        ++count;
    return count;
}

void PrintShape(const std::vector<Conversation>& connections) {
    std::printf("login_bench: %zu connections; frames sent/received per round:", connections.size());
    for (size_t c = 0; c < connections.size(); ++c) {
        std::printf("%s", c == 0 ? "" : " |");
        for (const Round& r : connections[c])
            std::printf(" %zu/%zu", r.sent.size(), r.received.size());
    }
    std::printf("\n");
}

int Fail(const char* what) {
    std::fprintf(stderr, "login_bench: %s\n", what);
    bench::AddUnmeasured("login_click_to_result_vs_floor", "<=", 1.5);
    bench::PrintGoals();
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    bool quick = std::getenv("POSTERN_BENCH_QUICK") != nullptr;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
    int logins = quick ? 20 : 300;

    RunFolder run;
    if (!run.Made())
        return Fail("no run folder or no default skin in the build tree");
    IsolateEnvironment(run);
    testing_support::ServerProcess server({"--accounts", run.Path("accounts.txt"), "--quiet"});
    if (!server.Started())
        return Fail("postern-server did not start");

    int threadsBefore = ThreadCount();
    if (PosternHostSetPlatform("headless") == 0 || StartLibrary() == 0)
        return Fail("the library did not start headless");
    std::vector<Conversation> connections;
    std::vector<double> windowTimes, chosenTimes, loggedInTimes, floorTimes;
    int status = 0;
    {
        BenchHost host;
        BenchHost::Stages stages;
        // The first login goes through the relay, which records what the floor is to replay.
        {
            RecordingRelay relay(static_cast<uint16_t>(server.Port()));
            run.ServeFrom(relay.Port());
            if (relay.Port() == 0 || !host.Open(run.Path("res")))
                return Fail("the login window did not open");
            host.Fill();
            bool recorded = host.Login(stages);
            host.Close();
            connections = relay.Stop();
            if (!recorded)
                return Fail("the recorded login did not complete");
        }
        PrintShape(connections);

        run.ServeFrom(server.Port());
        if (!host.Open(run.Path("res")))
            return Fail("the login window did not open again");
        host.Fill();
        FloorClient floor(static_cast<uint16_t>(server.Port()), connections);
        for (int i = 0; i < 5; ++i) { // warm up
            if (!host.Login(stages))
                return Fail("a warm-up login did not complete");
            if (!floor.Login().sameReplies)
                return Fail("the server answered the replayed login differently");
        }
        // Alternating, so that both see the same moments of a busy machine.
        for (int i = 0; i < logins && status == 0; ++i) {
            if (!host.Login(stages)) {
                std::fprintf(stderr, "login_bench: login %d did not complete\n", i);
                status = 1;
                break;
            }
            windowTimes.push_back(stages.total);
            chosenTimes.push_back(stages.chosen);
            loggedInTimes.push_back(stages.loggedIn);
            FloorClient::Result f = floor.Login();
            if (!f.sameReplies) {
                std::fprintf(stderr, "login_bench: floor login %d got other replies\n", i);
                status = 1;
                break;
            }
            floorTimes.push_back(f.micros);
        }
        std::printf(
            "login_bench: threads: %d before StartLibrary, %d after the logins with the window open\n",
            threadsBefore, ThreadCount());
        host.Close();
    }
    StopLibrary();
    std::printf("login_bench: threads after StopLibrary: %d\n", ThreadCount());
    if (status != 0)
        return Fail("the run was cut short");

    double windowMedian = Percentile(windowTimes, 0.5), floorMedian = Percentile(floorTimes, 0.5);
    std::printf(
        "login_bench: %d logins, Enter in the password field to ParentNotice 2; the user's files under "
        "%s\n",
        logins, fs::temp_directory_path().c_str());
    std::printf("window median %9.1f us  p99 %9.1f us\n", windowMedian, Percentile(windowTimes, 0.99));
    std::printf("floor  median %9.1f us  p99 %9.1f us\n", floorMedian, Percentile(floorTimes, 0.99));
    std::printf("window stages, medians from Enter: server chosen (machine string) %.1f us, login reply "
                "(account text) %.1f us, notice %.1f us\n",
                Percentile(chosenTimes, 0.5), Percentile(loggedInTimes, 0.5), windowMedian);
    bench::AddGoal("login_click_to_result_vs_floor", windowMedian / floorMedian, "<=", 1.5);
    bench::PrintGoals();
    return 0;
}
