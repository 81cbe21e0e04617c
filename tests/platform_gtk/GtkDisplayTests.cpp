// The X display end to end: windows made through the window layer, shown by the GTK backend on a
// virtual X server, driven with xdotool and looked at with screen captures. The program runs under
// xvfb-run with no window manager (tests/CMakeLists.txt); without a display every case is skipped.
#include "platform/gtk/GtkDisplay.h"
#include "platform/gtk/X11Screen.h"
#include "platform/os/Clock.h"
#include "platform/os/Module.h"
#include "platform/window/Clipboard.h"
#include "platform/window/Input.h"
#include "platform/window/InputMethod.h"
#include "platform/window/LibraryResources.h"
#include "platform/window/Window.h"

#include "platform/window/MessageBox.h"
#include "platform_gtk/XServer.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace postern::platform;

namespace {

constexpr uint32_t Fill = 0xFF2080C0;  // the test window's client colour (BGRA)
constexpr uint64_t PatienceMs = 30000; // a cap for a loaded machine; nothing waits for it to pass

std::vector<Msg> g_log;
bool g_dragOnPress = false;

LResult TestProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_PAINT: {
        PaintStruct ps;
        DeviceContext dc = BeginPaint(window, &ps);
        // A layered window shows what UpdateLayeredWindow gave it; painting would overwrite that.
        if (GetWindowLongPtr(window, GWL_EXSTYLE) & WS_EX_LAYERED) {
            EndPaint(window, ps);
            return 0;
        }
        Rect client;
        GetClientRect(window, &client);
        std::vector<uint32_t> pixels(static_cast<size_t>(client.Width()) * client.Height(), Fill);
        PixelView view{pixels.data(), client.Width(), client.Height(), client.Width()};
        PresentPixels(dc, 0, 0, view, 0, 0, client.Width(), client.Height());
        EndPaint(window, ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_IME_CHAR:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_CLOSE:
    case WM_MOUSEMOVE:
        g_log.push_back(Msg{window, message, wParam, lParam, 0, {}});
        if (message == WM_LBUTTONDOWN && g_dragOnPress) {
            // As the login window's title strip does.
            ReleaseCapture();
            PostMessage(window, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
        }
        return 0;
    case WM_NCLBUTTONDOWN:
        g_log.push_back(Msg{window, message, wParam, lParam, 0, {}});
        return DefWindowProc(window, message, wParam, lParam);
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

bool g_haveDisplay = false;

class GtkDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool tried = false;
        if (tried)
            return;
        tried = true;
        // The input method every GTK has, whatever the caller's desktop configures.
        g_setenv("GTK_IM_MODULE", "gtk-im-context-simple", TRUE);
        std::unique_ptr<DisplayBackend> backend = gtk::CreateGtkBackend();
        if (!backend)
            return;
        ASSERT_TRUE(SetDisplayBackend(std::move(backend)));
        WindowClass wc;
        wc.proc = TestProc;
        wc.className = "GtkDisplayTest";
        ASSERT_NE(0, RegisterClass(wc));
        g_haveDisplay = true;
    }

    void SetUp() override {
        if (!g_haveDisplay)
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        ASSERT_STREQ("gtk", GetDisplayBackend().Name());
        // The compositor run: the manager starts beside the program, so wait until the display says so.
        if (ExpectCompositor()) {
            ASSERT_TRUE(Pump([] { return gdk_screen_is_composited(gdk_screen_get_default()) != 0; }))
                << "no compositing manager came up";
        }
        g_log.clear();
        g_dragOnPress = false;
    }

    static bool ExpectCompositor() {
        const char* value = std::getenv("POSTERN_TEST_COMPOSITOR");
        return value && *value && std::string(value) != "0";
    }

    void TearDown() override {
        for (WindowHandle w : windows_)
            DestroyWindow(w);
        Pump([] { return false; }, 0);
        ResetInputState();
    }

    WindowHandle Make(uint32_t style, uint32_t exStyle, Rect r, WindowHandle owner = WindowHandle::None) {
        WindowHandle w = CreateWindowEx(exStyle, "GtkDisplayTest", "test", style, r.left, r.top, r.Width(),
                                        r.Height(), owner, 0, nullptr, nullptr);
        windows_.push_back(w);
        return w;
    }

    // Handles messages until done() holds or the cap has passed; the periodic wake only re-checks
    // what the X server shows, it orders nothing.
    static bool Pump(const std::function<bool()>& done, uint64_t capMs = PatienceMs) {
        uint64_t start = GetTickCount64();
        for (;;) {
            Msg msg;
            while (PeekMessage(&msg, WindowHandle::None, 0, 0, PM_REMOVE)) {
                TranslateMessage(msg);
                DispatchMessage(msg);
            }
            if (done())
                return true;
            if (GetTickCount64() - start >= capMs)
                return false;
            WaitMessage(25);
        }
    }

    static uint32_t ScreenPixel(int x, int y) {
        std::vector<uint32_t> pixels;
        int w = 0, h = 0;
        if (!GetDisplayBackend().CaptureScreen(pixels, w, h) || x >= w || y >= h)
            return 0;
        return pixels[static_cast<size_t>(y) * w + x] | 0xFF000000u;
    }

    static ::testing::AssertionResult ShowsAt(int x, int y, uint32_t colour) {
        if (Pump([&] { return ScreenPixel(x, y) == colour; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << std::hex << "the screen shows 0x" << ScreenPixel(x, y)
                                             << " at " << std::dec << x << "," << y;
    }

    // xdotool acts on the X server directly; its events come back through our connection.
    static void Xdotool(const std::string& args) {
        std::string command = "LC_ALL=C.UTF-8 timeout 5 xdotool " + args + " >/dev/null 2>&1";
        ASSERT_EQ(0, std::system(command.c_str())) << command;
    }

    static std::string Run(const std::string& command) {
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buffer[512];
            while (size_t n = fread(buffer, 1, sizeof buffer, p))
                out.append(buffer, n);
            pclose(p);
        }
        return out;
    }

    static bool Logged(unsigned message, WParam wParam) {
        for (const Msg& m : g_log)
            if (m.message == message && m.wParam == wParam)
                return true;
        return false;
    }

    std::vector<WindowHandle> windows_;
};

TEST_F(GtkDisplay, RoundedTopLevelIsShapedAndShownWhereTheLayerHasIt) {
    Rect r{100, 80, 497, 366};
    WindowHandle w = Make(WS_POPUP | WS_VISIBLE, 0, r);
    Region round = CreateRoundRectRgn(0, 0, r.Width() + 1, r.Height() + 1, 40, 40);
    SetWindowRgn(w, &round, true);
    ASSERT_TRUE(ShowsAt(r.left + 200, r.top + 140, Fill));

    // The cut corner shows what lies below; an edge pixel inside the region is ours.
    uint32_t corner = ScreenPixel(r.left + 1, r.top + 1);
    EXPECT_NE(Fill, corner);
    EXPECT_EQ(Fill, ScreenPixel(r.left + 20, r.top));
    EXPECT_EQ(Fill, ScreenPixel(r.right - 1, r.top + 140));
    EXPECT_NE(Fill, ScreenPixel(r.right, r.top + 140));

    // An outside capture agrees with the backend's own.
    std::string path = std::string(POSTERN_BINARY_DIR) + "/gtk_root.rgb";
    ASSERT_EQ(0, std::system(("/usr/bin/import -window root -depth 8 rgb:" + path).c_str()));
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(file)), {});
    ASSERT_EQ(1024u * 768u * 3u, rgb.size());
    auto outside = [&](int x, int y) {
        const unsigned char* p = &rgb[(static_cast<size_t>(y) * 1024 + x) * 3];
        return 0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    };
    EXPECT_EQ(Fill, outside(r.left + 200, r.top + 140));
    EXPECT_EQ(corner, outside(r.left + 1, r.top + 1));
    std::remove(path.c_str());

    // The shape follows a resize.
    ASSERT_TRUE(SetWindowPos(w, WindowHandle::None, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER));
    Region smaller = CreateRoundRectRgn(0, 0, 201, 101, 40, 40);
    SetWindowRgn(w, &smaller, true);
    ASSERT_TRUE(ShowsAt(r.left + 100, r.top + 50, Fill));
    EXPECT_TRUE(Pump([] {
        return Run("timeout 5 xdotool search --name '^test$' getwindowgeometry 2>/dev/null")
                   .find("200x100") != std::string::npos;
    }));
    if (ExpectCompositor())
        return; // under load xcompmgr has been seen to leave the uncovered desktop unpainted
    EXPECT_TRUE(Pump([&] { return ScreenPixel(r.left + 250, r.top + 140) != Fill; }));
    EXPECT_NE(Fill, ScreenPixel(r.left + 1, r.top + 1));
}

TEST_F(GtkDisplay, OwnedPopupIsOverrideRedirectAndPlacedExactly) {
    WindowHandle owner = Make(WS_POPUP | WS_VISIBLE, 0, Rect{50, 50, 350, 250});
    WindowHandle list = Make(WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, Rect{60, 240, 260, 400}, owner);
    ASSERT_TRUE(ShowsAt(60, 399, Fill));
    EXPECT_NE(Fill, ScreenPixel(59, 399));
    EXPECT_NE(Fill, ScreenPixel(60, 400));
    std::string ids = Run("timeout 5 xdotool search --onlyvisible --name '^test$' 2>/dev/null");
    int overrideRedirect = 0, found = 0;
    for (size_t at = 0; at < ids.size();) {
        size_t end = ids.find('\n', at);
        std::string id = ids.substr(at, end - at);
        at = end == std::string::npos ? ids.size() : end + 1;
        if (id.empty())
            continue;
        ++found;
        std::string info =
            Run("xwininfo -id " + id + " -wm 2>/dev/null; xwininfo -id " + id + " 2>/dev/null");
        if (info.find("Override Redirect State: yes") != std::string::npos)
            ++overrideRedirect;
    }
    (void)list;
    EXPECT_EQ(2, found);
    EXPECT_EQ(1, overrideRedirect) << "only the owned pop-up bypasses the window manager";
}

TEST_F(GtkDisplay, PointerAndKeysFromTheServerReachTheProcedure) {
    WindowHandle w = Make(WS_POPUP | WS_VISIBLE, 0, Rect{200, 200, 500, 400});
    ASSERT_TRUE(ShowsAt(250, 250, Fill));

    Xdotool("mousemove 230 260 click 1");
    ASSERT_TRUE(Pump([] { return Logged(WM_LBUTTONUP, 0); }));
    const Msg* down = nullptr;
    for (const Msg& m : g_log)
        if (m.message == WM_LBUTTONDOWN && !down)
            down = &m;
    ASSERT_NE(nullptr, down);
    EXPECT_EQ(w, down->hwnd);
    EXPECT_EQ(30, GetXParam(down->lParam));
    EXPECT_EQ(60, GetYParam(down->lParam));

    // Keys go to the window under the pointer without a window manager. Shift+Z comes up as 'z':
    // the release still names the key that went down.
    SetFocus(w);
    g_log.clear();
    Xdotool("key shift+z Return");
    ASSERT_TRUE(Pump([] { return Logged(WM_KEYUP, VK_RETURN); }));
    EXPECT_TRUE(Logged(WM_KEYDOWN, 'Z'));
    EXPECT_TRUE(Logged(WM_KEYUP, 'Z'));
    EXPECT_TRUE(Logged(WM_KEYUP, VK_SHIFT));
    EXPECT_TRUE(Logged(WM_CHAR, 'Z'));
    int chars = 0;
    for (const Msg& m : g_log)
        chars += m.message == WM_CHAR && m.wParam == 'Z';
    EXPECT_EQ(1, chars) << "the key's own character is not also committed by the input method";
}

TEST_F(GtkDisplay, TextCommittedByTheInputMethodArrivesInTheCodePage) {
    WindowHandle w = Make(WS_POPUP | WS_VISIBLE, 0, Rect{200, 200, 500, 400});
    ASSERT_TRUE(ShowsAt(250, 250, Fill));
    Xdotool("mousemove 300 300");
    SetFocus(w);
    ASSERT_TRUE(postern::testing::MapSpareKey(0x1004e2d, 0x1006587)); // 中, 文
    ASSERT_TRUE(Pump([&] {
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        bool mapped = gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                                        0x1006587, &keys, &count);
        g_free(keys);
        return mapped;
    })) << "the display never saw the new key";
    Xdotool("type '中文'");
    auto imeChars = [] {
        std::vector<WParam> out;
        for (const Msg& m : g_log)
            if (m.message == WM_IME_CHAR)
                out.push_back(m.wParam);
        return out;
    };
    ASSERT_TRUE(Pump([&] { return imeChars().size() >= 2; }));
    // "中文" in code page 936.
    EXPECT_EQ((std::vector<WParam>{0xD6D0, 0xCEC4}), imeChars());
}

TEST_F(GtkDisplay, LibraryCursorIsShownFromItsOwnPixels) {
    WindowHandle w = Make(WS_POPUP | WS_VISIBLE, 0, Rect{200, 200, 500, 400});
    ASSERT_TRUE(ShowsAt(250, 250, Fill));
    Xdotool("mousemove 300 300");
    ASSERT_TRUE(Pump([] {
        Point p;
        return GetCursorPos(&p) && p.x == 300 && p.y == 300;
    }));
    (void)w;
    CursorHandle hand = LoadCursor(ThisModule(), LibraryHandCursorId);
    ResourceImage image;
    ASSERT_TRUE(GetCursorImage(hand, &image));
    postern::testing::PointerImage shape;
    auto showsHand = [&] {
        return postern::testing::CurrentCursor(shape) && shape.width == image.width &&
               shape.height == image.height && shape.hotX == image.hotX && shape.hotY == image.hotY;
    };
    SetCursor(hand);
    ASSERT_TRUE(Pump(showsHand)) << shape.width << "x" << shape.height;
    // Same coverage pixel for pixel: the X server has the library's picture, not a theme's hand.
    for (size_t i = 0; i < image.pixels.size(); ++i)
        ASSERT_EQ(image.pixels[i] >> 24, shape.argb[i] >> 24) << "pixel " << i;
    SetCursor(LoadCursor(nullptr, IDC_IBEAM));
    EXPECT_TRUE(Pump([&] { return !showsHand(); }));
}

TEST_F(GtkDisplay, MinimiseTakesTheWindowOffTheScreenAndRestoreBringsItBack) {
    WindowHandle w = Make(WS_POPUP | WS_VISIBLE | WS_MINIMIZEBOX, 0, Rect{200, 200, 500, 400});
    ASSERT_TRUE(ShowsAt(250, 250, Fill));
    ShowWindow(w, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(w));
    EXPECT_TRUE(Pump([] { return ScreenPixel(250, 250) != Fill; }));
    ShowWindow(w, SW_RESTORE);
    EXPECT_TRUE(ShowsAt(250, 250, Fill));
}

TEST_F(GtkDisplay, WindowDragFollowsThePointerBeyondTheWindow) {
    WindowHandle w = Make(WS_POPUP | WS_VISIBLE, 0, Rect{200, 200, 500, 400});
    ASSERT_TRUE(ShowsAt(250, 250, Fill));
    g_dragOnPress = true;
    Xdotool("mousemove 230 210 mousedown 1");
    ASSERT_TRUE(Pump([] { return Logged(WM_NCLBUTTONDOWN, HTCAPTION); }));
    // One jump far outside the window: only a grab brings this move to us.
    Xdotool("mousemove 530 410");
    bool moved = Pump([&] {
        Rect r;
        return GetWindowRect(w, &r) && r.left == 500 && r.top == 400;
    });
    Xdotool("mouseup 1");
    ASSERT_TRUE(moved);
    EXPECT_TRUE(ShowsAt(550, 450, Fill));
    EXPECT_TRUE(Pump([] { return ScreenPixel(250, 250) != Fill; }));
}

TEST_F(GtkDisplay, PointerLeavingForTheDesktopIsSeenOutside) {
    Make(WS_POPUP | WS_VISIBLE, 0, Rect{200, 200, 500, 400});
    ASSERT_TRUE(ShowsAt(250, 250, Fill));
    auto pointerAt = [](int x, int y) {
        return Pump([=] {
            Point p;
            return GetCursorPos(&p) && p.x == x && p.y == y;
        });
    };
    Xdotool("mousemove 300 300");
    ASSERT_TRUE(pointerAt(300, 300));
    Xdotool("mousemove 700 600");
    EXPECT_TRUE(pointerAt(700, 600));
}

TEST_F(GtkDisplay, ClipboardIsTheDesktopsInBothDirections) {
    Make(WS_POPUP | WS_VISIBLE, 0, Rect{200, 200, 500, 400});
    ASSERT_TRUE(ShowsAt(250, 250, Fill));
    // Ours to another program: code page 936 text arrives as UTF-8. The other program asks while we
    // go on handling the display, as a user's paste elsewhere would.
    ASSERT_TRUE(OpenClipboard(WindowHandle::None));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_TRUE(SetClipboardData(CF_TEXT, "copy \xD6\xD0\xCE\xC4"));
    EXPECT_TRUE(CloseClipboard());
    std::atomic<bool> done{false};
    std::string pasted;
    std::thread other([&] {
        pasted = Run("timeout 20 xclip -selection clipboard -o 2>/dev/null");
        done = true;
    });
    bool answered = Pump([&] { return done.load(); });
    other.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ("copy 中文", pasted);

    // Another program's text to us.
    ASSERT_EQ(
        0, std::system(
               "printf 'from \xe6\x96\x87 there' | timeout 5 xclip -selection clipboard -i >/dev/null 2>&1"));
    // Our copy stays ours until the display's notice that another program took it is handled.
    std::string text;
    auto read = [&] {
        bool got = OpenClipboard(WindowHandle::None) && GetClipboardData(CF_TEXT, &text);
        CloseClipboard();
        return got && text == "from \xCE\xC4 there";
    };
    EXPECT_TRUE(Pump(read)) << text;
}

// The built-in input method composes a character from its code: Ctrl+Shift+U, hex digits, space.
TEST_F(GtkDisplay, CompositionAndClosedInputMethod) {
    WindowHandle w = Make(WS_POPUP | WS_VISIBLE, 0, Rect{200, 200, 500, 400});
    ASSERT_TRUE(ShowsAt(250, 250, Fill));
    Xdotool("mousemove 300 300");
    SetFocus(w);
    auto imeMessages = [] {
        std::vector<unsigned> out;
        for (const Msg& m : g_log)
            if (m.message == WM_IME_STARTCOMPOSITION || m.message == WM_IME_ENDCOMPOSITION ||
                m.message == WM_IME_CHAR ||
                (m.message == WM_IME_COMPOSITION && (out.empty() || out.back() != m.message)))
                out.push_back(m.message);
        return out;
    };
    auto chars = [] {
        std::string out;
        for (const Msg& m : g_log)
            if (m.message == WM_CHAR && m.wParam >= ' ')
                out += static_cast<char>(m.wParam);
        return out;
    };
    Xdotool("key ctrl+shift+u 4 e 2 d space");
    ASSERT_TRUE(Pump([] { return Logged(WM_IME_CHAR, 0xD6D0); })); // 中 in code page 936
    EXPECT_EQ((std::vector<unsigned>{WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION,
                                     WM_IME_CHAR}),
              imeMessages());
    EXPECT_EQ("", chars()) << "keys the input method took are no characters";
    EXPECT_TRUE(Logged(WM_KEYDOWN, VK_PROCESSKEY));

    // Closed, as for a password field: the same keys are plain keys.
    ImeContext context = ImmGetContext(w);
    ASSERT_TRUE(ImmSetOpenStatus(context, false));
    g_log.clear();
    Xdotool("key ctrl+shift+u 4 e 2 d space Return");
    ASSERT_TRUE(Pump([] { return Logged(WM_KEYUP, VK_RETURN); }));
    EXPECT_EQ("4e2d ", chars());
    EXPECT_TRUE(imeMessages().empty());

    // Open again, it composes again.
    ASSERT_TRUE(ImmSetOpenStatus(context, true));
    g_log.clear();
    Xdotool("key ctrl+shift+u 6 5 8 7 space");
    EXPECT_TRUE(Pump([] { return Logged(WM_IME_CHAR, 0xCEC4); })); // 文
    ImmReleaseContext(w, context);
}

TEST_F(GtkDisplay, CapsLockStateFollowsTheKeymap) {
    WindowHandle w = Make(WS_POPUP | WS_VISIBLE, 0, Rect{200, 200, 500, 400});
    ASSERT_TRUE(ShowsAt(250, 250, Fill));
    Xdotool("mousemove 300 300");
    SetFocus(w);
    bool before = (GetKeyState(VK_CAPITAL) & 1) != 0;
    Xdotool("key Caps_Lock");
    EXPECT_TRUE(Pump([&] { return ((GetKeyState(VK_CAPITAL) & 1) != 0) != before; }));
    Xdotool("key Caps_Lock");
    EXPECT_TRUE(Pump([&] { return ((GetKeyState(VK_CAPITAL) & 1) != 0) == before; }));
}

// Without a compositor nothing blends: the transparent half is cut away and the half-transparent one
// shows its premultiplied colour as it is. With one, both blend over the window below.
TEST_F(GtkDisplay, LayeredWindowShowsItsAlpha) {
    Rect r{600, 100, 700, 200};
    Make(WS_POPUP | WS_VISIBLE, 0, r); // what the cut-away part lets through
    ASSERT_TRUE(ShowsAt(r.left + 25, r.top + 50, Fill));
    // Topmost, as a balloon is: activation of the window below cannot put it back on top.
    WindowHandle w = Make(WS_POPUP, WS_EX_LAYERED | WS_EX_TOPMOST, r);
    // Left half transparent, right half half-transparent red (premultiplied).
    std::vector<uint32_t> pixels(100 * 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            pixels[y * 100 + x] = x < 50 ? 0 : 0x80800000u;
    PixelView view{pixels.data(), 100, 100, 100};
    Point at{r.left, r.top};
    Size size{100, 100};
    ASSERT_TRUE(UpdateLayeredWindow(w, &at, &size, &view, Point{0, 0}));
    ShowWindow(w, SW_SHOWNOACTIVATE);
    if (!ExpectCompositor()) {
        ASSERT_TRUE(ShowsAt(r.left + 75, r.top + 50, 0xFF800000u));
        EXPECT_EQ(Fill, ScreenPixel(r.left + 25, r.top + 50)) << "the transparent half is cut away";
        return;
    }
    // 50 % red over the fill colour (0x20, 0x80, 0xC0), give or take rounding.
    auto near = [](uint32_t pixel, uint32_t want) {
        for (int shift = 0; shift < 24; shift += 8) {
            int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
            if (std::abs(a - b) > 2)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(Pump([&] { return near(ScreenPixel(r.left + 75, r.top + 50), 0xFF904060u); }))
        << std::hex << ScreenPixel(r.left + 75, r.top + 50);
    EXPECT_EQ(Fill, ScreenPixel(r.left + 25, r.top + 50)) << "the transparent half shows what is below";
}

TEST_F(GtkDisplay, PostFromAnotherThreadWakesTheWaitingLoop) {
    WindowHandle w = Make(WS_POPUP | WS_VISIBLE, 0, Rect{10, 10, 60, 60});
    std::thread poster([w] { PostMessage(w, WM_CLOSE, 0, 0); });
    Msg msg;
    // GetMessage blocks without a time-out: only the wake-up descriptor can end the wait.
    while (GetMessage(&msg, WindowHandle::None, 0, 0) > 0) {
        DispatchMessage(msg);
        if (Logged(WM_CLOSE, 0))
            break;
    }
    poster.join();
    EXPECT_TRUE(Logged(WM_CLOSE, 0));
}

TEST_F(GtkDisplay, CloseRequestFromTheWindowManagerBecomesWmClose) {
    WindowHandle w = Make(WS_POPUP | WS_VISIBLE, 0, Rect{20, 500, 120, 600});
    SetWindowText(w, "closing");
    ASSERT_TRUE(ShowsAt(50, 550, Fill));
    ASSERT_TRUE(postern::testing::RequestClose("closing"));
    ASSERT_TRUE(Pump([] { return Logged(WM_CLOSE, 0); }));
    EXPECT_TRUE(IsWindow(w)) << "the procedure decides what closing means";
}

std::atomic<int> g_ticks{0};

TEST_F(GtkDisplay, MessageBoxIsAnsweredWhileTimersKeepRunning) {
    WindowHandle owner = Make(WS_POPUP | WS_VISIBLE, 0, Rect{300, 300, 500, 400});
    ASSERT_TRUE(ShowsAt(350, 350, Fill));
    g_ticks = 0;
    SetTimer(owner, 7, 10, [](WindowHandle, unsigned, uintptr_t, uint32_t) { ++g_ticks; });
    std::atomic<bool> answered{false};
    // Answered as a person would, once frames have been seen to go on behind the box.
    std::thread person([&] {
        while (g_ticks < 5)
            std::this_thread::yield();
        answered =
            std::system("LC_ALL=C.UTF-8 timeout 20 xdotool search --sync --onlyvisible --name '^Asking$' "
                        "windowfocus --sync %1 >/dev/null 2>&1 && timeout 5 xdotool key Escape") == 0;
    });
    int answer = MessageBox(owner, "Go on?", "Asking", MB_YESNOCANCEL | MB_ICONQUESTION);
    person.join();
    KillTimer(owner, 7);
    EXPECT_TRUE(answered);
    EXPECT_EQ(IDCANCEL, answer);
    EXPECT_GE(g_ticks.load(), 5);
}

// The same backend under a real window manager (tests/platform_gtk/with-window-manager): windows are
// then framed, moved, iconified and focused by it, and what it does must come back to the layer.
class UnderWindowManager : public GtkDisplay {
protected:
    void SetUp() override {
        const char* value = std::getenv("POSTERN_TEST_WINDOW_MANAGER");
        if (!value || !*value || std::string(value) == "0")
            GTEST_SKIP() << "runs only beside a window manager";
        GtkDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(gtk::WindowManagerMovesWindows()) << "no window manager on the display";
    }

    WindowHandle MakeNamed(const char* title, Rect r, WindowHandle owner = WindowHandle::None,
                           uint32_t exStyle = 0) {
        WindowHandle w = Make(WS_POPUP | WS_VISIBLE | WS_MINIMIZEBOX, exStyle, r, owner);
        SetWindowText(w, title);
        return w;
    }

    static bool RectIs(WindowHandle w, int left, int top) {
        return Pump([&] {
            Rect r;
            return GetWindowRect(w, &r) && r.left == left && r.top == top;
        });
    }

    // Whether the window manager lists the window as hidden (iconified).
    static bool ManagerHides(const char* title) {
        std::string state = Run(std::string("timeout 5 xdotool search --name '^") + title +
                                "$' 2>/dev/null | head -1 | xargs -r -I{} xprop -id {} _NET_WM_STATE");
        return state.find("_NET_WM_STATE_HIDDEN") != std::string::npos;
    }
};

TEST_F(UnderWindowManager, ItsMovesBecomeTheLayersOwnAndItKeepsOurPlace) {
    WindowHandle w = MakeNamed("managed", Rect{200, 150, 500, 350});
    // The manager frames nothing (undecorated) and places nothing: the window is where the layer has it.
    ASSERT_TRUE(ShowsAt(200, 150, Fill));
    EXPECT_TRUE(ShowsAt(499, 349, Fill));
    Xdotool("search --name '^managed$' windowmove %1 400 300");
    EXPECT_TRUE(RectIs(w, 400, 300));
    EXPECT_TRUE(ShowsAt(400, 300, Fill));
    // And the layer's own move still reaches the screen through the manager.
    ASSERT_TRUE(SetWindowPos(w, WindowHandle::None, 100, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_TRUE(ShowsAt(100, 120, Fill));
    EXPECT_TRUE(RectIs(w, 100, 120)) << "the manager's notice of our own move must not move it back";
}

TEST_F(UnderWindowManager, IconifyAndRestoreGoThroughIt) {
    WindowHandle w = MakeNamed("iconic", Rect{200, 200, 500, 400});
    ASSERT_TRUE(ShowsAt(250, 250, Fill));
    // Ours: the manager iconifies the window, and restoring brings it back.
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(Pump([] { return ManagerHides("iconic") && ScreenPixel(250, 250) != Fill; }));
    ShowWindow(w, SW_RESTORE);
    EXPECT_TRUE(ShowsAt(250, 250, Fill));
    EXPECT_TRUE(Pump([] { return !ManagerHides("iconic"); }));
    // The manager's (a task bar's): the layer's window follows.
    Xdotool("search --name '^iconic$' windowminimize %1");
    EXPECT_TRUE(Pump([w] { return IsIconic(w); }));
    Xdotool("search --name '^iconic$' windowactivate %1");
    EXPECT_TRUE(Pump([w] { return !IsIconic(w) && IsWindowVisible(w); }));
    EXPECT_TRUE(ShowsAt(250, 250, Fill));
}

TEST_F(UnderWindowManager, WindowDragIsHandedToIt) {
    WindowHandle w = MakeNamed("dragged", Rect{200, 200, 500, 400});
    ASSERT_TRUE(ShowsAt(250, 250, Fill));
    g_dragOnPress = true;
    Xdotool("mousemove 230 210 mousedown 1");
    ASSERT_TRUE(Pump([] { return Logged(WM_NCLBUTTONDOWN, HTCAPTION); }));
    // The manager has the pointer now: it moves the window and tells us where it went (at the latest
    // when the button comes up).
    Xdotool("mousemove 280 260");
    Xdotool("mousemove 330 310");
    Xdotool("mouseup 1");
    ASSERT_TRUE(RectIs(w, 300, 300));
    EXPECT_TRUE(ShowsAt(310, 310, Fill));
    size_t presses = 0;
    for (const Msg& m : g_log)
        presses += m.message == WM_LBUTTONDOWN;
    EXPECT_EQ(1u, presses);
}

TEST_F(UnderWindowManager, FocusStaysWithTheWindowWhilePopupsShow) {
    WindowHandle main = MakeNamed("focused", Rect{200, 200, 500, 400});
    ASSERT_TRUE(ShowsAt(250, 250, Fill));
    Xdotool("search --name '^focused$' windowactivate --sync %1");
    ASSERT_TRUE(Pump([main] { return GetActiveWindow() == main; }));
    // A drop-down list (owned) and a balloon (no activation) appear, the pointer goes over the list
    // and clicks it: the keys still go to the window that had them.
    // Shown as the combo box and the balloon show theirs: without activating them.
    WindowHandle list =
        Make(WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, Rect{210, 390, 410, 500}, main);
    SetWindowPos(list, WindowHandle::None, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    WindowHandle balloon =
        Make(WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST, Rect{520, 200, 620, 260});
    ShowWindow(balloon, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(ShowsAt(300, 480, Fill));
    ASSERT_TRUE(ShowsAt(560, 230, Fill));
    Xdotool("mousemove 300 480 click 1");
    ASSERT_TRUE(Pump([list] {
        for (const Msg& m : g_log)
            if (m.hwnd == list && m.message == WM_LBUTTONUP)
                return true;
        return false;
    }));
    Xdotool("mousemove 560 230 click 1");
    Xdotool("key q");
    ASSERT_TRUE(Pump([] { return Logged(WM_CHAR, 'q'); }));
    for (const Msg& m : g_log) {
        if (m.message == WM_CHAR || m.message == WM_KEYDOWN) {
            EXPECT_EQ(main, m.hwnd) << "message 0x" << std::hex << m.message;
        }
    }
    EXPECT_EQ(main, GetActiveWindow());
    EXPECT_EQ(main, GetFocus());
}

} // namespace
