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
constexpr int AccountComboWidth = 194, AccountComboHeight = 22;
constexpr Spot AccountField{102 + 40, 154 + 11};
constexpr Spot DropDownArrow{102 + 194 - 4, 154 + 11}; // the face's arrow, right of the edit part
constexpr Spot PasswordEdit{105, 190};                 // 140 x 14
constexpr Spot PasswordField{105 + 40, 190 + 7};
constexpr Spot LoginButton{397 - 84 - 17 + 42, 286 - 30 - 8 + 15};
// A hint points at its field's position plus (7, 12); the balloon (140 x 33, tail at the top left)
// puts its top-left 15 pixels left of that point, its text window at (7, 13) inside it.
constexpr int BalloonWidth = 140, BalloonHeight = 33;
constexpr Spot HintOffset{7 - 15, 12};

constexpr int WindowWidth = 397, WindowHeight = 286;

struct PictureDifference {
    int pixels = 0;  // compared pixels that differ
    int largest = 0; // the largest difference of one colour channel
};

template <typename Compared>
PictureDifference Difference(const postern::PixelBuffer& actual, const postern::PixelBuffer& expected,
                             Compared compared) {
    PictureDifference out;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            if (!compared(x, y))
                continue;
            uint32_t got = actual.At(x, y), want = expected.At(x, y);
            int most = 0;
            for (int shift = 0; shift < 24; shift += 8)
                most = std::max(most, std::abs(static_cast<int>((got >> shift) & 0xFF) -
                                               static_cast<int>((want >> shift) & 0xFF)));
            out.pixels += most != 0;
            out.largest = std::max(out.largest, most);
        }
    return out;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class LoginWindowOnX : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        ASSERT_TRUE(x_.Connected()) << "cannot connect to the X display " << display;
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

    // The viewable pop-ups of the launcher with that size (height 0: any), front first.
    std::vector<XTopLevel> PopUps(int width, int height) const {
        std::vector<XTopLevel> out;
        for (const XTopLevel& top : x_.TopLevels())
            if (top.viewable && top.id != window_.id && top.width == width &&
                (height == 0 || top.height == height) && (top.pid == 0 || top.pid == launcher_->Pid()))
                out.insert(out.begin(), top);
        return out;
    }

    // Waits for the launcher's front-most viewable pop-up of that size (height 0: any height).
    bool WaitForPopUp(int width, int height, XTopLevel& found) const {
        return x_.WaitFor([&] {
            std::vector<XTopLevel> shown = PopUps(width, height);
            if (shown.empty())
                return false;
            found = shown.front();
            return true;
        });
    }
    bool PopUpGone(unsigned long id) const {
        return x_.WaitFor([&] {
            for (const XTopLevel& top : x_.TopLevels())
                if (top.id == id && top.viewable)
                    return false;
            return true;
        });
    }

    // What the screen holds, for failure messages.
    std::string Shown() const {
        std::string out = "viewable windows:";
        for (const XTopLevel& top : x_.TopLevels())
            if (top.viewable)
                out += "\n  " + std::to_string(top.width) + "x" + std::to_string(top.height) + " at " +
                       std::to_string(top.x) + "," + std::to_string(top.y) +
                       (top.overrideRedirect ? " pop-up" : "") + " \"" + top.title + "\"";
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

    // A postern-server that knows one account, named by the launcher's server list.
    void Serve(const std::string& account, const std::string& password) {
        WriteFile(folder_.dir() / "accounts.txt", account + " " + password + "\n");
        server_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--accounts", folder_.dir() / "accounts.txt"});
        ASSERT_TRUE(server_->Started());
        folder_.ServeFrom(server_->Port());
    }

    // Clicks into the account field, types the account, clicks into the password field, types the
    // password, keeps a picture of the window and presses Enter.
    void LogIn(const std::string& account, const std::string& password, const std::string& picture) {
        ClickAt(AccountField);
        Type(account);
        ClickAt(PasswordField);
        Type(password);
        if (auto shot = CaptureWindow())
            Save(*shot, picture);
        Key("Return");
    }

    // A login answered by the server: ParentNotice 2 with the account's text from the server.
    ::testing::AssertionResult LoggedIn(const std::string& accountUtf8) {
        if (!launcher_->WaitForLine("{\"event\":\"parentNotice\",\"code\":2", std::chrono::seconds(120)))
            return ::testing::AssertionFailure()
                   << "no ParentNotice 2\n"
                   << launcher_->Output() << launcher_->Errors() << server_->ErrorOutput() << folder_.Log();
        if (!Contains(launcher_->Output(), "\"slot\":15,\"text\":\"host text for " + accountUtf8 + "\""))
            return ::testing::AssertionFailure() << "the account did not arrive as typed\n"
                                                 << launcher_->Output();
        return ::testing::AssertionSuccess();
    }

    // One connection for the whole program: the X server resets when its last client leaves, and a
    // connection made during the reset fails.
    static XDisplay& SharedDisplay() {
        static XDisplay display;
        return display;
    }
    XDisplay& x_ = SharedDisplay();
    LauncherFolder folder_;
    std::string title_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<LauncherProcess> launcher_;
    XTopLevel window_;
};

