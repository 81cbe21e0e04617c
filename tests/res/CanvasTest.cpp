// The window canvas on the headless screen: frames, dirty rectangles, surface memory, presentation
// and screenshots.
#include "res/Canvas.h"
#include "common/TempDir.h"
#include "platform/window/MessageBox.h"
#include "platform/window/Window.h"
#include "res/ImageFile.h"
#include "res/Paths.h"
#include "res/Screenshot.h"
#include "res/SkinImage.h"
#include "support/Logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace postern {
namespace {

using namespace platform;
using testing_support::TempDir;

// Registered in SetUp, and every window that Window() creates uses it.
constexpr const char* CanvasWindowClass = "CanvasTestWindow";

class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        WindowClass wc;
        wc.proc = DefWindowProc;
        wc.className = CanvasWindowClass;
        RegisterClass(wc);
    }
    // The canvas is released first, while the windows it was given still exist.
    void TearDown() override {
        canvas_.Release();
        for (WindowHandle w : windows_)
            DestroyWindow(w);
    }
    // The handle is kept in windows_ so TearDown destroys it even when an assertion ends the test
    // early.
    WindowHandle Window(int w, int h, uint32_t exStyle = 0) {
        WindowHandle window = CreateWindowEx(exStyle, CanvasWindowClass, "canvas", WS_POPUP | WS_VISIBLE, 0,
                                             0, w, h, WindowHandle::None, 0, nullptr, nullptr);
        windows_.push_back(window);
        return window;
    }
    // One frame of commands given by draw, presented.
    template <typename Draw> void Frame(Draw draw) {
        // In a helper returning void, ASSERT returns from Frame only, so the test body goes on
        // after a failed BeginFrame.
        ASSERT_TRUE(canvas_.BeginFrame());
        draw();
        canvas_.EndFrame(true);
    }
    // Reads what presentation put in the window, where SurfacePixel reads the canvas's own memory.
    // Indexing is row-major: (39, 29) in a 40-wide client is 29 * 40 + 39 = 1199.
    uint32_t WindowPixel(int x, int y) {
        std::vector<uint32_t> pixels;
        int w = 0, h = 0;
        // gtest's ASSERT cannot be used in a function that returns a value, so this is EXPECT.
        EXPECT_TRUE(ReadClientPixels(canvas_.window(), pixels, &w, &h));
        return pixels[static_cast<size_t>(y) * w + x];
    }
    uint32_t SurfacePixel(int x, int y) { return canvas_.defaultSurface()->pixels().At(x, y); }

    Canvas canvas_;
    std::vector<WindowHandle> windows_;
};

// Failed Init calls leave the canvas uninitialised, since the valid third call then succeeds. A
// second Init after success is refused and keeps the first size.
TEST_F(CanvasTest, InitRefusesNoWindowZeroSizesAndASecondInit) {
    EXPECT_FALSE(canvas_.Init(WindowHandle::None, 10, 10));
    EXPECT_FALSE(canvas_.Init(Window(10, 10), 0, 10));
    ASSERT_TRUE(canvas_.Init(Window(10, 10), 10, 10));
    EXPECT_FALSE(canvas_.Init(Window(10, 10), 10, 10));
    EXPECT_EQ(canvas_.SurfaceWidth(), 10);
}

