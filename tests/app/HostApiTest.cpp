// The host API of postern/Host.h, called in-process: host windows and their callback, the loop step,
// scripted input, window pictures and text conversion.
#include "app/HostInput.h"
#include "common/TempDir.h"
#include "platform/window/Input.h"
#include "platform/window/Window.h"
#include "res/ImageFile.h"

#include <postern/Host.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace platform = postern::platform;
using postern::WindowHandle;

// One message as a window procedure or the host callback received it. Tests compare lists of these
// with what the host API should have delivered.
struct Received {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

// One list is shared by every window of the test class. Creation and focus messages land here too,
// so tests clear it right before the step they check.
std::vector<Received>& Log() {
    static std::vector<Received> log;
    return log;
}

// Each message is recorded and then passed to the default procedure, so default behaviours such as
// turning WM_IME_CHAR into WM_CHAR still take place.
platform::LResult RecordingProc(platform::WindowHandle w, unsigned m, platform::WParam wp,
                                platform::LParam lp) {
    Log().push_back(Received{m, wp, lp});
    return platform::DefWindowProc(w, m, wp, lp);
}

constexpr const char* TestClass = "PosternHostApiTestWindow";

// The class is registered only on the first call, through the static initialiser; every call then
// creates a visible pop-up with no parent. exStyle is passed through so that a layered window can
// be made.
platform::WindowHandle MakeWindow(int x, int y, int width, int height, std::uint32_t exStyle = 0) {
    static const bool registered = [] {
        platform::WindowClass wc;
        wc.proc = RecordingProc;
        wc.className = TestClass;
        return platform::RegisterClass(wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return platform::CreateWindowEx(exStyle, TestClass, "test", platform::WS_POPUP | platform::WS_VISIBLE, x,
                                    y, width, height, platform::WindowHandle::None, 0, nullptr, nullptr);
}

// Hands every queued message to the host API's dispatch, as a host loop does.
void DrainQueue() {
    postern::Message message;
    // The loop ends at the first result other than 1. An empty queue gives -1 at timeout 0, so
    // draining never blocks. A quit message gives 0, which also ends the loop.
    while (PosternHostGetMessage(&message, 0) == 1)
        PosternHostDispatchMessage(&message);
}

// Each test starts with reset input, an empty queue and an empty log. It ends by destroying the
// windows made through Window() and draining whatever their destruction queued.
class HostApi : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ResetInputState();
        DrainQueue();
        // The log is cleared after draining, so messages left by earlier tests are not counted.
        Log().clear();
    }
    void TearDown() override {
        // Only windows made through Window() are destroyed here; the test handles any others it
        // makes.
        for (platform::WindowHandle w : windows_)
            platform::DestroyWindow(w);
        DrainQueue();
    }
    platform::WindowHandle Window(int x, int y, int width, int height, std::uint32_t exStyle = 0) {
        platform::WindowHandle w = MakeWindow(x, y, width, height, exStyle);
        windows_.push_back(w);
        return w;
    }
    std::vector<platform::WindowHandle> windows_;
};

// The context handed to PosternHostCreateWindow. closeHandled decides whether HostCallback answers
// CloseMessage itself.
struct CallbackLog {
    std::vector<Received> received;
    bool closeHandled = false;
};

// Logs every message and then answers ParentNotifyMessage with 77, so the test can see the
// callback's result come back from SendMessage. It returns 0 for CloseMessage while closeHandled
// is set, which skips the destroying default handling. All other messages go to
// PosternHostDefaultProc.
std::intptr_t HostCallback(void* context, WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                           std::intptr_t lParam) {
    auto* log = static_cast<CallbackLog*>(context);
    log->received.push_back(Received{message, wParam, lParam});
    if (message == postern::ParentNotifyMessage)
        return 77;
    if (message == postern::CloseMessage && log->closeHandled)
        return 0;
    return PosternHostDefaultProc(window, message, wParam, lParam);
}

TEST_F(HostApi, HostWindowHandsItsMessagesToTheCallbackWithItsContext) {
    CallbackLog log;
    WindowHandle window = PosternHostCreateWindow("host", HostCallback, &log);
    ASSERT_NE(window, WindowHandle::None);
    // Host and platform handles are different types; the cast through uintptr_t reads the same
    // value as a platform handle.
    auto own = static_cast<platform::WindowHandle>(static_cast<std::uintptr_t>(window));
    EXPECT_FALSE(platform::IsWindowVisible(own));
    ASSERT_FALSE(log.received.empty());
    // The callback already sees creation: the first message in its log is WM_NCCREATE.
    EXPECT_EQ(log.received.front().message, platform::WM_NCCREATE);

    postern::ParentNotice notice{2, 0, 0};
    EXPECT_EQ(
        platform::SendMessage(own, postern::ParentNotifyMessage, 5, reinterpret_cast<std::intptr_t>(&notice)),
        77);
    EXPECT_EQ(log.received.back().wParam, 5u);

    // Close handled by the callback keeps the window; the default handling destroys it.
    log.closeHandled = true;
    platform::SendMessage(own, postern::CloseMessage, 0, 0);
    EXPECT_TRUE(platform::IsWindow(own));
    log.closeHandled = false;
    platform::SendMessage(own, postern::CloseMessage, 0, 0);
    EXPECT_FALSE(platform::IsWindow(own));
    // The default close handling has already destroyed the window, so destroying it again through
    // the API reports 0.
    EXPECT_EQ(PosternHostDestroyWindow(window), 0);

    // Without a callback every message gets the default handling; only host windows are destroyed.
    WindowHandle plain = PosternHostCreateWindow(nullptr, nullptr, nullptr);
    ASSERT_NE(plain, WindowHandle::None);
    platform::WindowHandle other = Window(0, 0, 10, 10);
    // A window made directly with the platform API is refused with 0 and left in place.
    EXPECT_EQ(PosternHostDestroyWindow(static_cast<WindowHandle>(static_cast<std::uintptr_t>(other))), 0);
    EXPECT_TRUE(platform::IsWindow(other));
    EXPECT_EQ(PosternHostDestroyWindow(plain), 1);
}

// Return codes of the loop step: -2 for a null message, -1 when nothing arrives within the
// timeout, 1 for a message and 0 for quit.
TEST_F(HostApi, LoopStepReportsMessagesTimeOutsAndQuit) {
    postern::Message message;
    EXPECT_EQ(PosternHostGetMessage(nullptr, 0), -2);
    EXPECT_EQ(PosternHostGetMessage(&message, 0), -1);
    EXPECT_EQ(PosternHostGetMessage(&message, 5), -1);

    platform::WindowHandle w = Window(0, 0, 10, 10);
    // Creation messages are drained first, so the first message taken is the posted one.
    DrainQueue();
    ASSERT_TRUE(platform::PostMessage(w, 0x0401, 7, -3));
    // The quit is posted after the message and is taken after it: the first call gives 1 with the
    // posted values, and the second gives 0 with exit code 4 in wParam.
    PosternHostPostQuit(4);
    ASSERT_EQ(PosternHostGetMessage(&message, -1), 1);
    EXPECT_EQ(static_cast<std::uintptr_t>(message.window), static_cast<std::uintptr_t>(w));
    EXPECT_EQ(message.message, 0x0401u);
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_EQ(message.lParam, -3);
    Log().clear();
    // Dispatch hands the message to RecordingProc exactly once, with no translated messages
    // alongside.
    EXPECT_EQ(PosternHostDispatchMessage(&message), 0);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].message, 0x0401u);

    ASSERT_EQ(PosternHostGetMessage(&message, 1000), 0);
    EXPECT_EQ(message.message, postern::QuitMessage);
    EXPECT_EQ(message.wParam, 4u);
}

