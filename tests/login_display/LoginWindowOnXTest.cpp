// The login window on a real X display, as a user meets it: postern-launcher with the gtk display on a
// private virtual X server with no window manager (tests/CMakeLists.txt), postern-server processes on
// loopback, the pointer and keys moved with xdotool, and what the window does read back from the X
// server: its properties and places, its pixels, the launcher's events. Every place is computed from
// the window's geometry on the server and the login window's layout (docs/login-window.md). Waits end
// on the awaited event or state; their caps are for a loaded machine only.
#include "common/LauncherFolder.h"
#include "common/ScreenCompare.h"
#include "common/ServerProcess.h"
#include "login_display/LauncherProcess.h"
#include "login_display/XDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace testing_support;
using postern::testing::LauncherProcess;
using postern::testing::XDisplay;
using postern::testing::XTopLevel;

namespace {

// Places in the login window (client coordinates of the 397 x 286 window), from its layout.
struct Spot {
    int x, y;
};
constexpr Spot AccountCombo{102, 154}; // 194 x 22; its edit part at (4, 5), 185 x 17
constexpr int AccountComboWidth = 194;
constexpr Spot AccountField{102 + 40, 154 + 11};
constexpr Spot DropDownArrow{102 + 194 - 10, 154 + 11}; // the face's arrow, right of the edit part
constexpr Spot PasswordEdit{105, 190};                  // 140 x 14
constexpr Spot PasswordField{105 + 40, 190 + 7};
constexpr Spot LoginButton{397 - 84 - 17 + 42, 286 - 30 - 8 + 15};
// A hint points at its field's position plus (7, 12); the balloon (140 x 33, tail at the top left)
// puts its top-left 15 pixels left of that point, its text window at (7, 13) inside it.
constexpr int BalloonWidth = 140, BalloonHeight = 33;
constexpr Spot HintOffset{7 - 15, 12};

// The built skin and the launcher's own: what the display shows for the whole window.
constexpr int WindowWidth = 397, WindowHeight = 286;

std::string AccountsLine(const std::string& account, const std::string& password) {
    return account + " " + password + "\n";
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class LoginWindowOnX : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display || !x_.Connected())
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        static int run = 0;
        title_ = "Postern on X " + std::to_string(::getpid()) + "-" + std::to_string(++run);
    }

    // Starts the launcher (no script: it runs until the test ends it) and waits until its login
    // window is on the screen and has drawn.
    void Open() {
        launcher_ = std::make_unique<LauncherProcess>(folder_, "--title '" + title_ + "'");
        ASSERT_TRUE(launcher_->WaitForLine("{\"event\":\"shown\"}"))
            << launcher_->Output() << launcher_->Errors();
        ASSERT_TRUE(x_.WaitFor([&] { return FindWindow(); })) << "no viewable window titled " << title_;
        EXPECT_EQ(WindowWidth, window_.width);
        EXPECT_EQ(WindowHeight, window_.height);
    }

    bool FindWindow() {
        for (const XTopLevel& top : x_.TopLevels())
            if (top.viewable && top.title == title_ && top.pid == launcher_->Pid()) {
                window_ = top;
                return true;
            }
        return false;
    }

    // The viewable pop-ups of the launcher with that size, front first.
    std::vector<XTopLevel> PopUps(int width, int height) const {
        std::vector<XTopLevel> out;
        for (const XTopLevel& top : x_.TopLevels())
            if (top.viewable && top.id != window_.id && top.width == width && top.height == height &&
                (top.pid == 0 || top.pid == launcher_->Pid()))
                out.insert(out.begin(), top);
        return out;
    }

    Spot OnScreen(Spot inWindow) const { return {window_.x + inWindow.x, window_.y + inWindow.y}; }

    static void Xdotool(const std::string& arguments) {
        std::string command = "LC_ALL=C.UTF-8 timeout 5 xdotool " + arguments + " >/dev/null 2>&1";
        ASSERT_EQ(0, std::system(command.c_str())) << command;
    }
    // Without a window manager the keys go to the window under the pointer: the pointer stays there.
    void ClickAt(Spot inWindow) {
        Spot at = OnScreen(inWindow);
        Xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
    }
    void Type(const std::string& text) { Xdotool("type '" + text + "'"); }
    void Key(const std::string& names) { Xdotool("key " + names); }

    // The window's pixels as the X server has them.
    std::unique_ptr<postern::PixelBuffer> CaptureWindow() const {
        std::vector<uint32_t> pixels = x_.Capture(window_.x, window_.y, window_.width, window_.height);
        auto out = postern::PixelBuffer::Create(window_.width, window_.height, 0);
        if (pixels.empty() || !out)
            return nullptr;
        for (int y = 0; y < window_.height; ++y)
            std::copy_n(&pixels[static_cast<size_t>(y) * window_.width], window_.width, out->Row(y));
        return out;
    }
    static void Save(const postern::PixelBuffer& picture, const std::string& name) {
        postern::SaveImage(picture, (postern::testing::ScreenshotOutputDir() + "/" + name + ".png").c_str(),
                           postern::ImageFilePng);
    }

    // A login answered by the server: ParentNotice 2 with the account's text from the server.
    ::testing::AssertionResult LoggedIn(const ServerProcess& server, const std::string& accountUtf8) {
        if (!launcher_->WaitForLine("{\"event\":\"parentNotice\",\"code\":2", std::chrono::seconds(120)))
            return ::testing::AssertionFailure()
                   << "no ParentNotice 2\n"
                   << launcher_->Output() << launcher_->Errors() << server.ErrorOutput() << folder_.Log();
        if (!Contains(launcher_->Output(), "\"slot\":15,\"text\":\"host text for " + accountUtf8 + "\""))
            return ::testing::AssertionFailure() << "the account did not arrive as typed\n"
                                                 << launcher_->Output();
        return ::testing::AssertionSuccess();
    }

    XDisplay x_;
    LauncherFolder folder_;
    std::string title_;
    std::unique_ptr<LauncherProcess> launcher_;
    XTopLevel window_;
};

TEST_F(LoginWindowOnX, LoginWithPointerAndKeysReportsCompletion) {
    const std::string account = "pointer" + std::to_string(::getpid());
    WriteFile(folder_.dir() / "accounts.txt", AccountsLine(account, "Secret7x"));
    ServerProcess server({"--accounts", folder_.dir() / "accounts.txt"});
    ASSERT_TRUE(server.Started());
    folder_.ServeFrom(server.Port());
    Open();
    // A window manager must be able to focus, move and minimise it: not a pop-up of its own kind.
    EXPECT_FALSE(window_.overrideRedirect);
    EXPECT_TRUE(window_.shaped);

    ClickAt(AccountField);
    Type(account);
    ClickAt(PasswordField);
    Type("Secret7x");
    if (auto picture = CaptureWindow())
        Save(*picture, "x_login_typed");
    Key("Return");
    ASSERT_TRUE(LoggedIn(server, account));
    EXPECT_TRUE(Contains(server.ErrorOutput(), "login account=" + account + " ")) << server.ErrorOutput();
    EXPECT_TRUE(Contains(server.ErrorOutput(), "password=ok")) << server.ErrorOutput();
    if (auto picture = CaptureWindow())
        Save(*picture, "x_login_done");
}

} // namespace
