/*
 * Checks DrawingContext by drawing into a 64×40 picture and comparing it with an expected picture
 * painted by hand or by the reference glyph renderer, where FirstDifference returns an empty
 * string when the two match. The fixture gives each test the same start: both pictures filled with
 * Paper, a context drawing into `picture`, the test font, and a ReferenceFont under code page 936.
 * A test first drives the context and then builds in `expected` what that call should have left.
 * The tests cover origin and clip, saved state, visibility, shapes, coordinates near the int
 * limits, text layout, ellipsis, tabs, blending and font-handle lifetime.
 */
#include "NativeTestSupport.h"

#include "native/DrawingContext.h"
#include "native/GdiObjects.h"

#include <climits>

using namespace postern;
using namespace postern::native;
using postern::testing::FirstDifference;
using postern::testing::Picture;

namespace {

// Pixels are 0xAARRGGBB, as the brush Rgb(0x11, 0x22, 0x33) painting 0xFF112233 below shows; Paper
// is fully opaque.
constexpr uint32_t Paper = 0xFF102030;
constexpr int W = 64;
constexpr int H = 40;

class DrawingContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::SetActiveCodePage(936));
        picture = Picture(W, H, Paper);
        expected = Picture(W, H, Paper);
        // The context draws into *picture, so the picture must outlive it; members are destroyed
        // in reverse order, so `dc` goes first.
        dc = std::make_unique<DrawingContext>(*picture);
        font = CreateFontIndirect(postern::testing::TestLogFont());
        ASSERT_NE(FontHandle::None, font);
        reference = postern::testing::ReferenceFont();
        ASSERT_TRUE(reference);
    }
    void TearDown() override { DeleteFont(font); }

    std::unique_ptr<PixelBuffer> picture, expected;
    std::unique_ptr<DrawingContext> dc;
    FontHandle font = FontHandle::None;
    std::unique_ptr<GlyphFont> reference;
};

} // namespace

