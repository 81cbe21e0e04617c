// The GTK display's web view end to end: pages served on loopback by the test, shown by a real
// WebKitGTK view inside a layer window on a virtual X server (xvfb-run, no window manager; see
// tests/CMakeLists.txt), clicked with xdotool. WebKit starts slowly, so the cases are few and share
// the process. Without a display every case is skipped.
#include "app/widgets/BannerView.h"
#include "common/TempDir.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/os/Clock.h"
#include "platform/window/WebView.h"
#include "platform/window/Window.h"
#include "platform/window/WindowConstants.h"
#include "ui/controls/WebBrowserHost.h"
#include "ui/core/HostFixture.h"
#include "webview/LoopbackServer.h"
#include "webview/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace postern::testing {
namespace {

using namespace platform;

::testing::AssertionResult ShowsAt(int x, int y, uint32_t colour) {
    if (Pump([&] { return ScreenPixel(x, y) == colour; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << std::hex << "the screen shows 0x" << ScreenPixel(x, y) << " at " << std::dec << x << "," << y;
}

void Xdotool(const std::string& args) {
    std::string command = "LC_ALL=C.UTF-8 timeout 5 xdotool " + args + " >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
}

std::vector<Msg> g_parentLog;

LResult ParentProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    if (message == WM_APP || message == WM_CONTEXTMENU || message == WM_KEYDOWN)
        g_parentLog.push_back(Msg{window, message, wParam, lParam, 0, {}});
    return DefWindowProc(window, message, wParam, lParam);
}

class RecordingListener : public BrowserListener {
public:
    void BeforeNavigate(const char* url, int, const char*, const uint8_t*, size_t, const char*,
                        int*) override {
        navigations.emplace_back(url);
    }
    void OnDownloadBegin() override { ++begun; }
    void OnDownloadComplete() override { ++completed; }
    void OnTitleChange(const char* title) override { titles.emplace_back(title); }
    void OnDocumentComplete(const char* url) override { documents.emplace_back(url); }
    void OnNewWindow(const char* url, int* result) override {
        newWindows.emplace_back(url);
        *result = 1;
    }

    std::vector<std::string> navigations;
    int begun = 0;
    int completed = 0;
    std::vector<std::string> titles;
    std::vector<std::string> documents;
    std::vector<std::string> newWindows;
};

bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::vector<Msg> Posted(unsigned message) {
    std::vector<Msg> out;
    for (const Msg& m : g_parentLog)
        if (m.message == message)
            out.push_back(m);
    return out;
}

constexpr uint32_t Green = 0xFF00FF00, Red = 0xFFFF0000, Blue = 0xFF0000FF, PageBackground = 0xFF3366CC;

// Links are solid blocks at known places: the command link at (0,0), the new-window link at (120,0),
// the frame with its own command link at (0,60). The title changes once everything has loaded.
const char* MainPage = R"(<html><head><title>first</title><style>
body { margin: 0; background: #3366cc; height: 2000px; }
a { position: absolute; display: block; width: 100px; height: 40px; }
</style></head><body>
<a href="cmd:  42" style="left: 0; top: 0; background: #00ff00">command</a>
<a href="/popup" target="_blank" style="left: 120px; top: 0; background: #00ff00">new</a>
<iframe src="/frame" style="position: absolute; left: 0; top: 60px; width: 200px; height: 80px; border: 0"></iframe>
<script>addEventListener('load', () => { document.title = 'changed'; });</script>
</body></html>)";

const char* FramePage = R"(<html><body style="margin: 0">
<a href="cmd:7" style="display: block; width: 200px; height: 80px; background: #ff0000">framed</a>
</body></html>)";

class WebViewTest : public ::testing::Test {
protected:
    static constexpr Rect TopRect{100, 100, 500, 400};
    static constexpr int ChildX = 10, ChildY = 10; // the view's place inside the top-level

    void SetUp() override {
        if (!HaveDisplay())
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        WindowClass wc;
        wc.proc = ParentProc;
        wc.className = "WebViewTestParent";
        WindowClass existing;
        if (!GetClassInfo(nullptr, wc.className, &existing)) {
            ASSERT_NE(0, RegisterClass(wc));
        }
        top_ = CreateWindowEx(0, "WebViewTestParent", "web", WS_POPUP | WS_VISIBLE, TopRect.left, TopRect.top,
                              TopRect.Width(), TopRect.Height(), WindowHandle::None, 0, nullptr, nullptr);
        child_ = CreateWindowEx(0, "WebViewTestParent", "", WS_CHILD | WS_VISIBLE, ChildX, ChildY, 380, 280,
                                top_, 0, nullptr, nullptr);
        ASSERT_TRUE(IsWindow(child_));
        g_parentLog.clear();
    }

    void TearDown() override {
        host_.Destroy();
        if (top_ != WindowHandle::None)
            DestroyWindow(top_);
        PumpMessages();
    }

    // Where a point of the page is on the screen.
    static int X(int pageX) { return TopRect.left + ChildX + pageX; }
    static int Y(int pageY) { return TopRect.top + ChildY + pageY; }

    WindowHandle top_ = WindowHandle::None;
    WindowHandle child_ = WindowHandle::None;
    RecordingListener listener_;
    WebBrowserHost host_;
};

TEST_F(WebViewTest, PageEventsReachTheHostAndPagesInTheClearSendNoCommands) {
    LoopbackServer server({{"/", MainPage}, {"/frame", FramePage}, {"/popup", "popped"}});
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(host_.Create(child_, &listener_));
    ASSERT_TRUE(host_.Navigate(server.Url("/").c_str()));
    ASSERT_TRUE(Pump([&] { return Has(listener_.titles, "changed"); }));
    EXPECT_TRUE(Has(listener_.titles, "first"));
    EXPECT_TRUE(Has(listener_.documents, server.Url("/")));
    EXPECT_GE(listener_.begun, 1);
    EXPECT_GE(listener_.completed, 1);
    ASSERT_TRUE(ShowsAt(X(50), Y(20), Green));
    ASSERT_TRUE(ShowsAt(X(100), Y(100), Red));

    // The frame's command link is neither followed nor posted: the host saw it (last address), and
    // nothing reached the parent's queue.
    Xdotool("mousemove " + std::to_string(X(100)) + " " + std::to_string(Y(100)) + " click 1");
    ASSERT_TRUE(Pump([&] { return host_.lastUrl() == "cmd:7"; }));
    PumpMessages();
    EXPECT_TRUE(Posted(WM_APP).empty());

    // The top page's own command link is not followed either, and since the page came over plain
    // http (anyone on the way could have written it) it sends nothing: the application's own HTML
    // below does.
    Xdotool("mousemove " + std::to_string(X(50)) + " " + std::to_string(Y(20)) + " click 1");
    ASSERT_TRUE(Pump([&] { return host_.lastUrl() == "cmd:  42"; }));
    PumpMessages();
    EXPECT_TRUE(Posted(WM_APP).empty());

    Xdotool("mousemove " + std::to_string(X(170)) + " " + std::to_string(Y(20)) + " click 1");
    ASSERT_TRUE(Pump([&] { return !listener_.newWindows.empty(); }));
    EXPECT_EQ(server.Url("/popup"), listener_.newWindows[0]);

    Xdotool("mousemove " + std::to_string(X(300)) + " " + std::to_string(Y(200)) + " click 3");
    ASSERT_TRUE(Pump([] { return !Posted(WM_CONTEXTMENU).empty(); }));
    EXPECT_EQ(static_cast<WParam>(X(300)), Posted(WM_CONTEXTMENU)[0].wParam);
    EXPECT_EQ(static_cast<LParam>(Y(200)), Posted(WM_CONTEXTMENU)[0].lParam);

    // Commands were never followed: the page is still there, and its size is known without waiting.
    EXPECT_EQ(Green, ScreenPixel(X(50), Y(20)));
    int width = 0, height = 0;
    ASSERT_TRUE(Pump([&] { return host_.GetContentSize(&width, &height); }));
    EXPECT_GE(height, 2000);
    ASSERT_TRUE(host_.ScrollTo(0, -1));
    EXPECT_TRUE(ShowsAt(X(50), Y(20), PageBackground)) << "scrolled to the end, the links are gone";

    // Only the top-level navigation reached the listener, once: not the frame's load, and no command.
    EXPECT_EQ(std::vector<std::string>{server.Url("/")}, listener_.navigations);
}

TEST_F(WebViewTest, HtmlShownByTheApplicationMaySendCommandsAndTakesTheKeyboardWhenClicked) {
    ASSERT_TRUE(host_.Create(child_, &listener_));
    ASSERT_TRUE(
        host_.ShowHtml("<body style=\"margin: 0\"><a href=\"cmd:5\" style=\"display: block; width: 300px; "
                       "height: 100px; background: #0000ff\">own</a><input id=\"typed\" "
                       "style=\"width: 300px; height: 100px\" onfocus=\"document.title = 'focused'\" "
                       "oninput=\"document.title = this.value\">"
                       "</body>"));
    ASSERT_TRUE(ShowsAt(X(150), Y(50), Blue));
    Xdotool("mousemove " + std::to_string(X(150)) + " " + std::to_string(Y(50)) + " click 1");
    ASSERT_TRUE(Pump([] { return !Posted(WM_APP).empty(); }));
    EXPECT_EQ(5u, Posted(WM_APP)[0].wParam);

    // A click into the page gives it the keyboard, and the layer's focus moves to its window... (The
    // page hears of the click apart from the keys, so typing waits until the field has the focus.)
    Xdotool("mousemove " + std::to_string(X(150)) + " " + std::to_string(Y(150)) + " click 1");
    ASSERT_TRUE(Pump([&] { return Has(listener_.titles, "focused"); }));
    EXPECT_EQ(child_, GetFocus());
    Xdotool("type q");
    ASSERT_TRUE(Pump([&] { return Has(listener_.titles, "q"); }));
    EXPECT_TRUE(Posted(WM_KEYDOWN).empty()) << "the page's keys are not the layer's";
    // ...until the application puts its focus elsewhere: the keys are the layer's again.
    SetFocus(top_);
    Xdotool("type z");
    ASSERT_TRUE(Pump([] { return !Posted(WM_KEYDOWN).empty(); }));
    EXPECT_EQ(static_cast<WParam>('Z'), Posted(WM_KEYDOWN)[0].wParam);
    EXPECT_FALSE(Has(listener_.titles, "qz"));

    // Hidden with its window, shown again with it.
    ShowWindow(child_, SW_HIDE);
    EXPECT_TRUE(Pump([&] { return ScreenPixel(X(150), Y(50)) != Blue; }));
    ShowWindow(child_, SW_SHOW);
    EXPECT_TRUE(ShowsAt(X(150), Y(50), Blue));

    // The top-level's round corner cuts the page too.
    ASSERT_TRUE(ShowsAt(X(0), Y(0), Blue));
    Region round = CreateRoundRectRgn(0, 0, TopRect.Width() + 1, TopRect.Height() + 1, 80, 80);
    SetWindowRgn(top_, &round, true);
    EXPECT_TRUE(Pump([&] { return ScreenPixel(X(0), Y(0)) != Blue; }));
    EXPECT_EQ(Blue, ScreenPixel(X(150), Y(50)));
}

// What a view reports, straight from the platform's view.
class RecordingEvents : public WebViewEvents {
public:
    bool OnBeforeNavigate(const NavigationRequest&) override { return false; }
    void OnProgress(long, long) override {}
    void OnDownloadBegin() override {}
    void OnDownloadComplete() override {}
    void OnTitleChange(const std::string& title) override { titles.push_back(title); }
    void OnDocumentComplete(const std::string&, bool) override {}
    bool OnContextMenu() override { return false; }
    bool OnNewWindow(const std::string&) override { return true; }
    void OnRefused(const std::string& what) override { refused.push_back(what); }

    bool RefusedMentions(const std::string& part) const {
        for (const std::string& line : refused)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> titles;
    std::vector<std::string> refused;
};

// Every name under a folder (recursively), leaving out the named top-level entries.
std::set<std::string> Entries(const std::string& folder, const std::set<std::string>& skipTop = {}) {
    std::set<std::string> out;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        std::string relative = std::filesystem::relative(it->path(), folder).string();
        if (it.depth() == 0 && skipTop.count(relative)) {
            it.disable_recursion_pending();
            continue;
        }
        out.insert(relative);
    }
    return out;
}

const char* const AttachmentResponse = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                       "Content-Disposition: attachment; filename=\"framed.html\"\r\n"
                                       "Content-Length: 9\r\nConnection: close\r\n\r\nframed!!\n";
const char* const BinaryResponse = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                   "Content-Length: 8\r\nConnection: close\r\n\r\nbinary!\n";
const char* const NamedResponse = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                  "Content-Length: 6\r\nConnection: close\r\n\r\nnamed\n";

// Pages that try three ways of leaving a file behind: an attachment in a 1x1 frame and a link with a
// download name clicked by script, then the top document moving to a type that cannot be shown.
const char* const SavingPage = R"(<html><head><title>saving</title></head><body>
<iframe src="/attached" width="1" height="1"></iframe>
<script>
  const link = document.createElement('a');
  link.href = '/named';
  link.download = 'named.txt';
  document.body.appendChild(link);
  link.click();
</script></body></html>)";
const char* const MovingPage = "<script>location = '/binary';</script>";

TEST_F(WebViewTest, PagesNeverSaveFilesAnywhere) {
    LoopbackServer server({{"/", SavingPage},
                           {"/attached", AttachmentResponse},
                           {"/named", NamedResponse},
                           {"/moving", MovingPage},
                           {"/binary", BinaryResponse},
                           {"/after", "<title>after</title>"}});
    ASSERT_TRUE(server.Started());
    testing_support::TempDir working;
    std::string previous = std::filesystem::current_path().string();
    ASSERT_EQ(0, chdir(working.Path().c_str()));
    const std::set<std::string> userFolders{"cache", "data", "config", ".local"};
    std::set<std::string> homeBefore = Entries(TestHome().Path(), userFolders);

    RecordingEvents events;
    std::unique_ptr<WebView> view = GetWebViewFactory()(child_, &events);
    ASSERT_NE(nullptr, view);
    view->SetBounds(0, 0, 380, 280);
    ASSERT_TRUE(view->Navigate(server.Url("/")));
    // Each attempt reached the server (the named link may be dropped before its request is sent).
    ASSERT_TRUE(Pump([&] {
        return server.Served("/attached") > 0 &&
               (server.Served("/named") > 0 || events.RefusedMentions("/named"));
    })) << server.Served("/attached")
        << " " << server.Served("/named");
    ASSERT_TRUE(view->Navigate(server.Url("/moving")));
    // The response is decided on after it arrives: a page asked for before that would cancel it
    // unrefused, so the next page waits for the refusal.
    ASSERT_TRUE(Pump([&] { return server.Served("/binary") > 0 && events.RefusedMentions("/binary"); }))
        << "/binary was not refused with a line of its own";
    // A page loaded after them means every response before it has been dealt with.
    ASSERT_TRUE(view->Navigate(server.Url("/after")));
    ASSERT_TRUE(Pump([&] { return Has(events.titles, "after"); }));

    EXPECT_EQ(homeBefore, Entries(TestHome().Path(), userFolders));
    EXPECT_EQ(std::set<std::string>{}, Entries(TestHome() / "downloads"));
    EXPECT_EQ(std::set<std::string>{}, Entries(working.Path()));
    for (const char* path : {"/attached", "/binary", "/named"})
        EXPECT_TRUE(events.RefusedMentions(path)) << path << " was not refused with a line of its own";
    view.reset();
    ASSERT_EQ(0, chdir(previous.c_str()));
}

std::string Link(const std::string& path) {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

// The processes below ours whose name says they show pages.
std::vector<int> WebProcesses() {
    std::map<int, int> parents;
    std::vector<int> web;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        int pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::string stat;
        if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
            char buffer[512] = {};
            stat = std::fgets(buffer, sizeof buffer, f) ? buffer : "";
            std::fclose(f);
        }
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        parents[pid] = std::atoi(stat.c_str() + close + 4); // ") S PPID"
        if (stat.find("(WebKitWebProces") != std::string::npos)
            web.push_back(pid);
    }
    if (proc)
        closedir(proc);
    std::vector<int> ours;
    for (int pid : web) {
        for (int up = parents[pid]; up > 1; up = parents.count(up) ? parents[up] : 0)
            if (up == getpid()) {
                ours.push_back(pid);
                break;
            }
    }
    return ours;
}