TEST_F(LoginWindowOnX, LoginWithPointerAndKeysReportsCompletion) {
    const std::string account = "pointer" + std::to_string(::getpid());
    ASSERT_NO_FATAL_FAILURE(Serve(account, "Secret7x"));
    Open();
    // A window manager must be able to focus, move and minimise it: not a pop-up of its own kind.
    EXPECT_FALSE(window_.overrideRedirect);
    EXPECT_TRUE(window_.shaped);

    LogIn(account, "Secret7x", "x_login_typed");
    ASSERT_TRUE(LoggedIn(account));
    EXPECT_TRUE(Contains(server_->ErrorOutput(), "login account=" + account + " ")) << server_->ErrorOutput();
    EXPECT_TRUE(Contains(server_->ErrorOutput(), "password=ok")) << server_->ErrorOutput();
    if (auto picture = CaptureWindow())
        Save(*picture, "x_login_done");
}

TEST_F(LoginWindowOnX, ChineseAccountFromTheInputMethodArrivesIntact) {
    // The account in the library's code page (936), as the server compares it.
    const std::string accountUtf8 = "li\u4e2d\u6587";
    const std::string accountCodePage = "li\xD6\xD0\xCE\xC4";
    ASSERT_NO_FATAL_FAILURE(Serve(accountCodePage, "Secret7x"));
    // Both characters on one key before the launcher starts: xdotool types them from the keymap the
    // launcher already has, and GTK's input method commits them.
    ASSERT_TRUE(x_.MapSpareKey(0x1004e2d, 0x1006587));
    Open();

    LogIn(accountUtf8, "Secret7x", "x_login_chinese");
    ASSERT_TRUE(LoggedIn(accountUtf8));
    EXPECT_TRUE(Contains(server_->ErrorOutput(), "login account=" + accountCodePage + " "))
        << server_->ErrorOutput();
}

