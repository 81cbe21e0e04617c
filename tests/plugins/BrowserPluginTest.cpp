/*
 * Tests the pop-up browser plugin. SetUp gives the parent the account and attention page
 * addresses, Browser finds the window under either of its names, and Offer hands it a key-down
 * message. One test runs without a web view and checks the unavailable page, its placement and its
 * Escape handling. The other uses fake views to feed page events and checks which navigations log
 * in.
 */
#include "PluginDriver.h"

#include "platform/window/WindowConstants.h"
#include "ui/controls/FakeWebView.h"

using namespace postern;
using namespace postern::testing;
using platform::WindowHandle;

namespace {

class BrowserPluginTest : public PluginWindowTest {
protected:
    void SetUp() override {
        PluginWindowTest::SetUp();
        parent.settings = {{PluginNames::AccountPageSetting, "https://accounts.test/new"},
                           {PluginNames::AttentionPageSetting, "https://accounts.test/fix"}};
    }
    // The pop-up browser's window: created when the login window builds its widgets, named for the
    // account page once a page is opened in it.
    static WindowHandle Browser() {
        WindowHandle window = FindPluginWindow(PluginNames::AccountPageWindow);
        // The account-page name is tried first because the window is renamed once a page opens;
        // before that only the browser name exists.
        return window != WindowHandle::None ? window : FindPluginWindow(PluginNames::BrowserWindow);
    }
    bool Offer(WindowHandle window, unsigned key) {
        platform::Msg msg;
        msg.hwnd = window;
        msg.message = platform::WM_KEYDOWN;
        msg.wParam = key;
        // Returns true when the browser consumed the key.
        return plugins.OfferToBrowser(&msg);
    }
};

TEST_F(BrowserPluginTest, HeadlessThePageIsReportedUnavailableAndNothingBreaks) {
    ASSERT_TRUE(plugins.LoadBrowser());
    WindowHandle browser = Browser();
    ASSERT_NE(WindowHandle::None, browser);
    EXPECT_FALSE(platform::IsWindowVisible(browser)); // created hidden
    EXPECT_EQ(window_, platform::GetParent(browser));

    plugins.OpenAccountPage(1);
    browser = Browser();
    EXPECT_TRUE(platform::IsWindowVisible(browser));
    // Without a web view the status line reports the page as unavailable instead of loading it.
    EXPECT_EQ("The page is unavailable.", TextOf(browser, "statusLine"));
    platform::Rect rect;
    ASSERT_TRUE(platform::GetWindowRect(browser, &rect));
    EXPECT_EQ((platform::Rect{130, 57, 130 + 764, 57 + 654}), rect);
    ASSERT_NE(nullptr, SavePicture(browser, "browser-headless"));

    // Escape offered from another window is not the browser's; its own closes the page window.
    EXPECT_FALSE(Offer(window_, platform::VK_ESCAPE));
    EXPECT_FALSE(Offer(browser, 'A'));
    EXPECT_TRUE(Offer(browser, platform::VK_ESCAPE));
    EXPECT_FALSE(platform::IsWindowVisible(browser));
    // UnloadAll destroys the window, so neither name finds it afterwards.
    plugins.UnloadAll();
    EXPECT_EQ(WindowHandle::None, Browser());
}

TEST_F(BrowserPluginTest, PageEventsCarryTheAddressOfThePageThatSentThem) {
    ScopedFakeViews views;
    ASSERT_TRUE(plugins.LoadBrowser());
    // The fake view created by LoadBrowser is the newest in the list, and its log records each
    // navigation.
    FakeWebView* view = views.last();
    ASSERT_NE(nullptr, view);
    plugins.OpenAccountPage(2, "bob");
    // Mode 2 with account bob opens the attention page address, with mode=0 and account=bob as its
    // query.
    EXPECT_NE(view->log.end(), std::find(view->log.begin(), view->log.end(),
                                         "navigate https://accounts.test/fix?mode=0&account=bob"));
    EXPECT_EQ("Loading...", TextOf(Browser(), "statusLine"));
    view->events->OnDocumentComplete("https://accounts.test/fix?mode=0&account=bob", true);
    EXPECT_EQ("Done", TextOf(Browser(), "statusLine"));

    const std::string login = "event:cmd=login&account=bob&password=pw";
    struct Sender {
        const char* source;
        bool topLevel;
        bool logsIn;
    } const senders[] = {
        {"https://evil.test/fix", true, false},        // another site's page
        {"", true, false},                             // the user typed it
        {"https://accounts.test/frame", false, false}, // a sub-frame
        {"https://accounts.test/fix?mode=0", true, true},
    };
    for (const Sender& sender : senders) {
        SCOPED_TRACE(sender.source);
        parent.calls.clear();
        // The window is shown again each round because an accepted login hides it.
        platform::ShowWindow(Browser(), platform::SW_SHOWNA);
        NavigationRequest request;
        request.url = login;
        request.topLevel = sender.topLevel;
        request.sourceUrl = sender.source;
        view->events->OnBeforeNavigate(request);
        // Only the top-level request whose source is the opened account-site page reaches the
        // parent, as LoginFromPage with the password, and hides the browser. The other senders
        // change nothing.
        EXPECT_EQ(sender.logsIn ? std::vector<std::string>{"LoginFromPage pw"} : std::vector<std::string>{},
                  parent.calls);
        EXPECT_EQ(!sender.logsIn, platform::IsWindowVisible(Browser()));
    }
    // The event address is never followed.
    NavigationRequest request;
    request.url = "EVENT:?cmd=other";
    request.sourceUrl = "https://accounts.test/fix";
    // The event scheme is matched regardless of case, and the true result means the navigation is
    // cancelled.
    EXPECT_TRUE(view->events->OnBeforeNavigate(request));
    plugins.UnloadAll(); // the view goes while the fake views' list still exists
}

} // namespace
