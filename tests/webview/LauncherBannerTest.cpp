// postern-launcher on the X display with a banner address: the page, served on loopback, shows inside
// the login window at the banner's place. The launcher runs as its own process, as a user starts it;
// the test looks at the X server's picture of the whole screen.
#include "common/LoopbackHttpServer.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace testing_support;

namespace {

constexpr int ScreenWidth = 1024, ScreenHeight = 768;
constexpr int WindowWidth = 397, WindowHeight = 286;
// The banner's web view: the banner widget at (6, 31), 386 x 70, the view one pixel inside it.
constexpr int ViewLeft = 7, ViewTop = 32, ViewWidth = 384, ViewHeight = 68;
constexpr unsigned char PageRed = 0x17, PageGreen = 0xC3, PageBlue = 0x4A;

// A started program, stopped and reaped when the test is done with it.
class Child {
public:
    // The environment is this process's with a private home (WebKit keeps caches there).
    Child(const std::vector<std::string>& arguments, const std::string& home) {
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> settings;
        for (char** e = environ; *e; ++e) {
            std::string setting = *e;
            if (setting.rfind("HOME=", 0) != 0 && setting.rfind("XDG_", 0) != 0)
                settings.push_back(setting);
        }
        settings.push_back("HOME=" + home);
        std::vector<char*> env;
        for (const std::string& setting : settings)
            env.push_back(const_cast<char*>(setting.c_str()));
        env.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0)
            pid_ = -1;
    }
    ~Child() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool Started() const { return pid_ > 0; }
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

struct Box {
    int left = ScreenWidth, top = ScreenHeight, right = 0, bottom = 0;
    long pixels = 0;
};

// Where the page's colour is on the screen: its bounding box and how many pixels have it.
bool FindPageColour(const TempDir& dir, Box& box) {
    std::string path = dir / "root.rgb";
    std::string command = "/usr/bin/import -window root -depth 8 rgb:" + path + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return false;
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(file)), {});
    if (rgb.size() != static_cast<size_t>(ScreenWidth) * ScreenHeight * 3)
        return false;
    box = Box{};
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x) {
            const unsigned char* p = &rgb[(static_cast<size_t>(y) * ScreenWidth + x) * 3];
            if (p[0] != PageRed || p[1] != PageGreen || p[2] != PageBlue)
                continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
            ++box.pixels;
        }
    return true;
}

TEST(LauncherBanner, ShowsTheServedPageAtTheBannersPlace) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Running());
    server.Serve("/banner.html", "<html><body style=\"margin: 0; background: #17c34a\"></body></html>");
    TempDir dir;
    // The launcher keeps its window up until the test has seen what it wants and stops it.
    WriteFile(dir / "script.txt", "wait-event shown 60\nsleep 120000\n");
    Child launcher({POSTERN_BINARY_DIR "/bin/postern-launcher", "--platform", "gtk", "--banner-url",
                    server.Url("/banner.html"), "--script", dir / "script.txt"},
                   dir.Path());
    ASSERT_TRUE(launcher.Started());

    // WebKit's processes start slowly on a loaded machine: the page may take a while to appear.
    Box box;
    bool whole = false;
    for (int attempt = 0; attempt < 600 && !whole; ++attempt) {
        ASSERT_TRUE(launcher.Running()) << "postern-launcher ended early";
        ASSERT_TRUE(FindPageColour(dir, box));
        whole = box.pixels == static_cast<long>(ViewWidth) * ViewHeight;
        if (!whole)
            usleep(100 * 1000); // the next look at the screen; the cap is only for a machine that hangs
    }
    ASSERT_TRUE(whole) << box.pixels << " pixels of the page's colour in " << box.left << "," << box.top
                       << "-" << box.right << "," << box.bottom;
    EXPECT_GE(server.Requests("/banner.html"), 1);
    // Exactly the view's rectangle, inside the login window centred on the screen (the launcher's own
    // window is hidden).
    int windowLeft = (ScreenWidth - WindowWidth) / 2, windowTop = (ScreenHeight - WindowHeight) / 2;
    EXPECT_EQ(windowLeft + ViewLeft, box.left);
    EXPECT_EQ(windowTop + ViewTop, box.top);
    EXPECT_EQ(ViewWidth, box.right - box.left);
    EXPECT_EQ(ViewHeight, box.bottom - box.top);
}

} // namespace