TEST_F(LoginWindowOnX, CaptureFromTheServerMatchesTheHeadlessPicture) {
    // The same state headless: the account typed into its field.
    WriteFile(folder_.dir() / "script.txt", "click " + std::to_string(AccountField.x) + " " +
                                                std::to_string(AccountField.y) +
                                                "\ntype alice\nshot headless.png\n");
    ToolRun headless = RunTool(folder_.dir(), folder_.Launcher(),
                               "--platform headless --library " + folder_.Library() + " --resources " +
                                   folder_.Resources() + " --script script.txt",
                               folder_.Environment());
    ASSERT_EQ(0, headless.status) << headless.err;
    std::unique_ptr<postern::PixelBuffer> expected =
        postern::DecodeImage((folder_.dir() / "headless.png").c_str());
    ASSERT_TRUE(expected);
    ASSERT_EQ(WindowWidth, expected->width());
    ASSERT_EQ(WindowHeight, expected->height());

    Open();
    ClickAt(AccountField);
    Type("alice");

    // Inside the window's region (opaque in the headless picture), the banner too: without a banner
    // address its web view stays hidden on the display, and the skin shows there as it does headless.
    auto compared = [&](int x, int y) { return (expected->At(x, y) >> 24) != 0; };
    std::unique_ptr<postern::PixelBuffer> actual;
    PictureDifference difference;
    // The display catches up with the typing; the wait ends when both agree (or the cap passes).
    x_.WaitFor(
        [&] {
            actual = CaptureWindow();
            difference = actual ? Difference(*actual, *expected, compared) : PictureDifference{-1, 255};
            return difference.pixels == 0;
        },
        std::chrono::milliseconds(10000));
    ASSERT_TRUE(actual);
    Save(*actual, "x_capture_typed");
    Save(*expected, "headless_capture_typed");
    RecordProperty("differing_pixels", difference.pixels);
    RecordProperty("largest_channel_difference", difference.largest);
    // Text edges may differ a little (rounding of the same glyphs); a few pixels at most, none by much.
    EXPECT_LE(difference.pixels, 100);
    EXPECT_LE(difference.largest, 48);

    // The round corners exactly: the X shape holds exactly the pixels the headless picture has.
    int cornerMismatches = 0;
    for (Spot corner : {Spot{0, 0}, Spot{WindowWidth - 10, 0}, Spot{0, WindowHeight - 10},
                        Spot{WindowWidth - 10, WindowHeight - 10}})
        for (int y = corner.y; y < corner.y + 10; ++y)
            for (int x = corner.x; x < corner.x + 10; ++x) {
                bool inside = (expected->At(x, y) >> 24) != 0;
                cornerMismatches +=
                    x_.ShapeContains(window_.id, x, y) != inside ||
                    (inside && (actual->At(x, y) & 0xFFFFFFu) != (expected->At(x, y) & 0xFFFFFFu));
            }
    EXPECT_EQ(0, cornerMismatches);
    EXPECT_FALSE(x_.ShapeContains(window_.id, 0, 0));
    EXPECT_TRUE(x_.ShapeContains(window_.id, WindowWidth / 2, 0));
}

// The drop-down list below the combo box and the hint balloon at its field + (7, 12) bypass the
// window manager, land exactly there and never take the keyboard: the account typed around the list
// and the password typed after the hint (in the field it names) are the ones the server gets.
TEST_F(LoginWindowOnX, PopUpsArePlacedExactlyAndLeaveTheFocusAlone) {
    ASSERT_NO_FATAL_FAILURE(Serve("bobby2", "Secret7x"));
    Open();
    auto checkPopUp = [&](const XTopLevel& popUp, Spot inWindow, const char* what) {
        Spot want = OnScreen(inWindow);
        EXPECT_TRUE(popUp.overrideRedirect) << what;
        EXPECT_EQ(want.x, popUp.x) << what;
        EXPECT_EQ(want.y, popUp.y) << what;
        EXPECT_NE(popUp.id, x_.FocusWindow()) << what << " took the focus";
    };

    ClickAt(AccountField);
    Type("bob");
    // The list's window: the combo box's width, right below it.
    ClickAt(DropDownArrow);
    XTopLevel list;
    ASSERT_TRUE(WaitForPopUp(AccountComboWidth, 0, list)) << "no drop-down list; " << Shown();
    checkPopUp(list, Spot{AccountCombo.x, AccountCombo.y + AccountComboHeight}, "the drop-down list");
    if (auto picture = CaptureWindow())
        Save(*picture, "x_drop_down");
    Type("by2");
    ClickAt(DropDownArrow);
    EXPECT_TRUE(PopUpGone(list.id));

    // No password: the hint at the password field, and the keys in that field.
    ClickAt(LoginButton);
    XTopLevel balloon;
    ASSERT_TRUE(WaitForPopUp(BalloonWidth, BalloonHeight, balloon)) << "no hint balloon; " << Shown();
    checkPopUp(balloon, Spot{PasswordEdit.x + HintOffset.x, PasswordEdit.y + HintOffset.y}, "the balloon");
    XTopLevel text;
    ASSERT_TRUE(WaitForPopUp(BalloonWidth - 14, BalloonHeight - 20, text)) << "no balloon text; " << Shown();
    checkPopUp(text, Spot{PasswordEdit.x + HintOffset.x + 7, PasswordEdit.y + HintOffset.y + 13},
               "the balloon's text");
    std::vector<uint32_t> shown = x_.Capture(0, 0, 1024, 768);
    auto screen = postern::PixelBuffer::Create(1024, 768, 0);
    for (int y = 0; y < 768 && !shown.empty(); ++y)
        std::copy_n(&shown[static_cast<size_t>(y) * 1024], 1024, screen->Row(y));
    Save(*screen, "x_password_hint");
    // With the pointer on the balloon the keys reach its X window first (no window manager: the
    // focus follows the pointer); they still go to the password field.
    Xdotool("mousemove " + std::to_string(balloon.x + BalloonWidth / 2) + " " +
            std::to_string(balloon.y + BalloonHeight / 2));
    Type("Secret7x");
    EXPECT_TRUE(PopUpGone(balloon.id)) << "typing hides the hint";
    Key("Return");
    EXPECT_TRUE(LoggedIn("bobby2"));
}