// Whether this machine lets the sandbox program make its namespaces at all, asked of the program
// itself rather than of the code under test.
std::string NamespacesRefused() {
    int status = std::system("bwrap --ro-bind / / --unshare-all -- true >/dev/null 2>&1");
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) == 127)
        return "bwrap is not installed";
    if (WEXITSTATUS(status) != 0)
        return "this machine refuses the namespaces bwrap needs";
    return {};
}

TEST_F(WebViewTest, PagesRunSandboxedWithFoldersOfTheirOwn) {
    LoopbackServer server(std::map<std::string, std::string>{{"/", "<title>shown</title>"}});
    ASSERT_TRUE(server.Started());
    RecordingEvents events;
    std::unique_ptr<WebView> view = GetWebViewFactory()(child_, &events);
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(view->Navigate(server.Url("/")));
    ASSERT_TRUE(Pump([&] { return Has(events.titles, "shown"); }));

    // Cache and storage live in folders of ours that nobody else may enter, not in ones named after
    // the program that happened to load us.
    for (const char* base : {"cache", "data"}) {
        struct stat info {};
        std::string folder = TestHome() / (std::string(base) + "/postern");
        ASSERT_EQ(0, lstat(folder.c_str(), &info)) << folder;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(0700u, info.st_mode & 07777) << folder;
        EXPECT_FALSE(std::filesystem::exists(TestHome() / (std::string(base) + "/webview_tests"))) << base;
    }

    std::string refused = NamespacesRefused();
    if (!refused.empty()) {
        EXPECT_TRUE(events.RefusedMentions("without a sandbox")) << "the missing sandbox goes unsaid";
        GTEST_SKIP() << refused;
    }
    std::vector<int> web = WebProcesses();
    ASSERT_FALSE(web.empty()) << "no web process found below this one";
    std::string own = Link("/proc/self/ns/mnt");
    for (int pid : web)
        EXPECT_NE(own, Link("/proc/" + std::to_string(pid) + "/ns/mnt")) << "web process " << pid;
    EXPECT_FALSE(events.RefusedMentions("sandbox"));
}

