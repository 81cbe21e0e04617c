// The web browser host against the fake view: creation, the operations it passes on, every listener
// path, and which pages may send command links.
#include "ControlFixture.h"
#include "FakeWebView.h"

#include "platform/window/WindowConstants.h"
#include "ui/controls/WebBrowserHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace postern::testing {
namespace {

using namespace platform;

class RecordingListener : public BrowserListener {
public:
    void BeforeNavigate(const char* url, int flags, const char* frame, const uint8_t* post, size_t length,
                        const char* headers, int* cancel) override {
        std::string body = post != nullptr ? std::string(reinterpret_cast<const char*>(post), length) : "-";
        Log("before " + std::string(url) + " " + std::to_string(flags) + " [" + frame + "] " + body + " [" +
            headers + "]");
        *cancel = cancelNavigation;
    }
    void OnProgress(long progress, long maximum) override {
        Log("progress " + std::to_string(progress) + "/" + std::to_string(maximum));
    }
    void OnDownloadBegin() override { Log("download begin"); }
    void OnDownloadComplete() override { Log("download complete"); }
    void OnTitleChange(const char* title) override { Log(std::string("title ") + title); }
    void OnDocumentComplete(const char* url) override { Log(std::string("complete ") + url); }
    void QueryContextMenu(int* allow) override {
        Log("menu " + std::to_string(*allow));
        *allow = allowMenu;
    }
    void OnNewWindow(const char* url, int* result) override {
        Log(std::string("new window ") + url);
        *result = cancelWindow;
    }

    std::vector<std::string> log;
    int cancelNavigation = 0;
    int allowMenu = 1;
    int cancelWindow = 0;

private:
    void Log(const std::string& line) { log.push_back(line); }
};

class WebBrowserHostTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        if (HasFatalFailure())
            return;
        PumpMessages();
        ASSERT_TRUE(browser_.Create(window_, &listener_));
        view_ = views_.last();
        ASSERT_NE(view_, nullptr);
        view_->log.clear();
    }
    // The WM_APP and WM_CONTEXTMENU messages posted to the window since the last call.
    std::vector<std::string> Posted() {
        std::vector<std::string> out;
        Msg msg;
        while (PeekMessage(&msg, window_, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_APP)
                out.push_back("app " + std::to_string(msg.wParam));
            else if (msg.message == WM_CONTEXTMENU)
                out.push_back("menu");
        }
        return out;
    }
    NavigationRequest Request(const std::string& url, const std::string& source, bool topLevel = true) {
        NavigationRequest request;
        request.url = url;
        request.sourceUrl = source;
        request.topLevel = topLevel;
        return request;
    }

    ScopedFakeViews views_;
    RecordingListener listener_;
    WebBrowserHost browser_;
    FakeWebView* view_ = nullptr;
};

TEST(WebBrowserHostCreate, FailsHonestlyWithoutAWindowOrAView) {
    WebBrowserHost browser;
    RecordingListener listener;
    EXPECT_FALSE(browser.Create(WindowHandle::None, &listener)) << "not a window";
    EXPECT_FALSE(browser.IsCreated());
    EXPECT_FALSE(browser.Navigate("http://127.0.0.1/"));
    EXPECT_FALSE(browser.ScrollTo(0, 0));
    browser.GoBack();
    EXPECT_TRUE(browser.Destroy());
    EXPECT_TRUE(browser.Destroy()) << "safe twice";
}

TEST_F(WebBrowserHostTest, HeadlessHasNoViewAndASecondCreateFails) {
    WebBrowserHost other;
    {
        WebViewFactory saved = SetWebViewFactory(nullptr);
        EXPECT_FALSE(other.Create(window_, &listener_)) << "no web view on this back end";
        SetWebViewFactory(std::move(saved));
    }
    size_t views = views_.live.size();
    EXPECT_FALSE(browser_.Create(window_, &listener_));
    EXPECT_EQ(views_.live.size(), views) << "no side effects";
    EXPECT_EQ(browser_.GetParentWindow(), window_);
    browser_.Destroy();
    EXPECT_TRUE(views_.live.empty());
    EXPECT_EQ(browser_.GetParentWindow(), WindowHandle::None);
}