// The Caps Lock hint comes from the keyboard's real state: shown when Caps Lock goes on while the
// password field has the focus, or when the field gets the focus with it on; a character typed into
// the field, or Caps Lock going off, hides it.
TEST_F(LoginWindowOnX, CapsLockHintFollowsTheKeyboard) {
    ASSERT_FALSE(x_.CapsLockOn()) << "the X server starts with Caps Lock off";
    struct CapsLockOff {
        const XDisplay& x;
        ~CapsLockOff() {
            if (x.CapsLockOn())
                std::system("timeout 5 xdotool key Caps_Lock >/dev/null 2>&1");
        }
    } restore{x_};
    Open();
    const Spot hintAt = OnScreen(Spot{PasswordEdit.x + HintOffset.x, PasswordEdit.y + HintOffset.y});
    auto hintShown = [&] {
        for (const XTopLevel& top : PopUps(BalloonWidth, BalloonHeight))
            if (top.x == hintAt.x && top.y == hintAt.y)
                return true;
        return false;
    };
    // A key's handling is over once the character it typed shows in the field: a hint it would
    // show is placed by then (the balloon shows 50 ms later: the wait for it covers that).
    auto typedInto = [&](Spot field, const std::string& text) {
        Spot at = OnScreen(field);
        auto look = [&] { return x_.Capture(at.x - 40, at.y - 6, 130, 12); };
        std::vector<uint32_t> before = look();
        Type(text);
        return x_.WaitFor([&] { return look() != before; });
    };
    auto stillHidden = [&] { return !x_.WaitFor(hintShown, std::chrono::milliseconds(300)); };

    ClickAt(PasswordField);
    ASSERT_TRUE(typedInto(PasswordField, "a"));
    EXPECT_TRUE(stillHidden()) << "Caps Lock is off";
    Key("Caps_Lock");
    ASSERT_TRUE(x_.WaitFor([&] { return x_.CapsLockOn(); }));
    EXPECT_TRUE(x_.WaitFor(hintShown)) << "Caps Lock on in the password field; " << Shown();
    if (auto picture = CaptureWindow())
        Save(*picture, "x_caps_lock_on");
    Type("b");
    EXPECT_TRUE(x_.WaitFor([&] { return !hintShown(); })) << "a character reached the field";

    Key("Caps_Lock");
    ASSERT_TRUE(x_.WaitFor([&] { return !x_.CapsLockOn(); }));
    ASSERT_TRUE(typedInto(PasswordField, "c"));
    EXPECT_TRUE(stillHidden()) << "Caps Lock went off";

    // Turned on while the account field has the focus: no hint until the password field gets it.
    ClickAt(AccountField);
    Key("Caps_Lock");
    ASSERT_TRUE(x_.WaitFor([&] { return x_.CapsLockOn(); }));
    ASSERT_TRUE(typedInto(AccountField, "x"));
    EXPECT_TRUE(stillHidden()) << "the account field has the focus";
    ClickAt(PasswordField);
    EXPECT_TRUE(x_.WaitFor(hintShown)) << "the password field got the focus with Caps Lock on; " << Shown();
}

} // namespace