TEST_F(DrawingContextTest, FillsFollowTheOriginAndTheClip) {
    // Rect holds left, top, right, bottom in logical units, while PixelRect holds x, y, width,
    // height in device pixels.
    struct Case {
        Point origin;
        Rect clip; // logical, applied after the origin; empty: none
        Rect fill;
        PixelRect painted; // device
    };
    // In the third case the fill (2,3,10,8) moves by the origin (5,4) to (7,7,15,12), and the clip
    // (0,0,6,6) moves to (5,4,11,10); their overlap (7,7,11,10) is the 4×3 block at (7,7). The
    // last two cases are cut by the picture's edges.
    const Case cases[] = {
        {{0, 0}, {}, {2, 3, 10, 8}, {2, 3, 8, 5}},
        {{5, 4}, {}, {2, 3, 10, 8}, {7, 7, 8, 5}},
        {{5, 4}, {0, 0, 6, 6}, {2, 3, 10, 8}, {7, 7, 4, 3}},
        {{-3, 0}, {}, {0, 0, 5, 2}, {0, 0, 2, 2}},
        {{0, 0}, {}, {W - 2, H - 2, W + 40, H + 40}, {W - 2, H - 2, 2, 2}},
    };
    BrushHandle brush = CreateSolidBrush(Rgb(0x11, 0x22, 0x33));
    for (const Case& c : cases) {
        picture->Fill(Paper);
        expected->Fill(Paper);
        // Each case saves and restores, so the origin and clip of one case never carry over to the
        // next.
        int level = dc->SaveDC();
        dc->SetViewportOrg(c.origin.x, c.origin.y);
        if (!c.clip.IsEmpty())
            dc->IntersectClipRect(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
        EXPECT_TRUE(dc->FillRect(c.fill, brush));
        ASSERT_TRUE(dc->RestoreDC(level));
        expected->FillRect(c.painted, 0xFF112233);
        EXPECT_EQ("", FirstDifference(*expected, *picture)) << c.fill.left << "," << c.origin.x;
    }
    // The hollow brush paints nothing; a font handle is no brush.
    EXPECT_TRUE(dc->FillRect(Rect{0, 0, W, H}, GetStockBrush(NULL_BRUSH)));
    // Neither call changes a pixel, so the picture still matches the last case's expected picture.
    EXPECT_FALSE(dc->FillRect(Rect{0, 0, W, H}, static_cast<BrushHandle>(font)));
    EXPECT_EQ("", FirstDifference(*expected, *picture));
    EXPECT_TRUE(DeleteBrush(brush));
    // Once a brush is deleted, the second delete and any fill that still uses the handle fail.
    EXPECT_FALSE(DeleteBrush(brush));
    EXPECT_FALSE(dc->FillRect(Rect{0, 0, W, H}, brush));
}

TEST_F(DrawingContextTest, SaveAndRestoreBringBackTheWholeState) {
    dc->SetTextColor(Rgb(1, 2, 3));
    dc->SetBkMode(TRANSPARENT);
    // `first` is the level that returns the context to its state before any save, with no origin,
    // no clip, text colour (1,2,3) and transparent mode.
    int first = dc->SaveDC();
    dc->SetViewportOrg(7, 9);
    dc->IntersectClipRect(0, 0, 4, 4);
    dc->SetTextColor(Rgb(9, 9, 9));
    dc->SetBkMode(OPAQUE);
    dc->SaveDC();
    dc->SetViewportOrg(1, 1);
    // -1 pops only the latest save, which was taken with origin (7,9), the 4×4 clip, colour
    // (9,9,9) and opaque mode.
    EXPECT_TRUE(dc->RestoreDC(-1));
    EXPECT_EQ((Point{7, 9}), dc->GetViewportOrg());
    EXPECT_EQ((Rect{0, 0, 4, 4}), dc->GetClipBox());
    EXPECT_TRUE(dc->RestoreDC(first));
    EXPECT_EQ((Point{0, 0}), dc->GetViewportOrg());
    // With no clip, the clip box is the whole 64×40 picture.
    EXPECT_EQ((Rect{0, 0, W, H}), dc->GetClipBox());
    EXPECT_EQ(Rgb(1, 2, 3), dc->GetTextColor());
    EXPECT_EQ(TRANSPARENT, dc->GetBkMode());
    // Levels that were never saved, or are gone, fail.
    EXPECT_FALSE(dc->RestoreDC(first));
    EXPECT_FALSE(dc->RestoreDC(-1));
    EXPECT_FALSE(dc->RestoreDC(0));
    // An unknown background mode is rejected with 0.
    EXPECT_EQ(0, dc->SetBkMode(7));
}

TEST_F(DrawingContextTest, RectVisibleAnswersAgainstTheClip) {
    // The clip is given in logical units, so it covers device pixels (10,10) to (30,20);
    // RectVisible also takes logical rectangles.
    dc->SetViewportOrg(10, 10);
    dc->IntersectClipRect(0, 0, 20, 10);
    struct Case {
        Rect rect;
        bool visible;
    };
    // Right and bottom edges are exclusive: (20,0,30,10) only touches the clip, and the zero-width
    // (5,5,5,9) is empty. The rectangles at INT_MAX must not wrap when the origin of 10 is added:
    // the full range stays visible, and the far-right one stays invisible.
    const Case cases[] = {{{0, 0, 1, 1}, true},
                          {{19, 9, 30, 30}, true},
                          {{20, 0, 30, 10}, false},
                          {{-5, -5, 0, 0}, false},
                          {{5, 5, 5, 9}, false},
                          {{-INT_MAX, -INT_MAX, INT_MAX, INT_MAX}, true},
                          {{INT_MAX - 5, 0, INT_MAX, 5}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.visible, dc->RectVisible(c.rect)) << c.rect.left << "," << c.rect.top;
}

TEST_F(DrawingContextTest, ShapesMatchPicturesDrawnPixelByPixel) {
    dc->SetPenColor(Rgb(255, 0, 0));
    BrushHandle brush = CreateSolidBrush(Rgb(0, 0, 255));
    dc->SelectBrush(brush);
    // A one-pixel red outline covers columns 2–7 and rows 2–5, leaving the blue interior
    // PixelRect{3,3,4,2}.
    dc->Rectangle(2, 2, 8, 6);
    dc->MoveTo(10, 1);
    dc->LineTo(20, 1); // horizontal: the end point is left out
    dc->MoveTo(10, 3);
    // The diagonal steps one pixel in x and one in y, giving (10,3) through (13,6); the end point
    // (14,7) is left out.
    dc->LineTo(14, 7); // diagonal
    dc->RoundRect(30, 5, 50, 25, 8, 8);
    const uint32_t red = 0xFFFF0000, blue = 0xFF0000FF;
    for (int x = 2; x < 8; ++x)
        expected->At(x, 2) = expected->At(x, 5) = red;
    for (int y = 2; y < 6; ++y)
        expected->At(2, y) = expected->At(7, y) = red;
    expected->FillRect(PixelRect{3, 3, 4, 2}, blue);
    for (int x = 10; x < 20; ++x)
        expected->At(x, 1) = red;
    for (int i = 0; i < 4; ++i)
        expected->At(10 + i, 3 + i) = red;
    // The expected round rectangle comes from the region itself: any pixel inside with a
    // 4-neighbour outside is outline, and the rest is fill.
    platform::Region shape = platform::CreateRoundRectRgn(30, 5, 50, 25, 8, 8);
    for (int y = 5; y < 25; ++y)
        for (int x = 30; x < 50; ++x) {
            if (!shape.Contains({x, y}))
                continue;
            bool edge = !shape.Contains({x - 1, y}) || !shape.Contains({x + 1, y}) ||
                        !shape.Contains({x, y - 1}) || !shape.Contains({x, y + 1});
            expected->At(x, y) = edge ? red : blue;
        }
    EXPECT_EQ("", FirstDifference(*expected, *picture));
    // Corners are cut: the round rectangle leaves its corner pixel alone.
    EXPECT_EQ(Paper, picture->At(30, 5));
    DeleteBrush(brush);
}

TEST_F(DrawingContextTest, DrawingFarOutsideClipsAndReturns) {
    dc->SetPenColor(Rgb(255, 255, 255));
    // This origin moves every coordinate out of int range. Each call below must neither overflow
    // nor draw: it returns true and leaves the picture equal to the untouched expected one.
    dc->SetViewportOrg(INT_MAX, INT_MIN);
    EXPECT_TRUE(dc->FillSolidRect(Rect{0, 0, 10, 10}, 0));
    EXPECT_TRUE(dc->FillSolidRect(Rect{INT_MIN, 0, INT_MIN + 100, INT_MAX}, 0));
    dc->SetViewportOrg(0, 0);
    // The clip lies far past the picture, so its overlap with the picture is empty.
    dc->IntersectClipRect(INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX);
    EXPECT_TRUE(dc->FillSolidRect(Rect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 0));
    dc->SelectClipRect(nullptr);
    dc->MoveTo(INT_MIN, INT_MIN);
    EXPECT_TRUE(dc->LineTo(INT_MAX, INT_MIN)); // a line entirely above the picture
    EXPECT_TRUE(dc->RoundRect(INT_MAX - 50, INT_MAX - 50, INT_MAX, INT_MAX, 10, 10));
    EXPECT_TRUE(dc->TextOut(INT_MAX - 3, 5, "far away"));
    Rect far{INT_MIN, INT_MIN, INT_MIN + 20, INT_MIN + 20};
    dc->SelectFont(font);
    EXPECT_GE(dc->DrawText("far", &far, DT_SINGLELINE | DT_VCENTER | DT_CENTER), 0);
    auto source = DrawingContext::CreateOffscreen(4, 4);
    EXPECT_TRUE(dc->AlphaBlend(INT_MAX - 2, 0, 4, 4, *source, 0, 0, 4, 4, 255));
    EXPECT_TRUE(dc->BitBlt(0, 0, 4, 4, *source, INT_MIN, INT_MIN)); // nothing to read: nothing drawn
    // A negative destination width is an error, not an empty blend.
    EXPECT_FALSE(dc->AlphaBlend(0, 0, -4, 4, *source, 0, 0, 4, 4, 255));
    EXPECT_EQ("", FirstDifference(*expected, *picture));
    // A long diagonal through the picture still lands on the same pixels as a short one.
    dc->MoveTo(-1000000, -1000000);
    dc->LineTo(1000000, 1000000);
    // Slope 1 from (-10^6,-10^6) crosses the picture only at (i,i) for i from 0 to 39; at x of 40
    // or more, y would fall below row 39.
    for (int i = 0; i < std::min(W, H); ++i)
        expected->At(i, i) = 0xFFFFFFFF;
    EXPECT_EQ("", FirstDifference(*expected, *picture));
}

TEST_F(DrawingContextTest, TextMatchesTheGlyphRendererAtTheFormattedPlace) {
    dc->SelectFont(font);
    dc->SetTextColor(Rgb(255, 255, 255));
    reference->SetTextColour(0xFFFFFFFF);
    const PixelRect all{0, 0, W, H};
    const int lineHeight = reference->metrics().height;
    struct Case {
        const char* text;
        unsigned format;
        Rect rect;
        const char* drawn; // what ends up on screen
        int x, y;          // where its line starts
    };
    // With DT_CENTER the line starts at left + (width − wAb) / 2 in integer division. If wAb were
    // 15, that is 4 + 41/2 = 24.
    const int wAb = reference->MeasureText("Ab").width;
    const Case cases[] = {
        {"Ab", DT_LEFT | DT_SINGLELINE, {4, 2, 60, 30}, "Ab", 4, 2},
        {"Ab",
         DT_CENTER | DT_VCENTER | DT_SINGLELINE,
         {4, 2, 60, 30},
         "Ab",
         4 + (56 - wAb) / 2,
         2 + (28 - lineHeight) / 2},
        {"Ab", DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, {4, 2, 60, 30}, "Ab", 60 - wAb, 30 - lineHeight},
        {"A\r\nb", DT_SINGLELINE, {0, 0, 60, 30}, "Ab", 0, 0},
    };
    for (const Case& c : cases) {
        picture->Fill(Paper);
        expected->Fill(Paper);
        dc->SetBkMode(TRANSPARENT);
        Rect rect = c.rect;
        int height = dc->DrawText(c.text, &rect, c.format);
        // The reference drawing is clipped to the case's rectangle, turned into x, y, width,
        // height.
        reference->DrawText(*expected, c.x, c.y, c.drawn,
                            PixelRect{c.rect.left, c.rect.top, c.rect.Width(), c.rect.Height()},
                            TextMode::Tint);
        EXPECT_EQ("", FirstDifference(*expected, *picture)) << c.text << " " << c.format;
        // With vertical alignment, DrawText returns the distance from the rectangle's top to the
        // line's bottom; with DT_BOTTOM that is (30 − lineHeight) + lineHeight − 2 = 28. Otherwise
        // it returns one line height.
        EXPECT_EQ((c.format & (DT_VCENTER | DT_BOTTOM)) ? c.y + lineHeight - c.rect.top : lineHeight, height);
    }
    // An opaque background fills the text's extent first; TextOut puts the line's top-left at the point.
    picture->Fill(Paper);
    expected->Fill(Paper);
    dc->SetBkMode(OPAQUE);
    dc->SetBkColor(Rgb(0, 0x80, 0));
    dc->TextOut(3, 4, "Hi");
    TextSize size = reference->MeasureText("Hi");
    // The opaque background covers exactly the measured extent of "Hi", starting at (3,4).
    expected->FillRect(PixelRect{3, 4, size.width, size.height}, 0xFF008000);
    reference->DrawText(*expected, 3, 4, "Hi", all, TextMode::Tint);
    EXPECT_EQ("", FirstDifference(*expected, *picture));
    TextSize extent;
    ASSERT_TRUE(dc->GetTextExtent("Hi", &extent));
    EXPECT_EQ(size.width, extent.width);
    EXPECT_EQ(size.height, extent.height);
}

TEST_F(DrawingContextTest, EndEllipsisCutsWholeCharactersAndClipsToTheRectangle) {
    dc->SelectFont(font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(Rgb(255, 255, 255));
    reference->SetTextColour(0xFFFFFFFF);
    const std::string text = "abcdefghijklmnop";
    // The rectangle is one pixel wider than "abcd...", so the expected result keeps four letters
    // before the dots.
    const int width = reference->MeasureText("abcd...").width + 1;
    Rect rect{2, 2, 2 + width, 30};
    dc->DrawText(text, &rect, DT_SINGLELINE | DT_END_ELLIPSIS);
    reference->DrawText(*expected, 2, 2, "abcd...", PixelRect{0, 0, W, H}, TextMode::Tint);
    EXPECT_EQ("", FirstDifference(*expected, *picture));
    // Without the ellipsis the text is cut at the rectangle's edge.
    picture->Fill(Paper);
    expected->Fill(Paper);
    dc->DrawText(text, &rect, DT_SINGLELINE);
    // Without the ellipsis the full string is drawn and then clipped to the rectangle
    // (2,2)–(2+width,30).
    reference->DrawText(*expected, 2, 2, text, PixelRect{2, 2, width, 28}, TextMode::Tint);
    EXPECT_EQ("", FirstDifference(*expected, *picture));
    // In a single-byte code page each byte of the upper half is one character, cut as a whole.
    ASSERT_TRUE(platform::SetActiveCodePage(1252));
    auto western = postern::testing::ReferenceFont();
    FontHandle westernFont = CreateFontIndirect(postern::testing::TestLogFont());
    ASSERT_TRUE(western && westernFont != FontHandle::None);
    const std::string accents(6, '\xE9');
    // `narrow` is one pixel short of all six characters, so the ellipsis is needed.
    Rect narrow{0, 0, western->MeasureText(accents).width - 1, 30};
    std::string cut;
    // Builds the longest run of whole characters that still fits with "..." inside narrow.right,
    // which is the width because `left` is 0.
    while (western->MeasureText(cut + '\xE9' + "...").width <= narrow.right)
        cut += '\xE9';
    picture->Fill(Paper);
    expected->Fill(Paper);
    dc->SelectFont(westernFont);
    dc->DrawText(accents, &narrow, DT_SINGLELINE | DT_END_ELLIPSIS);
    western->SetTextColour(0xFFFFFFFF);
    western->DrawText(*expected, 0, 0, cut + "...", PixelRect{0, 0, narrow.right, 30}, TextMode::Tint);
    EXPECT_EQ("", FirstDifference(*expected, *picture));
    dc->SelectFont(font);
    DeleteFont(westernFont);
    // Restores the code page the fixture set, so the font deleted in TearDown and any later test
    // see the same state.
    ASSERT_TRUE(platform::SetActiveCodePage(936));

    // Measuring leaves the picture alone.
    Rect measure{0, 0, 1, 1};
    picture->Fill(Paper);
    // DT_CALCRECT only measures: `right` becomes the width of the wider line and `bottom` becomes
    // two line heights.
    dc->DrawText("ab\ncd", &measure, DT_CALCRECT);
    EXPECT_EQ(reference->MeasureText("ab").width, measure.right);
    EXPECT_EQ(2 * reference->metrics().height, measure.bottom);
    EXPECT_EQ(Paper, picture->At(1, 1));
}

TEST_F(DrawingContextTest, TabbedTextMovesToTheStops) {
    dc->SelectFont(font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(Rgb(255, 255, 255));
    reference->SetTextColour(0xFFFFFFFF);
    // Tab stops are counted from the starting x of 2, so "b" starts at 22 and "c" at 42.
    long extent = dc->TabbedTextOut(2, 3, "a\tb\tc", {20, 40}, 2);
    reference->DrawText(*expected, 2, 3, "a", PixelRect{0, 0, W, H}, TextMode::Tint);
    reference->DrawText(*expected, 22, 3, "b", PixelRect{0, 0, W, H}, TextMode::Tint);
    reference->DrawText(*expected, 42, 3, "c", PixelRect{0, 0, W, H}, TextMode::Tint);
    EXPECT_EQ("", FirstDifference(*expected, *picture));
    // The result packs the width in the low 16 bits and the height in the high 16. The width runs
    // from the start to the end of "c", which begins at stop 40.
    EXPECT_EQ(40 + reference->MeasureText("c").width, extent & 0xFFFF);
    EXPECT_EQ(reference->metrics().height, (extent >> 16) & 0xFFFF);
}

TEST_F(DrawingContextTest, AlphaBlendIsPremultipliedSourceOverWithStretching) {
    auto source = DrawingContext::CreateOffscreen(2, 2);
    PixelBuffer& s = source->target();
    s.At(0, 0) = 0xFF0000FF; // opaque blue
    s.At(1, 0) = 0x80400000; // half-covered dark red, premultiplied
    s.At(0, 1) = 0x00000000; // clear
    s.At(1, 1) = 0x40202020;
    ASSERT_TRUE(dc->AlphaBlend(4, 4, 4, 4, *source, 0, 0, 2, 2, 255));
    // Each source pixel becomes a 2 x 2 block; out = src + dst * (255 - srcA) / 255, rounded.
    auto over = [](uint32_t src, uint32_t dst) {
        uint32_t out = 0, inv = 255 - (src >> 24);
        for (int shift = 0; shift < 32; shift += 8)
            out |= std::min(255u, ((src >> shift) & 0xFF) + (((dst >> shift) & 0xFF) * inv + 127) / 255)
                   << shift;
        return out;
    };
    // The clear source pixel leaves Paper untouched, and the opaque blue one replaces it.
    const uint32_t blocks[2][2] = {{0xFF0000FF, over(0x80400000, Paper)}, {Paper, over(0x40202020, Paper)}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            expected->At(4 + x, 4 + y) = blocks[y / 2][x / 2];
    // Constant alpha scales every channel of the source first.
    ASSERT_TRUE(dc->AlphaBlend(20, 4, 1, 1, *source, 0, 0, 1, 1, 0x80));
    // Scaling 0xFF0000FF by 0x80/255 halves alpha and blue to 0x80 each, and that value is then
    // blended over Paper.
    expected->At(20, 4) = over(0x80000080, Paper);
    EXPECT_EQ("", FirstDifference(*expected, *picture));

    // Copies move pixels as they are, through both contexts' origins.
    source->SetViewportOrg(1, 0);
    dc->SetViewportOrg(30, 0);
    ASSERT_TRUE(dc->BitBlt(0, 10, 1, 2, *source, 0, 0));
    // BitBlt copies the premultiplied values unchanged and does not blend them over Paper.
    expected->At(30, 10) = 0x80400000;
    expected->At(30, 11) = 0x40202020;
    EXPECT_EQ("", FirstDifference(*expected, *picture));
}

TEST(FontHandles, CarryTheirRecordAndDieWhenDeleted) {
    ASSERT_TRUE(platform::SetActiveCodePage(936));
    platform::LogFont asked = postern::testing::TestLogFont(16, platform::FW_BOLD);
    FontHandle font = CreateFontIndirect(asked);
    ASSERT_NE(FontHandle::None, font);
    platform::LogFont back;
    // The handle keeps the LogFont it was created from, so height, weight and face come back as
    // requested.
    ASSERT_TRUE(GetFontLogFont(font, &back));
    EXPECT_EQ(16, back.height);
    EXPECT_EQ(platform::FW_BOLD, back.weight);
    EXPECT_STREQ(postern::testing::TestFace, back.faceName);
    ASSERT_TRUE(LookupFont(font));
    EXPECT_EQ(16, LookupFont(font)->metrics().height);

    // A context keeps drawing with a font deleted under it; the handle itself is dead.
    auto picture = Picture(40, 20, Paper);
    DrawingContext dc(*picture);
    // Selecting a live font succeeds and returns something other than None.
    EXPECT_NE(FontHandle::None, dc.SelectFont(font));
    EXPECT_TRUE(DeleteFont(font));
    EXPECT_FALSE(DeleteFont(font));
    EXPECT_FALSE(GetFontLogFont(font, &back));
    // A dead handle cannot be selected, yet the font selected before the delete is still measured
    // below with its height of 16.
    EXPECT_EQ(FontHandle::None, dc.SelectFont(font));
    TextSize size;
    EXPECT_TRUE(dc.GetTextExtent("x", &size));
    EXPECT_EQ(16, size.height);

    // The stock font survives deletion; a brush handle is no font.
    FontHandle stock = GetStockFont();
    ASSERT_NE(FontHandle::None, stock);
    // Deleting the stock font reports success, but its handle keeps working afterwards.
    EXPECT_TRUE(DeleteFont(stock));
    EXPECT_TRUE(GetFontLogFont(stock, &back));
    EXPECT_FALSE(GetFontLogFont(static_cast<FontHandle>(GetStockBrush(WHITE_BRUSH)), &back));
    EXPECT_EQ(Rgb(109, 109, 109), GetSysColor(COLOR_GRAYTEXT));
}
