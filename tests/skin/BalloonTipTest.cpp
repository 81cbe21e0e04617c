// The balloon: placement by direction, the delayed show, mirroring at the work-area edges, following a
// new anchor, and the layered picture.
#include "skin/BalloonTip.h"
#include "common/TempDir.h"
#include "res/ImageFile.h"
#include "skin/SkinLibrary.h"

#include "platform/headless/HeadlessScreen.h"

#include <gtest/gtest.h>

namespace postern::skin {
namespace {

using platform::Point;
using platform::Rect;
using platform::WindowHandle;

class BalloonTipTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from a 1024x768 screen whose work area is the whole screen, and from a
        // balloon created 200x60 whose clock reads the fixture's now.
        platform::headless::SetScreenSize(1024, 768);
        platform::headless::SetWorkArea({0, 0, 1024, 768});
        balloon.SetClock([this] { return now; });
        ASSERT_TRUE(balloon.Create(WindowHandle::None, 200, 60));
    }
    void TearDown() override {
        // The work area and the skin library are reset so that a test which changed them does not
        // affect the next one.
        balloon.DestroyHost();
        platform::headless::SetWorkArea({0, 0, 1024, 768});
        SkinLibrary::Instance().Clear();
    }
    Rect WindowRect(WindowHandle window) {
        Rect r;
        EXPECT_TRUE(platform::GetWindowRect(window, &r));
        return r;
    }
    // Advances the injected clock and delivers the show timer's tick by hand, so delays are
    // checked without real waiting.
    void Tick(uint32_t ms) {
        now += ms;
        platform::SendMessage(balloon.window(), platform::WM_TIMER, LayeredPopup::ShowTimerId, 0);
    }

    uint32_t now = 100000;
    BalloonTip balloon;
};

TEST_F(BalloonTipTest, DirectionOnePlacesBalloonAndTextWindow) {
    balloon.SetDelay(0);
    balloon.SetDirection(BalloonTip::UpRight);
    balloon.PlaceAt({500, 300}, 4, 0);
    ASSERT_TRUE(balloon.shown());
    // For UpRight the window's left edge sits 185 pixels left of the point (500 - 185 = 315), and
    // the text window takes the content rect (7, 13, 193, 53) offset by the window's corner.
    EXPECT_EQ((Rect{315, 300, 515, 360}), WindowRect(balloon.window()));
    EXPECT_EQ((Rect{322, 313, 508, 353}), WindowRect(balloon.textWindow().window()));
    EXPECT_TRUE(platform::IsWindowVisible(balloon.textWindow().window()));
    balloon.Hide();
    EXPECT_FALSE(platform::IsWindowVisible(balloon.textWindow().window()));
}

TEST_F(BalloonTipTest, AnchorsOfTheFourDirections) {
    struct Case {
        int direction;
        Point anchor;
        Rect content;
    } cases[] = {
        {0, {485, 300}, {7, 13, 193, 53}},
        {1, {315, 300}, {7, 13, 193, 53}},
        {2, {485, 240}, {7, 7, 193, 47}},
        {3, {315, 240}, {7, 7, 193, 47}},
    };
    for (const Case& c : cases) {
        balloon.SetDirection(c.direction);
        balloon.PlaceAt({500, 300}, 1, 0);
        EXPECT_EQ(c.anchor, balloon.anchor()) << c.direction;
        EXPECT_EQ(c.content, balloon.contentRect()) << c.direction;
        balloon.Hide();
    }
}

TEST_F(BalloonTipTest, SameItemTwiceWithinTheDelayShowsOnceAfterTheFirstCall) {
    ASSERT_EQ(DefaultPopupDelayMs, balloon.delay());
    // The delay runs from the first call for item 7: the second call with the same item does not
    // restart it, yet its value 2 is the one shown.
    balloon.PlaceAt({500, 300}, 7, 1);
    Tick(50);
    balloon.PlaceAt({500, 300}, 7, 2);
    EXPECT_FALSE(balloon.shown());
    Tick(50);
    Tick(100);
    EXPECT_FALSE(balloon.shown());
    Tick(100); // 300 ms after the first call
    EXPECT_TRUE(balloon.shown());
    EXPECT_EQ(2, balloon.itemValue());
    EXPECT_TRUE(platform::IsWindowVisible(balloon.window()));
}

TEST_F(BalloonTipTest, HideWhileWaitingCancelsTheShow) {
    balloon.PlaceAt({500, 300}, 7, 0);
    balloon.Hide();
    Tick(1000);
    EXPECT_FALSE(balloon.shown());
}

// With the login delay the balloon is not shown after 49 ms but is shown after 100 ms.
TEST_F(BalloonTipTest, LoginDelayShowsAtTheFirstTimerTick) {
    balloon.SetDelay(LoginBalloonDelayMs);
    balloon.PlaceAt({500, 300}, 0, 0);
    Tick(49);
    EXPECT_FALSE(balloon.shown());
    Tick(51);
    EXPECT_TRUE(balloon.shown());
}

TEST_F(BalloonTipTest, NewAnchorForTheShownItemMovesTheBalloon) {
    balloon.SetDelay(0);
    balloon.PlaceAt({500, 300}, 0, 0);
    // With the same item already shown, a new point moves the window at once to 200 - 15 = 185,
    // and the text window follows 7 and 13 pixels in.
    balloon.PlaceAt({200, 100}, 0, 0);
    const Rect moved = WindowRect(balloon.window());
    const Rect text = WindowRect(balloon.textWindow().window());
    EXPECT_EQ((Point{185, 100}), (Point{moved.left, moved.top}));
    EXPECT_EQ((Point{192, 113}), (Point{text.left, text.top}));
    // Another item re-shows at once at its own anchor.
    balloon.PlaceAt({600, 400}, 3, 0);
    EXPECT_EQ(3, balloon.currentItem());
    EXPECT_EQ(585, WindowRect(balloon.window()).left);
}

