#include "WindowTestSupport.h"

#include "platform/headless/HeadlessScreen.h"

using namespace window_tests;
namespace hl = postern::platform::headless;

namespace {

void Fill(WindowHandle w, uint32_t colour) {
    Rect client;
    GetClientRect(w, &client);
    std::vector<uint32_t> pixels(static_cast<size_t>(client.right) * client.bottom, colour);
    PixelView view{pixels.data(), client.right, client.bottom, client.right};
    ASSERT_TRUE(PresentPixels(GetDC(w), 0, 0, view, 0, 0, client.right, client.bottom));
}

constexpr uint32_t Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF;

} // namespace

TEST_F(WindowTest, ScreenComposesWindowsInZOrderWithRegionsAndChildClipping) {
    hl::SetDesktopColour(hl::DefaultDesktopColour);
    WindowHandle back = Make(WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
    WindowHandle front = Make(WS_POPUP | WS_VISIBLE, 60, 60, 100, 100);
    Fill(back, Red);
    Fill(front, Green);
    hl::Framebuffer fb = hl::CaptureScreen();
    ASSERT_EQ(fb.width, 1024);
    ASSERT_EQ(fb.height, 768);
    EXPECT_EQ(fb.At(5, 5), hl::DefaultDesktopColour);
    EXPECT_EQ(fb.At(20, 20), Red);
    EXPECT_EQ(fb.At(70, 70), Green); // the overlap belongs to the front window
    EXPECT_EQ(fb.At(159, 159), Green);
    EXPECT_EQ(fb.At(160, 160), hl::DefaultDesktopColour);
    hl::SetScreenSize(320, 240); // the rest needs no more, and composes faster

    SetWindowPos(back, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(hl::CaptureScreen().At(70, 70), Red);

    // Round corners: outside the region the window below shows, inside the window itself.
    Region round = CreateRoundRectRgn(0, 0, 100, 100, 20, 20);
    SetWindowRgn(back, &round, true);
    fb = hl::CaptureScreen();
    EXPECT_EQ(fb.At(10, 10), hl::DefaultDesktopColour);
    EXPECT_EQ(fb.At(109, 109), Green); // the front window's pixel under back's cut corner
    EXPECT_EQ(fb.At(13, 13), Red);
    EXPECT_EQ(fb.At(60, 10), Red); // the top edge is straight between the corners
    EXPECT_EQ(fb.At(10, 60), Red);

    // A child is clipped to its parent's client area, and to its parent's region.
    WindowHandle child = Make(WS_CHILD | WS_VISIBLE, -10, 50, 40, 200, back);
    Fill(child, Blue);
    fb = hl::CaptureScreen();
    EXPECT_EQ(fb.At(10, 70), Blue);
    EXPECT_EQ(fb.At(5, 70), hl::DefaultDesktopColour);   // left of the parent
    EXPECT_EQ(fb.At(20, 109), Blue);                     // still inside the parent
    EXPECT_EQ(fb.At(20, 115), hl::DefaultDesktopColour); // below the parent
    EXPECT_EQ(fb.At(10, 109), hl::DefaultDesktopColour); // the parent's cut corner cuts the child too

    ShowWindow(back, SW_HIDE);
    fb = hl::CaptureScreen();
    EXPECT_EQ(fb.At(20, 20), hl::DefaultDesktopColour);
    EXPECT_EQ(fb.At(10, 70), hl::DefaultDesktopColour);
    ShowWindow(front, SW_MINIMIZE);
    EXPECT_EQ(hl::CaptureScreen().At(70, 70), hl::DefaultDesktopColour);
    hl::SetScreenSize(1024, 768);
}

TEST_F(WindowTest, ScreenDrawsFramesAndBlendsLayeredWindows) {
    hl::SetScreenSize(200, 100);
    hl::SetDesktopColour(0xFF000000);
    WindowHandle framed = Make(WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 50, 60);
    Fill(framed, Red);
    WindowHandle layered =
        Make(WS_POPUP | WS_VISIBLE, 100, 0, 10, 10, WindowHandle::None, RecordingClass, WS_EX_LAYERED);
    Fill(layered, 0x80008000); // half-transparent green, premultiplied
    hl::Framebuffer fb = hl::CaptureScreen();
    EXPECT_EQ(fb.At(0, 0), hl::FrameColour);
    EXPECT_EQ(fb.At(10, 5), hl::CaptionColour);
    EXPECT_EQ(fb.At(10, 1 + GetSystemMetrics(SM_CYCAPTION)), Red);
    EXPECT_EQ(fb.At(49, 30), hl::FrameColour);
    EXPECT_EQ(fb.At(105, 5), 0xFF008000u);
    hl::SetDesktopColour(hl::DefaultDesktopColour);
    hl::SetScreenSize(1024, 768);
}

TEST_F(WindowTest, PresentingClipsToTheSurfaceAndKeepsPixelsAcrossGrowth) {
    WindowHandle w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 4, 4);
    std::vector<uint32_t> src(6 * 6);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = 0xFF000000u | static_cast<uint32_t>(i);
    PixelView view{src.data(), 6, 6, 6};
    // Source (1,1)-(7,7) clipped to the 6×6 image, placed at (2,2) and clipped to the 4×4 surface.
    ASSERT_TRUE(PresentPixels(GetDC(w), 2, 2, view, 1, 1, 6, 6));
    EXPECT_FALSE(PresentPixels(GetDC(w), 10, 10, view, 0, 0, 6, 6));
    std::vector<uint32_t> got;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadClientPixels(w, got, &width, &height));
    ASSERT_EQ(width, 4);
    EXPECT_EQ(got[0], 0u);
    EXPECT_EQ(got[2 * 4 + 2], src[1 * 6 + 1]);
    EXPECT_EQ(got[3 * 4 + 3], src[2 * 6 + 2]);
    SetWindowPos(w, HWND_TOP, 0, 0, 8, 8, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(ReadClientPixels(w, got, &width, &height));
    EXPECT_EQ(width, 8);
    EXPECT_EQ(got[3 * 8 + 3], src[2 * 6 + 2]);
    EXPECT_EQ(got[7 * 8 + 7], 0u);
}