TEST_F(WebBrowserHostTest, OperationsReachTheView) {
    view_->contentWidth = 800;
    view_->contentHeight = 1200;
    EXPECT_TRUE(browser_.SetBounds(1, 2, 30, 40));
    EXPECT_TRUE(browser_.Navigate("http://127.0.0.1/news"));
    EXPECT_FALSE(browser_.Navigate(nullptr));
    EXPECT_FALSE(browser_.WriteHtml("<p>x</p>", false)) << "no document yet";
    EXPECT_TRUE(browser_.ShowHtml("<p>hello</p>"));
    EXPECT_TRUE(browser_.WriteHtml("<p>more</p>", true));
    EXPECT_TRUE(browser_.ScrollTo(-1, -1));
    EXPECT_TRUE(browser_.ScrollTo(-1, 0));
    EXPECT_TRUE(browser_.ScrollTo(5, 6));
    int w = 0, h = 0;
    EXPECT_TRUE(browser_.GetContentSize(&w, &h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 1200);
    EXPECT_EQ(browser_.SetHostFlags(0x1C), 0u);
    EXPECT_EQ(browser_.SetHostFlags(0x14), 0x1Cu);
    EXPECT_EQ(browser_.GetHostFlags(), 0x14u);
    browser_.GoBack();
    browser_.GoForward();
    browser_.GoHome();
    browser_.GoSearch();
    browser_.Refresh();
    browser_.Stop();
    EXPECT_TRUE(browser_.OpenBlankDocument());
    EXPECT_EQ(view_->log, (std::vector<std::string>{
                              "bounds 1,2 30x40", "navigate http://127.0.0.1/news", "write <p>x</p>",
                              "html about:blank <p>hello</p>", "write <p>more</p> close", "scroll 800,1200",
                              "scroll 800,0", "scroll 5,6", "flags 28", "flags 20", "back", "forward", "home",
                              "search", "refresh", "stop", "open"}));
}

TEST_F(WebBrowserHostTest, OptionKindsOutsideTheTableAreRefused) {
    for (int kind : {-1, 8, 9, 1000}) {
        bool value = true;
        EXPECT_FALSE(browser_.SetOption(kind, true)) << kind;
        EXPECT_FALSE(browser_.GetOption(kind, &value)) << kind;
    }
    EXPECT_TRUE(view_->log.empty());
    for (int kind = 0; kind < WebViewOptionCount; ++kind) {
        bool value = false;
        EXPECT_TRUE(browser_.SetOption(kind, kind % 2 == 1));
        EXPECT_TRUE(browser_.GetOption(kind, &value));
        EXPECT_EQ(value, kind % 2 == 1) << kind;
    }
}

TEST_F(WebBrowserHostTest, EveryEventReachesTheListener) {
    WebViewEvents* events = view_->events;
    NavigationRequest request = Request("http://127.0.0.1/a", "");
    request.targetFrame = "main";
    request.postData = {'k', '=', 'v'};
    request.headers = "X-A: 1";
    EXPECT_FALSE(events->OnBeforeNavigate(request));
    listener_.cancelNavigation = 1;
    EXPECT_TRUE(events->OnBeforeNavigate(Request("http://127.0.0.1/b", ""))) << "the listener cancels";
    EXPECT_FALSE(events->OnBeforeNavigate(Request("http://127.0.0.1/frame", "", false)))
        << "sub-frames are not reported";
    events->OnProgress(3, 10);
    events->OnDownloadBegin();
    events->OnDownloadComplete();
    events->OnTitleChange("\xE5\x95\x8A"); // UTF-8 from the view, code page 936 for the listener
    events->OnDocumentComplete("http://127.0.0.1/a", true);
    events->OnDocumentComplete("http://127.0.0.1/frame", false);
    EXPECT_FALSE(events->OnNewWindow("http://127.0.0.1/popup"));
    listener_.cancelWindow = 1;
    EXPECT_TRUE(events->OnNewWindow("http://127.0.0.1/second"));
    EXPECT_EQ(listener_.log, (std::vector<std::string>{
                                 "before http://127.0.0.1/a 0 [main] k=v [X-A: 1]",
                                 "before http://127.0.0.1/b 0 [] - []", "progress 3/10", "download begin",
                                 "download complete", "title \xB0\xA1", "complete http://127.0.0.1/a",
                                 "new window http://127.0.0.1/popup", "new window http://127.0.0.1/second"}))
        << "the new window's own address, not the last navigation's";
    EXPECT_EQ(browser_.lastUrl(), "http://127.0.0.1/frame");
}

TEST_F(WebBrowserHostTest, ContextMenuGoesToTheParentUnlessTheListenerDeclines) {
    Posted();
    WebViewEvents* events = view_->events;
    EXPECT_FALSE(events->OnContextMenu()) << "the view shows nothing";
    EXPECT_EQ(Posted(), std::vector<std::string>{"menu"});
    listener_.allowMenu = 0;
    EXPECT_TRUE(events->OnContextMenu()) << "the view shows its own menu";
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(listener_.log, (std::vector<std::string>{"menu 1", "menu 1"}));
}

TEST_F(WebBrowserHostTest, CommandLinksOnlyFromTheApplicationsOwnPages) {
    Posted();
    WebViewEvents* events = view_->events;
    browser_.Navigate("https://127.0.0.1:8080/banner/index.html");
    struct Case {
        const char* what;
        NavigationRequest request;
        std::vector<std::string> posted;
    } cases[] = {
        {"own page", Request("cmd:  42", "https://127.0.0.1:8080/banner/next.html"), {"app 42"}},
        {"letter case and tab", Request("CMD:\t7x", "https://127.0.0.1:8080/"), {"app 7"}},
        {"no digits", Request("cmd:go", "https://127.0.0.1:8080/"), {"app 0"}},
        {"other port", Request("cmd:42", "https://127.0.0.1:8081/"), {}},
        {"other host", Request("cmd:42", "https://localhost:8080/"), {}},
        {"credentials do not change the host", Request("cmd:42", "https://127.0.0.1:8080@127.0.0.2/"), {}},
        {"no source", Request("cmd:42", ""), {}},
        {"sub-frame of the own page", Request("cmd:42", "https://127.0.0.1:8080/", false), {}},
        {"own host in the clear", Request("cmd:42", "http://127.0.0.1:8080/"), {}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(events->OnBeforeNavigate(c.request)) << c.what << ": a command link is never followed";
        EXPECT_EQ(Posted(), c.posted) << c.what;
    }
    EXPECT_TRUE(listener_.log.empty()) << "command links do not reach the listener";

    // Three characters are no command: an ordinary navigation the listener sees.
    EXPECT_FALSE(events->OnBeforeNavigate(Request("cmd", "https://127.0.0.1:8080/")));
    EXPECT_EQ(listener_.log.size(), 1u);

    // HTML the application supplied may send commands; once it navigates away, that page may not.
    browser_.ShowHtml("<a href='cmd:5'>go</a>");
    EXPECT_TRUE(events->OnBeforeNavigate(Request("cmd:5", WebBrowserHost::HtmlPageAddress)));
    EXPECT_EQ(Posted(), std::vector<std::string>{"app 5"});
    EXPECT_TRUE(events->OnBeforeNavigate(Request("cmd:5", "https://127.0.0.1:8080/")));
    EXPECT_TRUE(Posted().empty());

    // A page the application opened in the clear may have been rewritten on the way: it sends none.
    browser_.Navigate("http://127.0.0.1:8080/banner/index.html");
    EXPECT_TRUE(events->OnBeforeNavigate(Request("cmd:42", "http://127.0.0.1:8080/banner/next.html")));
    EXPECT_TRUE(Posted().empty());
}

TEST(CommandLink, ParsesThePrefixAndTheNumber) {
    struct Case {
        const char* url;
        bool command;
        uint32_t number;
    } cases[] = {
        {"cmd:42", true, 42},
        {"cmd:  42", true, 42},
        {"Cmd:9z1", true, 9},
        {"cmd:", true, 0},
        {"cmd", false, 0},
        {"http://cmd:1", false, 0},
        {"cmd:99999999999", true, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        uint32_t number = 123;
        EXPECT_EQ(ParseCommandLink(c.url, &number), c.command) << c.url;
        if (c.command) {
            EXPECT_EQ(number, c.number) << c.url;
        }
    }
}

} // namespace
} // namespace postern::testing