TEST_F(BalloonTipTest, OffsetIsMirroredAtTheWorkAreaEdges) {
    // The offset is added to the anchor, and on each axis where the result would leave the 800x600
    // work area it is subtracted instead: 790 + 20 passes 800, so x becomes 770; a zero offset
    // leaves even an outside anchor unchanged.
    platform::headless::SetWorkArea({0, 0, 800, 600});
    struct Case {
        Point offset;
        Point anchor;
        Point placed;
    } cases[] = {
        {{20, 10}, {100, 100}, {120, 110}}, {{20, 10}, {790, 100}, {770, 110}},
        {{20, 10}, {100, 595}, {120, 585}}, {{20, 10}, {850, 650}, {830, 640}},
        {{0, 0}, {850, 650}, {850, 650}},
    };
    for (const Case& c : cases) {
        balloon.SetOffset(c.offset);
        balloon.SetAnchor(c.anchor);
        balloon.ShowNow();
        Rect r = WindowRect(balloon.window());
        EXPECT_EQ(c.placed, (Point{r.left, r.top})) << c.anchor.x << "," << c.anchor.y;
        balloon.Hide();
    }
}

TEST_F(BalloonTipTest, PaintsTheDirectionSliceAsANineGridWithPerPixelAlpha) {
    testing_support::TempDir dir;
    auto picture = PixelBuffer::Create(80, 40, 0x80FFFFFF);
    // The picture is half-transparent white with an opaque 37x17 block at the top left, matching
    // the nine-grid margins, so that block is the corner drawn at its own size.
    picture->FillRect({0, 0, 37, 17}, 0xFF0000FF);
    ASSERT_TRUE(SaveImage(*picture, (dir / "balloon.png").c_str(), ImageFilePng));
    testing_support::WriteFile(dir / "balloon.xml",
                               "<image name=\"balloon\" file=\"balloon.png\" samefolder=\"1\">"
                               "<slice name=\"up_left\" width=\"80\" height=\"40\"/></image>");
    ASSERT_TRUE(SkinLibrary::Instance().LoadSkin((dir / "balloon.xml").c_str()));
    balloon.SetDirection(BalloonTip::UpLeft);
    ASSERT_NE(nullptr, balloon.background());
    balloon.SetDelay(0);
    balloon.PlaceAt({500, 300}, 1, 0);
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(platform::ReadClientPixels(balloon.window(), pixels, &width, &height));
    ASSERT_EQ(200, width);
    ASSERT_EQ(60, height);
    // Opaque 255 is stored as 254 (the shift by 8 of the premultiply rule).
    EXPECT_EQ(0xFF0000FEu, pixels[0]);              // the top-left corner at its own size
    EXPECT_EQ(0xFF0000FEu, pixels[16 * 200 + 36]);  // its last pixel
    // The centre is white at alpha 0x80, premultiplied as 255 * 128 >> 8 = 127 per channel; opaque
    // 255 likewise becomes 255 * 255 >> 8 = 254.
    EXPECT_EQ(0x807F7F7Fu, pixels[30 * 200 + 100]); // the stretched centre, premultiplied
    EXPECT_EQ(0x807F7F7Fu, pixels[59 * 200 + 199]);
}

// The login window turns the tail of a balloon on show (a hint below a field, then one above the
// agreement box): the bubble is drawn again for the new tail at once.
TEST_F(BalloonTipTest, TurningTheTailOfAShownBalloonRepaintsIt) {
    testing_support::TempDir dir;
    // The top half is green for the up_left slice and the bottom half red for down_left, so the
    // corner pixel tells which slice was drawn.
    auto picture = PixelBuffer::Create(80, 80, 0xFF00FF00);
    picture->FillRect({0, 40, 80, 80}, 0xFFFF0000);
    ASSERT_TRUE(SaveImage(*picture, (dir / "balloon.png").c_str(), ImageFilePng));
    testing_support::WriteFile(dir / "balloon.xml",
                               "<image name=\"balloon\" file=\"balloon.png\" samefolder=\"1\">"
                               "<slice name=\"up_left\" width=\"80\" height=\"40\"/>"
                               "<slice name=\"down_left\" y=\"40\" width=\"80\" height=\"40\"/></image>");
    ASSERT_TRUE(SkinLibrary::Instance().LoadSkin((dir / "balloon.xml").c_str()));
    balloon.SetDirection(BalloonTip::UpLeft);
    balloon.SetDelay(0);
    balloon.PlaceAt({500, 300}, 1, 0);
    auto corner = [&] {
        std::vector<uint32_t> pixels;
        int width = 0, height = 0;
        EXPECT_TRUE(platform::ReadClientPixels(balloon.window(), pixels, &width, &height));
        return pixels.empty() ? 0u : pixels[0];
    };
    EXPECT_EQ(0xFF00FE00u, corner());
    balloon.SetDirection(BalloonTip::DownLeft);
    EXPECT_EQ(0xFFFE0000u, corner()) << "the bubble kept its old tail";
    balloon.SetDirection(BalloonTip::UpLeft);
    EXPECT_EQ(0xFF00FE00u, corner());
}

} // namespace
} // namespace postern::skin
