// postern-launcher run as a user would: its options, its scripts and what it reports.
#include "common/LoopbackHttpServer.h"
#include "common/TempDir.h"
#include "res/ImageFile.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testing_support;

namespace {

// Adjacent string literals join at compile time, so POSTERN_BINARY_DIR has to be a string literal
// macro supplied by the build.
const std::string Launcher = POSTERN_BINARY_DIR "/bin/postern-launcher";

// Each test gets a fresh temporary folder, and the tool runs inside it, so relative names such as
// script.txt or login.png are read and written there.
class PosternLauncherTest : public testing::Test {
protected:
    ToolRun Launch(const std::string& arguments) {
        // The tool runs under "env -u DISPLAY", so no test reaches an X display, whatever the
        // machine offers.
        return RunTool(dir_, Launcher, arguments, "env -u DISPLAY");
    }
    TempDir dir_;
};

TEST_F(PosternLauncherTest, MalformedScriptsAreRefusedWithTheirLineNumber) {
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"# comment\n\nclick 10\n", "script.txt:3: click needs two whole numbers"},
        {"click 10 20\nclick x 20\n", "script.txt:2: click needs two whole numbers"},
        {"type\n", "script.txt:1: type needs a text"},
        {"key\n", "script.txt:1: key needs one key name"},
        {"key Tab Return\n", "script.txt:1: key needs one key name"},
        {"wait-event\n", "script.txt:1: wait-event needs an event name"},
        {"wait-event shown soon\n", "script.txt:1: wait-event needs an event name"},
        {"sleep -5\n", "script.txt:1: sleep needs a number of milliseconds"},
        {"sleep 10ms\n", "script.txt:1: sleep needs a number of milliseconds"},
        {"shot\n", "script.txt:1: shot needs one path"},
        {"screen a.png b.png\n", "script.txt:1: screen needs one path"},
        {"key Tab\r\npress Tab\r\n", "script.txt:2: unknown step \"press\""},
    };
    // Every case overwrites the same script.txt.
    for (const Case& c : cases) {
        WriteFile(dir_ / "script.txt", c.script);
        ToolRun run = Launch("--library /nonexistent/libpostern.so.1 --script script.txt");
        EXPECT_EQ(run.status, 2) << c.script;
        // The message is searched for rather than compared, so text around it does not matter.
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.script << run.err;
    }
}

// Wrong use gets status 2: an unknown platform, an option without its value, an unknown option, or
// a script file that is absent. Something that cannot be loaded at run time gets status 1.
TEST_F(PosternLauncherTest, WrongUseAndMissingPiecesHaveTheirExitCodes) {
    EXPECT_EQ(Launch("--platform wayland").status, 2);
    EXPECT_EQ(Launch("--title").status, 2);
    EXPECT_EQ(Launch("--frobnicate 1").status, 2);
    EXPECT_EQ(Launch("--script absent.txt").status, 2);
    ToolRun run = Launch("--library /nonexistent/libpostern.so.1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("/nonexistent/libpostern.so.1"), std::string::npos) << run.err;
    // Without an X display the real one cannot open.
    run = Launch("--platform gtk");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("the gtk display is not available"), std::string::npos) << run.err;
}

// The window of the default skin, as a user without a display sees it.
TEST_F(PosternLauncherTest, ScreenshotShowsTheRoundWindowWithTransparentCorners) {
    // The headless platform draws without a display. Its events come in order: status Ready,
    // shown, then one per screenshot.
    ToolRun run = Launch("--platform headless --screenshot login.png");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "{\"event\":\"status\",\"text\":\"Ready\"}\n{\"event\":\"shown\"}\n"
                       "{\"event\":\"screenshot\",\"path\":\"login.png\"}\n");
    std::unique_ptr<postern::PixelBuffer> picture = postern::DecodeImage((dir_ / "login.png").c_str());
    ASSERT_TRUE(picture);
    // These are the size of the default skin's window.
    ASSERT_EQ(picture->width(), 397);
    ASSERT_EQ(picture->height(), 286);
    // Corners of radius 10 are cut; the edges between them are not.
    for (auto [x, y] : {std::pair{0, 0}, {2, 2}, {394, 2}, {2, 283}, {394, 283}, {396, 285}})
        EXPECT_EQ(picture->At(x, y) >> 24, 0u) << x << "," << y;
    // These are just inside a corner arc, the middle of the top and left edges, the centre, and
    // just inside the bottom-right arc. All must be fully opaque.
    for (auto [x, y] : {std::pair{10, 10}, {198, 0}, {0, 143}, {198, 143}, {386, 275}})
        EXPECT_EQ(picture->At(x, y) >> 24, 255u) << x << "," << y;
}