// Names are case-sensitive. Both "a" and "Z" map to the upper-case letter key, and only the
// capital sets shift. F12 maps to VK_F1 + 11, while F13, lower-case "tab", the empty name,
// multi-letter names and "-" are refused.
TEST(HostKeyNames, MapXKeyNamesToVirtualKeys) {
    struct Case {
        const char* name;
        bool known;
        unsigned virtualKey;
        bool shift;
    };
    const Case cases[] = {
        {"Tab", true, platform::VK_TAB, false},
        {"Return", true, platform::VK_RETURN, false},
        {"BackSpace", true, platform::VK_BACK, false},
        {"Caps_Lock", true, platform::VK_CAPITAL, false},
        {"Escape", true, platform::VK_ESCAPE, false},
        {"Home", true, platform::VK_HOME, false},
        {"Delete", true, platform::VK_DELETE, false},
        {"a", true, 'A', false},
        {"Z", true, 'Z', true},
        {"7", true, '7', false},
        {"F12", true, platform::VK_F1 + 11, false},
        {"F13", false, 0, false},
        {"tab", false, 0, false},
        {"", false, 0, false},
        {"ab", false, 0, false},
        {"-", false, 0, false},
    };
    for (const Case& c : cases) {
        postern::KeyStroke stroke;
        // ASSERT stops the loop if the known flag is wrong, before the stroke is read.
        ASSERT_EQ(postern::KeyStrokeFromName(c.name, stroke), c.known) << c.name;
        if (c.known) {
            EXPECT_EQ(stroke.virtualKey, c.virtualKey) << c.name;
            EXPECT_EQ(stroke.shift, c.shift) << c.name;
        }
    }
}

