// The pop-up browser plug-in with a real WebKitGTK view on a virtual X server (xvfb-run, no window
// manager; see tests/CMakeLists.txt): the account page served on loopback, its links clicked with
// xdotool. Without a display the case is skipped.
#include "app/LoginPlugins.h"
#include "plugins/PluginDriver.h"
#include "res/ImageFile.h"
#include "res/PixelBuffer.h"
#include "webview/LoopbackServer.h"
#include "webview/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace postern::testing {
namespace {

using namespace platform;

// What the X server shows, saved beside the plug-in pictures when a case cannot find its page.
void SaveScreen(const char* name) {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    if (!GetDisplayBackend().CaptureScreen(pixels, w, h))
        return;
    std::unique_ptr<PixelBuffer> picture = PixelBuffer::Create(w, h, 0);
    for (int y = 0; picture && y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture->At(x, y) = pixels[static_cast<size_t>(y) * w + x] | 0xFF000000u;
    if (picture)
        SaveImage(*picture, (std::string(POSTERN_BINARY_DIR) + "/screenshots/plugins/" + name).c_str(),
                  ImageFilePng);
}

void ClickScreen(int x, int y) {
    std::string command = "LC_ALL=C.UTF-8 timeout 5 xdotool mousemove " + std::to_string(x) + " " +
                          std::to_string(y) + " click 1 >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
}

constexpr uint32_t Green = 0xFF00FF00, Red = 0xFFFF0000;

// A page with a login link (solid, at 0,0, in its colour) and a link (blue, at 120,0) to the other
// page on the same server under another host name, which makes it another site (origin).
std::string Page(const char* colour, const char* password, const char* otherHost, const char* otherPath) {
    return std::string(R"(<html><head><style>
body { margin: 0; background: #ffffff; }
a { position: absolute; display: block; width: 100px; height: 40px; top: 0; }
</style></head><body>
<a href="event:cmd=login&amp;account=bob&amp;password=)") +
           password + R"(" style="left: 0; background: )" + colour + R"(">login</a>
<a id="other" style="left: 120px; background: #0000ff">other</a>
<script>document.getElementById('other').href = 'http://)" +
           otherHost + ":' + location.port + '" + otherPath + R"(';</script>
</body></html>)";
}

class BrowserPluginGtkTest : public PluginWindowTest {
protected:
    void SetUp() override {
        if (!HaveDisplay())
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        PluginWindowTest::SetUp();
    }
};

TEST_F(BrowserPluginGtkTest, OnlyTheAccountPageItselfLogsIn) {
    // The account page (asked for with the web mode in its query) and, one link away, another site's
    // page with a login link of its own.
    LoopbackServer server(std::map<std::string, std::string>{
        {"/page?mode=0", Page("#00ff00", "pw", "localhost", "/other")},
        {"/other", Page("#ff0000", "stolen", "127.0.0.1", "/page?mode=0")}});
    ASSERT_TRUE(server.Started());
    parent.settings = {{PluginNames::AccountPageSetting, server.Url("/page")}};

    ASSERT_TRUE(plugins.LoadBrowser());
    plugins.OpenAccountPage(1);
    WindowHandle browser = FindPluginWindow(PluginNames::AccountPageWindow);
    ASSERT_NE(WindowHandle::None, browser);
    Rect rect;
    ASSERT_TRUE(GetWindowRect(browser, &rect));
    // The view lies one pixel in, below the title band.
    const int loginX = rect.left + 1 + 50, otherX = rect.left + 1 + 170, y = rect.top + 31 + 20;
    bool shown = Pump([&] { return ScreenPixel(loginX, y) == Green; });
    SaveScreen("browser-gtk-screen.png");
    ASSERT_TRUE(shown);
    EXPECT_EQ("Done", TextOf(browser, "statusLine"));

    // On the other site's page its login link is not the account page's: dropped.
    ClickScreen(otherX, y);
    ASSERT_TRUE(Pump([&] { return ScreenPixel(loginX, y) == Red; }));
    ClickScreen(loginX, y);
    // Back on the account page, its own link logs in: the only login of the run.
    ClickScreen(otherX, y);
    ASSERT_TRUE(Pump([&] { return ScreenPixel(loginX, y) == Green; }));
    ClickScreen(loginX, y);
    ASSERT_TRUE(Pump([&] { return !parent.calls.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"LoginFromPage pw"}, parent.calls);
    EXPECT_FALSE(IsWindowVisible(browser));
}

} // namespace
} // namespace postern::testing
