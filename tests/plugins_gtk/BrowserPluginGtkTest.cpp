// The pop-up browser plug-in with a real WebKitGTK view on a virtual X server (xvfb-run, no window
// manager; see tests/CMakeLists.txt): the account page served on loopback, its links clicked with
// xdotool. Without a display the case is skipped.
#include "app/LoginPlugins.h"
#include "common/TempDir.h"
#include "plugins/PluginDriver.h"
#include "res/ImageFile.h"
#include "res/PixelBuffer.h"
#include "webview/LoopbackServer.h"
#include "webview/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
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

// The account page fetched in the clear: anyone on the way could have written its login link, so
// neither it nor another site's page logs in. (That the account page's own origin, over https, does
// log in and other origins do not is covered against the recording host in tests/app.)
TEST_F(BrowserPluginGtkTest, APageFetchedInTheClearNeverLogsIn) {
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

    // Each click's event is handled before the page change the next click brings, so once the
    // last page shows, every login link clicked before it has been dealt with.
    ClickScreen(loginX, y);
    ClickScreen(otherX, y);
    ASSERT_TRUE(Pump([&] { return ScreenPixel(loginX, y) == Red; }));
    ClickScreen(loginX, y);
    ClickScreen(otherX, y);
    ASSERT_TRUE(Pump([&] { return ScreenPixel(loginX, y) == Green; }));
    EXPECT_TRUE(parent.calls.empty());
    EXPECT_TRUE(IsWindowVisible(browser));
}

// An https page whose certificate does not check out is no page that arrived: no error page of the
// view's own, and the status line says the page is unavailable rather than "Done".
TEST_F(BrowserPluginGtkTest, AnUntrustedCertificateIsNoPageThatArrived) {
    testing_support::TempDir folder;
    std::string key = folder / "key.pem", certificate = folder / "certificate.pem", out = folder / "out";
    std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout '" +
                       key + "' -out '" + certificate + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
        GTEST_SKIP() << "openssl cannot make a certificate here";
    std::string serve = "openssl s_server -accept 127.0.0.1:0 -www -cert '" + certificate + "' -key '" + key +
                        "' >'" + out + "' 2>&1 & echo $!";
    FILE* started = popen(serve.c_str(), "r");
    ASSERT_NE(nullptr, started);
    int pid = 0;
    ASSERT_EQ(1, std::fscanf(started, "%d", &pid));
    pclose(started);
    std::string port;
    ASSERT_TRUE(Pump([&] {
        std::string text = testing_support::ReadFile(out);
        size_t at = text.find("ACCEPT 127.0.0.1:");
        if (at == std::string::npos)
            return false;
        port = text.substr(at + 17, text.find('\n', at) - at - 17);
        return true;
    }));
    parent.settings = {{PluginNames::AccountPageSetting, "https://127.0.0.1:" + port + "/page"}};

    ASSERT_TRUE(plugins.LoadBrowser());
    plugins.OpenAccountPage(1);
    WindowHandle browser = FindPluginWindow(PluginNames::AccountPageWindow);
    ASSERT_NE(WindowHandle::None, browser);
    bool failed = Pump([&] { return TextOf(browser, "statusLine") != "Loading..."; });
    kill(pid, SIGTERM);
    ASSERT_TRUE(failed);
    EXPECT_EQ("The page is unavailable.", TextOf(browser, "statusLine"));
}

} // namespace
} // namespace postern::testing