// The wParam values of one kind of message, in the order they were logged, so tests can compare
// whole sequences.
std::vector<unsigned> CharactersOf(const std::vector<Received>& log, unsigned message) {
    std::vector<unsigned> out;
    for (const Received& r : log)
        if (r.message == message)
            out.push_back(static_cast<unsigned>(r.wParam));
    return out;
}

TEST_F(HostApi, ScriptedKeysTextAndClicksReachTheWindows) {
    platform::WindowHandle w = Window(100, 50, 200, 100);
    // Focus gives this window the scripted keys. Draining and clearing afterwards keeps focus
    // messages out of the comparison.
    platform::SetFocus(w);
    DrainQueue();
    Log().clear();

    EXPECT_EQ(PosternHostPressKey("a"), 1);
    EXPECT_EQ(PosternHostPressKey("B"), 1);
    EXPECT_EQ(PosternHostPressKey("Return"), 1);
    // "Enter" is not a known name and nullptr is refused; neither sends anything, so only three
    // keys reach the log.
    EXPECT_EQ(PosternHostPressKey("Enter"), 0);
    EXPECT_EQ(PosternHostPressKey(nullptr), 0);
    DrainQueue();
    // The loop step's dispatch translates: characters follow their keys, Shift as it was pressed.
    EXPECT_EQ(CharactersOf(Log(), platform::WM_CHAR), (std::vector<unsigned>{'a', 'B', '\r'}));
    // Three presses give four key-downs: "a" gives 'A'; "B" gives VK_SHIFT and then 'B'; "Return"
    // gives VK_RETURN.
    EXPECT_EQ(CharactersOf(Log(), platform::WM_KEYDOWN),
              (std::vector<unsigned>{'A', platform::VK_SHIFT, 'B', platform::VK_RETURN}));

    Log().clear();
    // UTF-8 goes through the code page (the tests' 936): one double-byte character, then one byte.
    EXPECT_EQ(PosternHostTypeText("\xE4\xB8\xAD"
                                  "x"),
              1);
    // The euro sign is a byte of CP936; an emoji it cannot hold comes as itself, never as a '?'.
    EXPECT_EQ(PosternHostTypeText("\xE2\x82\xAC\xF0\x9F\x98\x80"), 1);
    EXPECT_EQ(PosternHostTypeText("a\xFF\xFE"), 0); // not UTF-8: nothing is typed
    DrainQueue();
    EXPECT_EQ(CharactersOf(Log(), platform::WM_IME_CHAR), (std::vector<unsigned>{0xD6D0}));
    // The window leaves WM_IME_CHAR to the default procedure, which passes its bytes on as WM_CHAR.
    EXPECT_EQ(CharactersOf(Log(), platform::WM_CHAR), (std::vector<unsigned>{0xD6, 0xD0, 'x', 0x80}));
    EXPECT_EQ(CharactersOf(Log(), platform::WM_UNICHAR), (std::vector<unsigned>{0x1F600}));

    Log().clear();
    auto host = static_cast<WindowHandle>(static_cast<std::uintptr_t>(w));
    // The click's lParam carries client coordinates, which are read back below as 30 and 40.
    EXPECT_EQ(PosternHostClick(host, 30, 40), 1);
    // A handle that names no window returns 0 and queues nothing, so only the first click's down
    // and up are counted.
    EXPECT_EQ(PosternHostClick(WindowHandle{12345}, 30, 40), 0);
    DrainQueue();
    std::vector<Received> downs;
    for (const Received& r : Log())
        if (r.message == platform::WM_LBUTTONDOWN || r.message == platform::WM_LBUTTONUP)
            downs.push_back(r);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].message, platform::WM_LBUTTONDOWN);
    EXPECT_EQ(platform::GetXParam(downs[0].lParam), 30);
    EXPECT_EQ(platform::GetYParam(downs[0].lParam), 40);
    EXPECT_EQ(downs[1].message, platform::WM_LBUTTONUP);
}

