// The banner's child window and view, the registry that owns the views, and the banner without a web
// view (headless).
#include "ui/controls/ControlFixture.h"
#include "ui/controls/FakeWebView.h"

#include "app/widgets/BannerView.h"
#include "app/widgets/BrowserViewRegistry.h"
#include "platform/window/WindowConstants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace postern::testing {
namespace {

using namespace platform;

class BannerViewTest : public ControlTest {
protected:
    // Creates the banner at w by h with no parent, then hands it to the host, which owns it and
    // places it at x, y.
    BannerView* AddBanner(int x, int y, int w, int h) {
        auto banner = std::make_unique<BannerView>();
        EXPECT_TRUE(banner->Create("banner", w, h, nullptr));
        return static_cast<BannerView*>(host_->AddChild(std::move(banner), x, y));
    }
};

TEST_F(BannerViewTest, RegistryFindsNavigatesAndRemovesViews) {
    // Installs fake web views for the test's scope: views.last() is the one created most recently,
    // and views.live holds those not yet deleted.
    ScopedFakeViews views;
    BrowserListener listener;
    WebBrowserHost* first = nullptr;
    EXPECT_FALSE(CreateView(WindowHandle::None, &listener, &first));
    EXPECT_EQ(ViewCount(), 0u) << "a view that could not be created is not registered";
    ASSERT_TRUE(CreateView(window_, &listener, &first));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(FindView(window_), first);
    EXPECT_EQ(FindView(WindowHandle::None), nullptr);

    FakeWebView* fake = views.last();
    fake->log.clear();
    // The two flags change what the view is told before each navigation. True, true records flags
    // 20 and option 1 off; false, false records flags 28 and option 1 on. Each pair is logged
    // ahead of the navigate entry.
    EXPECT_TRUE(NavigateView(window_, "http://127.0.0.1/a", true, true));
    EXPECT_TRUE(NavigateView(window_, "http://127.0.0.1/b", false, false));
    EXPECT_TRUE(SetViewBounds(window_, 1, 2, 3, 4));
    EXPECT_EQ(fake->log,
              (std::vector<std::string>{"flags 20", "option 1 off", "navigate http://127.0.0.1/a", "flags 28",
                                        "option 1 on", "navigate http://127.0.0.1/b", "bounds 1,2 3x4"}));
    // Calls on a window with no registered view fail without touching any view.
    EXPECT_FALSE(NavigateView(WindowHandle::None, "http://127.0.0.1/", false, false));
    EXPECT_FALSE(SetViewBounds(WindowHandle::None, 0, 0, 1, 1));

    EXPECT_TRUE(RemoveView(window_));
    EXPECT_TRUE(views.live.empty()) << "the view is deleted";
    EXPECT_EQ(ViewCount(), 0u);
    EXPECT_FALSE(RemoveView(window_));
}

TEST_F(BannerViewTest, BannerOwnsItsChildWindowAndView) {
    ScopedFakeViews views;
    BannerView* banner = AddBanner(10, 20, 100, 50);
    ASSERT_NE(banner, nullptr);
    // The banner makes a child window of the host window and registers a view in it, and the fake
    // records that child as its parent.
    WindowHandle child = banner->childWindow();
    ASSERT_TRUE(IsWindow(child));
    EXPECT_EQ(GetParent(child), window_);
    ASSERT_NE(banner->view(), nullptr);
    EXPECT_EQ(FindView(child), banner->view());
    FakeWebView* fake = views.last();
    EXPECT_EQ(fake->parent, child);
    fake->log.clear();

    EXPECT_FALSE(banner->Navigate(""));
    EXPECT_FALSE(banner->Navigate(nullptr));
    EXPECT_TRUE(fake->log.empty()) << "an empty address does not touch the view";
    // The banner navigates with the same settings as NavigateView with both flags false: flags 28,
    // then option 1 on.
    EXPECT_TRUE(banner->Navigate("http://127.0.0.1/banner"));
    EXPECT_EQ(fake->log,
              (std::vector<std::string>{"flags 28", "option 1 on", "navigate http://127.0.0.1/banner"}));
    EXPECT_EQ(banner->GetWidth(), 100);
    EXPECT_EQ(banner->GetHeight(), 50);

    fake->log.clear();
    banner->MoveTo(30, 40);
    EXPECT_TRUE(banner->UpdateBounds());
    // The child window sits one pixel inside the banner on every side. A 100 by 50 banner moved to
    // 30, 40 gives a 98 by 48 client area whose origin maps to 31, 41, and the view is sized to
    // that client area.
    Rect client;
    ASSERT_TRUE(GetClientRect(child, &client));
    EXPECT_EQ(client.right, 98);
    EXPECT_EQ(client.bottom, 48);
    Point origin{0, 0};
    MapWindowPoints(child, window_, &origin, 1);
    EXPECT_EQ(origin.x, 31);
    EXPECT_EQ(origin.y, 41);
    EXPECT_EQ(fake->log, std::vector<std::string>{"bounds 0,0 98x48"});

    // The host is shown first, so that the child's visibility follows SetVisible alone.
    ASSERT_TRUE(host_->ShowWindow(true));
    banner->SetVisible(false);
    EXPECT_FALSE(IsWindowVisible(child));
    banner->SetVisible(true);
    EXPECT_TRUE(IsWindowVisible(child));

    // Deletion is deferred: the child window, the view and its registry entry are gone only after
    // the next host frame.
    banner->DeleteLater();
    host_->RunFrame();
    EXPECT_FALSE(IsWindow(child));
    EXPECT_TRUE(views.live.empty());
    EXPECT_EQ(ViewCount(), 0u);
}

// Navigating between layouts keeps the banner, its child window and its view where the last layout
// put them.
TEST_F(BannerViewTest, NavigationKeepsTheBannersSize) {
    ScopedFakeViews views;
    BannerView* banner = AddBanner(6, 31, 1, 1);
    ASSERT_NE(banner, nullptr);
    // The banner starts at 1 by 1 and is resized to 386 by 70, so its child's client area becomes
    // 384 by 68. The navigation and the frame that follow must keep both sizes and send the view
    // no new bounds.
    banner->Resize(386, 70);
    ASSERT_TRUE(banner->UpdateBounds());
    FakeWebView* fake = views.last();
    fake->log.clear();
    ASSERT_TRUE(banner->Navigate("http://127.0.0.1/banner"));
    host_->RunFrame();
    EXPECT_EQ(386, banner->GetWidth());
    EXPECT_EQ(70, banner->GetHeight());
    Rect client;
    ASSERT_TRUE(GetClientRect(banner->childWindow(), &client));
    EXPECT_EQ(384, client.Width());
    EXPECT_EQ(68, client.Height());
    for (const std::string& entry : fake->log)
        EXPECT_EQ(entry.rfind("bounds", 0), std::string::npos) << entry;
    banner->DeleteLater();
    host_->RunFrame(); // while the fake views are still installed
}

// Until a page is asked for, the view's window covers nothing: what lies under the banner shows.
TEST_F(BannerViewTest, TheViewShowsOnlyOnceAPageIsAskedFor) {
    ScopedFakeViews views;
    BannerView* banner = AddBanner(10, 20, 100, 50);
    ASSERT_NE(banner, nullptr);
    ASSERT_NE(banner->view(), nullptr);
    ASSERT_TRUE(host_->ShowWindow(true));
    // UpdateBounds succeeds, but the child stays hidden, and hiding and showing the banner does
    // not show it either, until Navigate asks for a page.
    EXPECT_TRUE(banner->UpdateBounds());
    EXPECT_FALSE(IsWindowVisible(banner->childWindow()));
    banner->SetVisible(false);
    banner->SetVisible(true);
    EXPECT_FALSE(IsWindowVisible(banner->childWindow()));
    EXPECT_TRUE(PicturesMatch(*Capture(), *Blank(), "banner_before_a_page", true));
    ASSERT_TRUE(banner->Navigate("http://127.0.0.1/banner"));
    EXPECT_TRUE(IsWindowVisible(banner->childWindow()));
    banner->DeleteLater();
    host_->RunFrame(); // while the fake views are still installed
}

TEST_F(BannerViewTest, WithoutAWebViewTheBannerStaysEmpty) {
    // SetWebViewFactory returns the factory it replaces. A null factory makes the banner create no
    // view, and the saved factory is put back at the end.
    WebViewFactory saved = SetWebViewFactory(nullptr);
    BannerView* banner = AddBanner(10, 20, 100, 50);
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(IsWindow(banner->childWindow()));
    EXPECT_EQ(banner->view(), nullptr);
    EXPECT_EQ(ViewCount(), 0u);
    // Navigate and UpdateBounds still report success with no view to act on.
    EXPECT_TRUE(banner->Navigate("http://127.0.0.1/banner"));
    EXPECT_TRUE(banner->UpdateBounds());
    // Nothing covers what lies under the banner: its window, empty without a view, stays hidden, also
    // when the banner is hidden and shown again.
    EXPECT_TRUE(PicturesMatch(*Capture(), *Blank(), "banner_without_view", true));
    banner->SetVisible(false);
    banner->SetVisible(true);
    EXPECT_FALSE(IsWindowVisible(banner->childWindow()));
    EXPECT_TRUE(PicturesMatch(*Capture(), *Blank(), "banner_without_view_shown", true));
    SetWebViewFactory(std::move(saved));
}

} // namespace
} // namespace postern::testing