class BannerInHostTest : public HostTest {
protected:
    void SetUp() override {
        if (!HaveDisplay())
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        HostTest::SetUp();
    }
    void TearDown() override {
        if (HaveDisplay())
            HostTest::TearDown();
    }
};

TEST_F(BannerInHostTest, BannerShowsThePageInsideItsFrame) {
    LoopbackServer server(std::map<std::string, std::string>{
        {"/banner", "<body style=\"margin: 0; background: #cc3399\"></body>"}});
    ASSERT_TRUE(server.Started());
    auto made = std::make_unique<BannerView>();
    ASSERT_TRUE(made->Create("banner", 386, 70, nullptr));
    auto* banner = static_cast<BannerView*>(host_->AddChild(std::move(made), 6, 31));
    ASSERT_NE(nullptr, banner);
    ASSERT_NE(nullptr, banner->view()) << "the gtk display makes web views";
    banner->UpdateBounds();
    ASSERT_TRUE(banner->Navigate(server.Url("/banner").c_str()));
    host_->ShowWindow(true);
    host_->RunFrame();
    Rect placed;
    ASSERT_TRUE(GetWindowRect(window_, &placed));
    // Inside the banner's one-pixel frame the page shows; the frame itself is the panel's.
    EXPECT_TRUE(ShowsAt(placed.left + 7 + 200, placed.top + 32 + 35, 0xFFCC3399));
    EXPECT_TRUE(ShowsAt(placed.left + 7, placed.top + 32, 0xFFCC3399));
    EXPECT_NE(0xFFCC3399, ScreenPixel(placed.left + 6, placed.top + 31));
    EXPECT_NE(0xFFCC3399, ScreenPixel(placed.left + 6 + 386, placed.top + 31 + 70));
}

} // namespace
} // namespace postern::testing