// Paints the whole client area one colour by presenting a width × height buffer whose stride is
// its width. The cast to size_t comes before the multiplication, so the size is computed as
// size_t.
void Fill(platform::WindowHandle w, std::uint32_t colour) {
    platform::Rect client;
    ASSERT_TRUE(platform::GetClientRect(w, &client));
    std::vector<std::uint32_t> pixels(static_cast<size_t>(client.Width()) * client.Height(), colour);
    platform::DeviceContext dc = platform::GetDC(w);
    platform::PixelView view{pixels.data(), client.Width(), client.Height(), client.Width()};
    ASSERT_TRUE(platform::PresentPixels(dc, 0, 0, view, 0, 0, client.Width(), client.Height()));
    platform::ReleaseDC(w, dc);
}

TEST_F(HostApi, WindowPictureIsTransparentOutsideTheRegionAndShowsChildren) {
    testing_support::TempDir folder;
    platform::WindowHandle w = Window(300, 200, 60, 40);
    // The rounded corners lie outside the region, so pixels (0,0) and (59,39) must come out fully
    // transparent.
    platform::Region round = platform::CreateRoundRectRgn(0, 0, 61, 41, 20, 20);
    ASSERT_TRUE(platform::SetWindowRgn(w, &round, true));
    Fill(w, 0xFFFF0000u);
    // The child at (40,20), 30×30, reaches past the parent's 60×40 client area. It shows at
    // (45,25), but (59,39) stays outside the region.
    platform::WindowHandle child = platform::CreateWindowEx(
        0, TestClass, "", platform::WS_CHILD | platform::WS_VISIBLE, 40, 20, 30, 30, w, 0, nullptr, nullptr);
    ASSERT_NE(child, platform::WindowHandle::None);
    Fill(child, 0xFF0000FFu);
    // A window above it does not get into its picture.
    platform::WindowHandle above = Window(300, 200, 10, 10);
    // This green window covers (5,5) of w. The picture expects red there, which proves the window
    // above is left out.
    Fill(above, 0xFF00FF00u);

    auto host = static_cast<WindowHandle>(static_cast<std::uintptr_t>(w));
    std::string path = folder / "window.png";
    ASSERT_EQ(PosternHostSaveWindowPicture(host, path.c_str()), 1);
    std::unique_ptr<postern::PixelBuffer> picture = postern::DecodeImage(path.c_str());
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width(), 60);
    ASSERT_EQ(picture->height(), 40);
    EXPECT_EQ(picture->At(0, 0), 0u);   // cut corner
    EXPECT_EQ(picture->At(59, 39), 0u); // cut corner, also under the child
    EXPECT_EQ(picture->At(5, 5), 0xFFFF0000u);
    EXPECT_EQ(picture->At(20, 20), 0xFFFF0000u);
    EXPECT_EQ(picture->At(45, 25), 0xFF0000FFu);

    // A hidden window gives no picture and returns 0.
    platform::ShowWindow(w, platform::SW_HIDE);
    EXPECT_EQ(PosternHostSaveWindowPicture(host, (folder / "hidden.png").c_str()), 0);
    // The window is shown again, so the failures below come from the path alone: a missing folder
    // and a null path.
    platform::ShowWindow(w, platform::SW_SHOWNA);
    EXPECT_EQ(PosternHostSaveWindowPicture(host, (folder / "missing/x.png").c_str()), 0);
    EXPECT_EQ(PosternHostSaveWindowPicture(host, nullptr), 0);
}