// Without a display there is no web view: the banner stays as the skin draws it and nothing is fetched.
TEST_F(PosternLauncherTest, HeadlessBannerIsAbsentAndFetchesNothing) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Running());
    // The page is a solid green, so any drawing of it would change pixels.
    server.Serve("/banner.html", "<html><body style=\"background: #17c34a\"></body></html>");
    ToolRun plain = Launch("--platform headless --screenshot plain.png");
    ToolRun banner =
        Launch("--platform headless --banner-url " + server.Url("/banner.html") + " --screenshot banner.png");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(banner.status, 0) << banner.err;
    // The banner URL was passed, but it was never requested.
    EXPECT_EQ(0, server.Requests("/banner.html"));
    std::unique_ptr<postern::PixelBuffer> a = postern::DecodeImage((dir_ / "plain.png").c_str());
    std::unique_ptr<postern::PixelBuffer> b = postern::DecodeImage((dir_ / "banner.png").c_str());
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->width(), b->width());
    ASSERT_EQ(a->height(), b->height());
    // ASSERT stops at the first differing pixel instead of reporting every one.
    for (int y = 0; y < a->height(); ++y)
        for (int x = 0; x < a->width(); ++x)
            ASSERT_EQ(a->At(x, y), b->At(x, y)) << x << "," << y;
}

// Counts the pixels that differ in the half-open rectangle [left,right) x [top,bottom). For
// example, (0,0,397,150) covers the full width and rows 0 to 149.
int DifferingPixels(const postern::PixelBuffer& a, const postern::PixelBuffer& b, int left, int top,
                    int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            count += a.At(x, y) != b.At(x, y) ? 1 : 0;
    return count;
}

TEST_F(PosternLauncherTest, ScriptClicksIntoTheAccountFieldAndTypes) {
    WriteFile(dir_ / "script.txt", "shot before.png\n"
                                   "# the account field\n"
                                   "click 150 165\n"
                                   "type alice\n"
                                   "shot typed.png\n"
                                   "screen screen.png\n");
    ToolRun run = Launch("--platform headless --script script.txt");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    // Only the screen picture's event carries "screen":true.
    EXPECT_EQ(run.out, "{\"event\":\"status\",\"text\":\"Ready\"}\n"
                       "{\"event\":\"shown\"}\n"
                       "{\"event\":\"screenshot\",\"path\":\"before.png\"}\n"
                       "{\"event\":\"screenshot\",\"path\":\"typed.png\"}\n"
                       "{\"event\":\"screenshot\",\"path\":\"screen.png\",\"screen\":true}\n");
    std::unique_ptr<postern::PixelBuffer> before = postern::DecodeImage((dir_ / "before.png").c_str());
    std::unique_ptr<postern::PixelBuffer> typed = postern::DecodeImage((dir_ / "typed.png").c_str());
    ASSERT_TRUE(before && typed);
    // Five letters in place of the hint: far more than a caret could change.
    EXPECT_GT(DifferingPixels(*before, *typed, 102, 154, 296, 176), 30);
    // Nothing outside the fields moved.
    EXPECT_EQ(DifferingPixels(*before, *typed, 0, 0, 397, 150), 0);
    // The screen's picture is the whole virtual screen.
    std::unique_ptr<postern::PixelBuffer> screen = postern::DecodeImage((dir_ / "screen.png").c_str());
    ASSERT_TRUE(screen);
    // The headless virtual screen is 1024x768, larger than the 397x286 window.
    EXPECT_EQ(1024, screen->width());
    EXPECT_EQ(768, screen->height());
}

// Steps that parse but fail while running end with status 3. Their errors say "script line N",
// unlike the "script.txt:N" of parse errors.
TEST_F(PosternLauncherTest, FailingStepsEndWithExitCodeThreeAndTheirLine) {
    struct Case {
        const char* script;
        const char* expected;
    };
    // Words after the timeout must appear in the event. The doubled inner space is kept and the
    // trailing space dropped, as the expected message shows.
    const Case cases[] = {
        {"wait-event nothing-like-this 0\n", "script line 1: no \"nothing-like-this\" event within 0 s"},
        // One event answers one wait: the second finds no later "shown".
        {"wait-event shown 5\nwait-event shown 0\n", "script line 2: no \"shown\" event within 0 s"},
        // The window has been shown, but the event has no such text.
        {"wait-event shown 0 no  such text \n",
         "script line 1: no \"shown\" event with \"no  such text\" within 0 s"},
        {"sleep 1\nkey Hyper_L\n", "script line 2: unknown key name \"Hyper_L\""},
        {"shot missing/folder/x.png\n", "script line 1: cannot save missing/folder/x.png"},
        {"screen missing/folder/x.png\n", "script line 1: cannot save the screen as missing/folder/x.png"},
    };
    for (const Case& c : cases) {
        WriteFile(dir_ / "script.txt", c.script);
        ToolRun run = Launch("--platform headless --script script.txt");
        EXPECT_EQ(run.status, 3) << c.script << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.script << run.err;
    }
}

} // namespace
