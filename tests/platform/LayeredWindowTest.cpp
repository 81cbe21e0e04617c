#include "WindowTestSupport.h"

#include "platform/headless/HeadlessScreen.h"

using namespace window_tests;
namespace hl = postern::platform::headless;

TEST_F(WindowTest, LayeredUpdateMovesSizesAndBlendsInOneCall) {
    struct ScreenRestorer {
        ~ScreenRestorer() {
            hl::SetScreenSize(1024, 768);
            hl::SetDesktopColour(hl::DefaultDesktopColour);
        }
    } restorer;
    hl::SetScreenSize(200, 150);
    hl::SetDesktopColour(0xFF000000);
    WindowHandle popup =
        Make(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, WindowHandle::None, RecordingClass, WS_EX_LAYERED);
    // A 2 x 2 picture inside a larger one: opaque red, half-covered white, clear, quarter grey.
    std::vector<uint32_t> pixels(4 * 3, 0xDEADBEEF);
    pixels[1 * 4 + 1] = 0xFFFF0000;
    pixels[1 * 4 + 2] = 0x80808080;
    pixels[2 * 4 + 1] = 0x00000000;
    pixels[2 * 4 + 2] = 0x40404040;
    PixelView view{pixels.data(), 4, 3, 4};
    Point at{50, 60};
    Size size{2, 2};
    Recorder::Get().Clear();
    ASSERT_TRUE(UpdateLayeredWindow(popup, &at, &size, &view, Point{1, 1}));
    Rect placed;
    GetWindowRect(popup, &placed);
    EXPECT_EQ((Rect{50, 60, 52, 62}), placed);
    EXPECT_FALSE(Recorder::Get().Of(WM_SIZE).empty());
    hl::Framebuffer fb = hl::CaptureScreen();
    EXPECT_EQ(0xFFFF0000u, fb.At(50, 60));
    EXPECT_EQ(0xFF808080u, fb.At(51, 60)); // premultiplied half white over black
    EXPECT_EQ(0xFF000000u, fb.At(50, 61)); // clear shows the desktop
    EXPECT_EQ(0xFF404040u, fb.At(51, 61));
    EXPECT_EQ(0xFF000000u, fb.At(52, 60)); // outside the new size

    // Constant alpha scales the picture; without position and size the window stays put.
    ASSERT_TRUE(UpdateLayeredWindow(popup, nullptr, nullptr, &view, Point{1, 1}, 0x80));
    fb = hl::CaptureScreen();
    EXPECT_EQ(0xFF800000u, fb.At(50, 60));
    EXPECT_EQ(0xFF404040u, fb.At(51, 60));

    // Pixels that do not cover the window, a window that is not layered: nothing changes.
    Point elsewhere{0, 0};
    EXPECT_FALSE(UpdateLayeredWindow(popup, &elsewhere, &size, &view, Point{3, 1}));
    EXPECT_FALSE(UpdateLayeredWindow(popup, &elsewhere, &size, &view, Point{-1, 0}));
    Size huge{100, 100};
    EXPECT_FALSE(UpdateLayeredWindow(popup, &elsewhere, &huge, &view, Point{0, 0}));
    GetWindowRect(popup, &placed);
    EXPECT_EQ((Rect{50, 60, 52, 62}), placed);
    WindowHandle plain = Make(WS_POPUP | WS_VISIBLE, 0, 0, 2, 2);
    EXPECT_FALSE(UpdateLayeredWindow(plain, &elsewhere, &size, &view, Point{1, 1}));
    // Moving alone needs no pixels.
    EXPECT_TRUE(UpdateLayeredWindow(popup, &elsewhere, nullptr, nullptr, Point{}));
    GetWindowRect(popup, &placed);
    EXPECT_EQ((Rect{0, 0, 2, 2}), placed);
}