TEST_F(HostApi, LayeredWindowKeepsItsOwnAlphaInThePicture) {
    testing_support::TempDir folder;
    platform::WindowHandle w = Window(10, 10, 4, 4, platform::WS_EX_LAYERED);
    // Premultiplied half-transparent red: straight red at alpha 128 in the file.
    std::vector<std::uint32_t> pixels(16, 0x80800000u);
    platform::PixelView view{pixels.data(), 4, 4, 4};
    // The layered window's content and alpha come from this pixel buffer, not from Fill.
    ASSERT_TRUE(platform::UpdateLayeredWindow(w, nullptr, nullptr, &view, platform::Point{0, 0}));
    std::string path = folder / "layered.png";
    ASSERT_EQ(
        PosternHostSaveWindowPicture(static_cast<WindowHandle>(static_cast<std::uintptr_t>(w)), path.c_str()),
        1);
    std::unique_ptr<postern::PixelBuffer> picture = postern::DecodeImage(path.c_str());
    ASSERT_TRUE(picture);
    // Worked example: red 0x80 premultiplied at alpha 0x80 becomes straight 0x80 × 255 / 0x80 =
    // 0xFF, giving 0x80FF0000.
    EXPECT_EQ(picture->At(1, 1), 0x80FF0000u);
}

TEST(HostText, ConvertsBetweenTheCodePageAndUtf8) {
    char buffer[16];
    // The result is the whole UTF-8 length without the terminator: 4 code-page bytes become 6
    // UTF-8 bytes.
    EXPECT_EQ(PosternHostTextToUtf8("\xD6\xD0\xCE\xC4", buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer), "\xE4\xB8\xAD\xE6\x96\x87");
    // Cut to the buffer, always terminated; the answer still tells the whole length.
    EXPECT_EQ(PosternHostTextToUtf8("\xD6\xD0\xCE\xC4", buffer, 4), 6);
    EXPECT_EQ(std::string(buffer), "\xE4\xB8\xAD");
    // A null buffer with size 0 asks only for the length; a null buffer with a nonzero size
    // returns -1, and so does null text.
    EXPECT_EQ(PosternHostTextToUtf8("abc", nullptr, 0), 3);
    EXPECT_EQ(PosternHostTextToUtf8(nullptr, buffer, sizeof buffer), -1);
    EXPECT_EQ(PosternHostTextToUtf8("abc", nullptr, 4), -1);
    EXPECT_EQ(PosternHostTextFromUtf8("\xE4\xB8\xAD\xE6\x96\x87", buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer), "\xD6\xD0\xCE\xC4");
}

// "headless" is available in these tests. Once the display is in use, no other display can be
// chosen.
TEST(HostPlatform, NamesTheDisplayAndRefusesToSwitchOnceInUse) {
    EXPECT_EQ(PosternHostHasPlatform("headless"), 1);
    EXPECT_EQ(PosternHostHasPlatform("no-such-display"), 0);
    EXPECT_EQ(PosternHostHasPlatform(nullptr), 0);
    // An unknown name is refused and leaves the choice open.
    EXPECT_EQ(PosternHostSetPlatform("no-such-display"), 0);
    EXPECT_EQ(PosternHostSetPlatform(nullptr), 0);
    EXPECT_STREQ(PosternHostPlatform(), "headless");
    // The display was chosen by the call above: too late for another.
    EXPECT_EQ(PosternHostSetPlatform("headless"), 0);
}

} // namespace