TEST_F(CanvasTest, NestedBeginFrameIsRefusedWithOneWarningBoxPerCanvas) {
    ASSERT_TRUE(canvas_.Init(Window(10, 10), 10, 10));
    int boxes = 0;
    // Counts message boxes and answers OK so no box waits for input.
    SetMessageBoxHandler([&boxes](const MessageBoxRequest&) {
        ++boxes;
        return IDOK;
    });
    // The process id keeps parallel test runs from writing one log file.
    std::string base = "canvas_test_" + std::to_string(getpid());
    ASSERT_TRUE(OpenLog(base.c_str()));
    std::string logPath = GetLogger()->CurrentPath();

    ASSERT_TRUE(canvas_.BeginFrame());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(canvas_.BeginFrame());
    canvas_.EndFrame(true);
    EXPECT_TRUE(canvas_.BeginFrame()) << "a closed frame may open again";
    canvas_.EndFrame(false);

    // Flushed before reading so all three refusal lines are in the file.
    GetLogger()->Flush();
    std::string text = testing_support::ReadFile(logPath);
    CloseLog();
    SetMessageBoxHandler(nullptr);
    std::remove(logPath.c_str());
    // Three refusals give three log lines and a count of three, but only one warning box.
    EXPECT_EQ(boxes, 1);
    size_t lines = 0;
    // Searching again from at + 1 counts every occurrence of the message.
    for (size_t at = text.find("BeginFrame while a frame is open"); at != std::string::npos;
         at = text.find("BeginFrame while a frame is open", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(canvas_.nestedFrameCount(), 3);
}

// Shrinking to 50 by 40 and growing back to 100 by 80 stay within the first block. 200 by 80 needs
// 16000 pixels, more than the 8000 allocated, so the block changes. A zero width is refused.
TEST_F(CanvasTest, ShrinkingKeepsThePixelMemoryAndGrowingPastItReallocates) {
    ASSERT_TRUE(canvas_.Init(Window(100, 80), 100, 80));
    const uint32_t* block = canvas_.defaultSurface()->memoryBlock();
    ASSERT_TRUE(canvas_.ResizeSurface(50, 40));
    EXPECT_EQ(canvas_.defaultSurface()->memoryBlock(), block);
    EXPECT_EQ(canvas_.SurfaceWidth(), 50);
    ASSERT_TRUE(canvas_.ResizeSurface(100, 80));
    EXPECT_EQ(canvas_.defaultSurface()->memoryBlock(), block);
    ASSERT_TRUE(canvas_.ResizeSurface(200, 80));
    EXPECT_NE(canvas_.defaultSurface()->memoryBlock(), block);
    EXPECT_FALSE(canvas_.ResizeSurface(0, 10));
    Rect dirty;
    canvas_.GetDirtyRect(&dirty);
    EXPECT_EQ(dirty, (Rect{0, 0, 200, 80})) << "a resized surface is dirty as a whole";
}

// First frame: the new surface is dirty as a whole, so 40 * 30 * 4 = 4800 bytes are sent. Second
// frame: nothing is marked dirty, so Clear writes nothing and the surface stays red. Third frame:
// only the marked 10 by 5 area is drawn and sent, 200 more bytes. Rectangles exclude their right
// and bottom edges, so (20, 14) stays red.
TEST_F(CanvasTest, OnlyTheDirtyRectangleIsDrawnAndPresented) {
    ASSERT_TRUE(canvas_.Init(Window(40, 30), 40, 30));
    Frame([&] { canvas_.Clear(0xFFFF0000u); });
    EXPECT_EQ(canvas_.presentedBytes(), 40u * 30u * 4u) << "a new surface is dirty as a whole";
    EXPECT_EQ(WindowPixel(39, 29), 0xFFFF0000u);

    Frame([&] { canvas_.Clear(0xFF0000FFu); });
    EXPECT_EQ(canvas_.presentedBytes(), 40u * 30u * 4u) << "nothing changed: nothing drawn or sent";
    EXPECT_EQ(SurfacePixel(5, 5), 0xFFFF0000u);

    Frame([&] {
        Rect changed{10, 10, 20, 15};
        canvas_.AddDirtyRect(&changed);
        canvas_.Clear(0xFF0000FFu);
    });
    EXPECT_EQ(canvas_.presentedBytes(), 40u * 30u * 4u + 10u * 5u * 4u);
    EXPECT_EQ(WindowPixel(10, 10), 0xFF0000FFu);
    EXPECT_EQ(WindowPixel(19, 14), 0xFF0000FFu);
    EXPECT_EQ(WindowPixel(20, 14), 0xFFFF0000u);

    // Hiding and showing again makes the next frame send the whole surface, even with nothing
    // drawn.
    canvas_.SetShown(false);
    canvas_.SetShown(true);
    uint64_t before = canvas_.presentedBytes();
    Frame([&] {});
    EXPECT_EQ(canvas_.presentedBytes() - before, 40u * 30u * 4u) << "shown again: everything goes";
    canvas_.FocusChanged();
    Frame([&] {});
    EXPECT_EQ(canvas_.presentedBytes() - before, 2u * 40u * 30u * 4u) << "a focus change sends everything";
}

// A surface set hidden moves to the presented-once state after one frame.
TEST_F(CanvasTest, HiddenSurfaceIsPresentedOnceThenCountsAsShownOnce) {
    ASSERT_TRUE(canvas_.Init(Window(8, 8), 8, 8));
    canvas_.SetShown(false);
    EXPECT_EQ(canvas_.defaultSurface()->state, SurfaceHidden);
    Frame([&] {});
    EXPECT_EQ(canvas_.defaultSurface()->state, SurfacePresentedOnce);
}

TEST_F(CanvasTest, DirtyRectanglesAreClippedToTheSurface) {
    ASSERT_TRUE(canvas_.Init(Window(40, 30), 40, 30));
    // This first frame presents the surface's initial whole dirtiness, so each case below sees
    // only the rectangle it adds.
    Frame([&] {});
    struct Case {
        Rect added;
        Rect want;
    } cases[] = {
        {{50, 50, 60, 60}, {}},
        {{-10, -10, 0, 0}, {}},
        {{35, 25, 50, 50}, {35, 25, 40, 30}},
    };
    // Cases: fully past the right and bottom edges gives an empty rectangle, and ending exactly at
    // (0, 0) gives an empty one too. A rectangle overlapping the corner is cut to 35,25 to 40,30.
    // The left value identifies the failing case.
    for (const Case& c : cases) {
        Frame([&] {
            canvas_.AddDirtyRect(&c.added);
            Rect dirty;
            canvas_.GetDirtyRect(&dirty);
            EXPECT_EQ(dirty, c.want) << c.added.left;
        });
    }
}

TEST_F(CanvasTest, ClipLimitsDrawingAndIsResetByTheNextFrame) {
    ASSERT_TRUE(canvas_.Init(Window(20, 20), 20, 20));
    Frame([&] {
        canvas_.Clear(0xFF000000u);
        // Takes x, y, width and height: GetBounds then reports 2,2 to 6,6 as the clip and fills
        // bounds with the whole surface.
        canvas_.SetClip(2, 2, 4, 4);
        canvas_.Clear(0xFF00FF00u);
        Rect bounds;
        EXPECT_EQ(canvas_.GetBounds(&bounds), (Rect{2, 2, 6, 6}));
        EXPECT_EQ(bounds, (Rect{0, 0, 20, 20}));
    });
    EXPECT_EQ(SurfacePixel(2, 2), 0xFF00FF00u);
    EXPECT_EQ(SurfacePixel(5, 5), 0xFF00FF00u);
    EXPECT_EQ(SurfacePixel(6, 5), 0xFF000000u);
    // In a new frame GetBounds returns an empty rectangle: the clip of the frame before is not
    // kept.
    Frame([&] {
        Rect bounds;
        EXPECT_TRUE(canvas_.GetBounds(&bounds).IsEmpty());
    });
}

TEST_F(CanvasTest, FramesDrawAtTheirOwnSizeOrStretched) {
    ASSERT_TRUE(canvas_.Init(Window(20, 20), 20, 20));
    // Each pixel's low bits hold y * 4 + x, so the 2 by 2 frame at (1, 1) holds 5, 6, 9 and 10.
    auto picture = PixelBuffer::Create(4, 4, 0xFF000000u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            picture->At(x, y) = 0xFF000000u | static_cast<uint32_t>(y * 4 + x);
    SkinFrame frame;
    frame.image = picture.get();
    frame.x = 1;
    frame.y = 1;
    frame.width = 2;
    frame.height = 2;
    Frame([&] {
        canvas_.Clear(0xFFFFFFFFu);
        // A width and height of 0 draw at the frame's natural 2 by 2: (10, 10) gets 5 and (11, 11)
        // gets 10.
        canvas_.DrawFrame(nullptr, 10, 10, 0, 0, 0, &frame);
        // Stretched to 4 by 4, each source pixel covers 2 by 2: (0, 0) and (1, 1) get 5, (2, 1)
        // gets 6 and (3, 3) gets 10.
        canvas_.DrawFrame(nullptr, 0, 0, 4, 4, 0, &frame);
        Rect clip{15, 15, 16, 16};
        // Drawn at 14,14 with the clip 15,15 to 16,16, only pixel (15, 15) is written, with the
        // frame's bottom-right value 10.
        canvas_.DrawFrame(&clip, 14, 14, 0, 0, 0, &frame);
    });
    EXPECT_EQ(SurfacePixel(10, 10), 0xFF000005u);
    EXPECT_EQ(SurfacePixel(11, 11), 0xFF00000Au);
    EXPECT_EQ(SurfacePixel(12, 12), 0xFFFFFFFFu) << "natural size is the frame's 2 x 2";
    EXPECT_EQ(SurfacePixel(0, 0), 0xFF000005u);
    EXPECT_EQ(SurfacePixel(1, 1), 0xFF000005u);
    EXPECT_EQ(SurfacePixel(2, 1), 0xFF000006u);
    EXPECT_EQ(SurfacePixel(3, 3), 0xFF00000Au);
    EXPECT_EQ(SurfacePixel(14, 14), 0xFFFFFFFFu);
    EXPECT_EQ(SurfacePixel(15, 15), 0xFF00000Au) << "only the clip of the third frame";
}

TEST_F(CanvasTest, TextIsDrawnAndReportsItsBox) {
    // The default font, and a face whose last letter reaches past the pen's travel: the reported box
    // must hold every pixel drawn, or the overhang is never presented.
    auto sans = CreateGlyphFont("DejaVu Sans", 12);
    ASSERT_TRUE(sans);
    ASSERT_TRUE(canvas_.Init(Window(120, 40), 120, 40));
    // A null font makes the canvas draw with its default font, so used names the font whose colour
    // is set and whose text is measured.
    for (GlyphFont* font : {static_cast<GlyphFont*>(nullptr), sans.get()}) {
        GlyphFont* used = font ? font : canvas_.defaultFont();
        // A cleared, presented frame first, so the next frame's bytes count only the text.
        Frame([&] { canvas_.Clear(0xFF000000u); });
        uint64_t before = canvas_.presentedBytes();
        used->SetTextColour(0xFFFFFFFFu);
        Frame([&] {
            EXPECT_TRUE(canvas_.DrawFormattedText(font, 4, 4, true, TextMode::Tint, "%d %s", 42, "Hello W"));
        });
        TextSize size = used->MeasureDrawnText("42 Hello W");
        // Exactly the drawn text box is sent, width times height times 4 bytes.
        EXPECT_EQ(canvas_.presentedBytes() - before,
                  static_cast<uint64_t>(size.width) * static_cast<uint64_t>(size.height) * 4u);
        int lit = 0;
        for (int y = 4; y < 4 + size.height; ++y)
            for (int x = 4; x < 4 + size.width; ++x)
                lit += (SurfacePixel(x, y) & 0xFFFFFFu) != 0;
        // More than 10 lit pixels inside the box show the text was really drawn.
        EXPECT_GT(lit, 10);
    }
}

TEST_F(CanvasTest, LayeredWindowsReceivePremultipliedPixels) {
    struct Case {
        uint32_t exStyle;
        int mode;
        uint32_t want;
    } cases[] = {
        {0, PresentAuto, 0x80FF4020u},
        {WS_EX_LAYERED, PresentAuto, 0x80802010u},
        {WS_EX_LAYERED, PresentStraight, 0x80FF4020u},
        {0, PresentPremultiplied, 0x80802010u},
    };
    for (const Case& c : cases) {
        // A canvas per case, so each case starts from a fresh Init and its own present mode.
        Canvas canvas;
        ASSERT_TRUE(canvas.Init(Window(8, 8, c.exStyle), 8, 8));
        canvas.SetPresentMode(c.mode);
        ASSERT_TRUE(canvas.BeginFrame());
        canvas.Clear(0x80FF4020u);
        canvas.EndFrame(true);
        std::vector<uint32_t> pixels;
        int w = 0, h = 0;
        ASSERT_TRUE(ReadClientPixels(canvas.window(), pixels, &w, &h));
        // Index 9 is pixel (1, 1) of the 8-wide client.
        EXPECT_EQ(pixels[9], c.want) << "exStyle " << c.exStyle << " mode " << c.mode;
    }
}

// Screenshots go under the base directory, here a temporary one.
TEST_F(CanvasTest, ScreenshotsTakeTheFirstFreeNumberAndNeverOverwrite) {
    TempDir dir;
    ASSERT_TRUE(SetBaseDirectory(dir.Path().c_str()));
    ASSERT_TRUE(canvas_.Init(Window(6, 5), 6, 5));
    Frame([&] { canvas_.Clear(0xFF112233u); });
    // Numbers 0000 to 0002 are already taken, so the screenshot must be numbered 0003 and leave
    // those files alone.
    for (int i = 0; i < 3; ++i)
        testing_support::WriteFile(dir / ("screenshot000" + std::to_string(i) + ".png"), "taken");
    ASSERT_TRUE(canvas_.Screenshot(nullptr, ImageFilePng));
    auto shot = DecodeImage((dir / "screenshot0003.png").c_str());
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width(), 6);
    // (5, 4) is the last pixel of the 6 by 5 surface.
    EXPECT_EQ(shot->At(5, 4), 0xFF112233u);

    // A gap left by a deleted picture is filled; the one after it is kept.
    std::filesystem::remove(dir / "screenshot0001.png");
    ASSERT_TRUE(canvas_.Screenshot(nullptr, ImageFilePng));
    EXPECT_TRUE(DecodeImage((dir / "screenshot0001.png").c_str()));
    EXPECT_EQ(testing_support::ReadFile(dir / "screenshot0002.png"), "taken");

    // With format 99 the file is numbered 0000 although screenshot0000.png exists: free numbers
    // are searched per extension.
    ASSERT_TRUE(canvas_.Screenshot(nullptr, 99));
    EXPECT_TRUE(std::filesystem::exists(dir / "screenshot0000.ZQJ"));
    // Resets the base directory so later tests do not write into the removed temporary one.
    SetBaseDirectory(nullptr);
}

} // namespace
} // namespace postern
