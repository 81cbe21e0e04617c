/*
 * Tests for PixelBuffer's creation, clipping and drawing operations, each checked against pixel
 * values worked out by hand or against a slower construction of the same result. Buffers come from
 * Create, which fills every value including the spare stride pixels, or from Wrap, which draws
 * into memory the caller supplies. Drawing calls return false when clipping or their arguments
 * leave nothing to draw, and ClipRect decides which part of a rectangle survives. The later tests
 * compare Tile with one Blend per tile, first over areas far outside the buffer and then with
 * seeded random sizes, positions, clips and opacities.
 */
#include "res/PixelBuffer.h"

#include "common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <climits>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using postern::ClipRect;
using postern::PixelBuffer;
using postern::PixelRect;

namespace {

// The stride is the width rounded up to a multiple of four, plus four: width 5 rounds to 8 and
// gives 12, width 397 rounds to 400 and gives 404.
TEST(PixelBuffer, StrideHasFourSparePixelsAfterTheRoundedWidth) {
    struct Case {
        int width;
        int stride;
    };
    for (Case c : {Case{1, 8}, Case{4, 8}, Case{5, 12}, Case{8, 12}, Case{397, 404}}) {
        auto buffer = PixelBuffer::Create(c.width, 3, 0x11223344);
        ASSERT_TRUE(buffer) << c.width;
        EXPECT_EQ(c.stride, buffer->stride()) << c.width;
        EXPECT_EQ(c.stride * 4, buffer->strideBytes());
        // Create allocates its own pixels, unlike Wrap below.
        EXPECT_TRUE(buffer->ownsPixels());
        // Fill reaches the spare pixels as well.
        for (size_t i = 0; i < buffer->ValueCount(); ++i)
            ASSERT_EQ(0x11223344u, buffer->pixels()[i]) << i;
    }
}

TEST(PixelBuffer, RefusesEmptyNegativeAndUnaddressableSizes) {
    EXPECT_FALSE(PixelBuffer::Create(0, 5, 0));
    EXPECT_FALSE(PixelBuffer::Create(5, 0, 0));
    EXPECT_FALSE(PixelBuffer::Create(-1, 5, 0));
    // Rounding 0x7FFFFFFF up and adding four spare pixels gives a stride that no int can hold, so
    // Create refuses it.
    EXPECT_FALSE(PixelBuffer::Create(0x7FFFFFFF, 1, 0));
    uint32_t memory[16] = {};
    EXPECT_FALSE(PixelBuffer::Wrap(0, 1, memory, 8));
    EXPECT_FALSE(PixelBuffer::Wrap(9, 1, memory, 8)); // stride shorter than a row
    // A stride of 8 on a 4-wide picture leaves four unused values after each row, so pixel (3, 1)
    // lands at 1 * 8 + 3 = 11 in the caller's array.
    auto wrapped = PixelBuffer::Wrap(4, 2, memory, 8);
    ASSERT_TRUE(wrapped);
    EXPECT_FALSE(wrapped->ownsPixels());
    wrapped->At(3, 1) = 7;
    EXPECT_EQ(7u, memory[11]);
}

// Each case gives a rectangle on a 20 x 10 buffer, whether any of it survives, and the clipped
// result. The result is compared only when the case expects success and ClipRect reports it.
TEST(ClipRect, FollowsTheClippingRules) {
    struct Case {
        int x, y, w, h;
        bool ok;
        int cx, cy, cw, ch;
    };
    const int W = 20, H = 10;
    const Case cases[] = {
        {-3, 0, 10, 4, true, 0, 0, 7, 4},   // negative x eats into the width
        {2, 1, 0, 0, true, 2, 1, 18, 9},    // size 0 runs to the edges
        {15, 8, 10, 10, true, 15, 8, 5, 2}, // cut at the far edges
        {-10, 0, 10, 4, false, 0, 0, 0, 0}, // nothing left after moving in
        {-10, 0, 0, 4, false, 0, 0, 0, 0},
        {20, 0, 5, 5, false, 0, 0, 0, 0}, // starts past the right edge
        {0, 10, 5, 5, false, 0, 0, 0, 0},
        {2, 2, -4, 3, false, 0, 0, 0, 0}, // a negative size is empty, not "to the edge"
        {-2147483640, 0, 2147483647, 3, true, 0, 0, 7, 3},
    };
    // ClipRect changes x, y, w and h through references, so each case works on copies.
    for (const Case& c : cases) {
        int x = c.x, y = c.y, w = c.w, h = c.h;
        bool ok = ClipRect(W, H, x, y, w, h);
        EXPECT_EQ(c.ok, ok) << c.x << "," << c.y << "," << c.w << "," << c.h;
        if (ok && c.ok) {
            EXPECT_EQ(c.cx, x);
            EXPECT_EQ(c.cy, y);
            EXPECT_EQ(c.cw, w);
            EXPECT_EQ(c.ch, h);
        }
    }
}

// A part-transparent source mixes colour by its alpha; the destination keeps its own alpha.
TEST(PixelBuffer, BlendMixesColourAndKeepsDestinationAlpha) {
    auto dest = PixelBuffer::Create(1, 1, 0xFF0000FF); // opaque blue
    auto src = PixelBuffer::Create(1, 1, 0x80FF0000);  // red at alpha 128
    ASSERT_TRUE(dest->Blend(0, 0, *src, 0, 0, 1, 1));
    // red (255 * 128) >> 8 = 127, blue (255 * 127) >> 8 = 126, alpha stays the destination's.
    EXPECT_EQ(0xFF7F007Eu, dest->At(0, 0));

    // A destination with alpha 0x40 shows that an opaque source replaces alpha as well as colour.
    auto half = PixelBuffer::Create(1, 1, 0x40102030);
    src->Fill(0xFFABCDEF); // an opaque source is stored as it is, alpha included
    ASSERT_TRUE(half->Blend(0, 0, *src, 0, 0, 1, 1));
    EXPECT_EQ(0xFFABCDEFu, half->At(0, 0));

    // The expected value is the previous result, so a skipped pixel still returns true: the call
    // reports that the area was reached, not that a pixel changed.
    src->Fill(0x00FFFFFF); // transparent pixels are skipped
    EXPECT_TRUE(half->Blend(0, 0, *src, 0, 0, 1, 1));
    EXPECT_EQ(0xFFABCDEFu, half->At(0, 0));
}

// Zero opacity, a zero-alpha tint and a zero opacity for Tile each return false and leave the
// destination as it was filled.
TEST(PixelBuffer, ModesWithNothingToDoChangeNothing) {
    auto dest = PixelBuffer::Create(4, 4, 0x80402010);
    auto src = PixelBuffer::Create(4, 4, 0xFF808080);
    EXPECT_FALSE(dest->BlendWithOpacity(0, 0, *src, 0, 0, 4, 4, 0));
    EXPECT_FALSE(dest->Tint(0, 0, *src, 0, 0, 4, 4, 0x00FFFFFF));
    EXPECT_FALSE(dest->Add(0, 0, *src, 0, 0, 4, 4, 0));
    EXPECT_FALSE(dest->AddTinted(0, 0, *src, 0, 0, 4, 4, 0x00FFFFFF));
    EXPECT_FALSE(dest->Subtract(0, 0, *src, 0, 0, 4, 4, 0));
    EXPECT_FALSE(dest->SubtractTinted(0, 0, *src, 0, 0, 4, 4, 0x00FFFFFF));
    EXPECT_FALSE(dest->Tile({0, 0, 4, 4}, *src, 0, 0, 0, 2, 2));
    for (size_t i = 0; i < dest->ValueCount(); ++i)
        ASSERT_EQ(0x80402010u, dest->pixels()[i]);
}

// The destination alpha 0x7F stays through Add and Subtract. Red 0xF0 + 0x1F = 0x10F saturates to
// 0xFF, while green 0x10 - 0x3F and blue 0x05 - 0x0F stop at 0.
TEST(PixelBuffer, AddSaturatesAndSubtractStopsAtZero) {
    auto dest = PixelBuffer::Create(1, 1, 0x7FF01005);
    auto src = PixelBuffer::Create(1, 1, 0xFF204010);
    ASSERT_TRUE(dest->Add(0, 0, *src, 0, 0, 1, 1, 255));
    // The source channels scaled by (x * 255) >> 8: 0x1F, 0x3F, 0x0F.
    EXPECT_EQ(0x7FFF4F14u, dest->At(0, 0));
    dest->Fill(0x7FF01005);
    ASSERT_TRUE(dest->Subtract(0, 0, *src, 0, 0, 1, 1, 255));
    EXPECT_EQ(0x7FD10000u, dest->At(0, 0));
    // Tinted: the colour's channels, the source's alpha scaled by the colour's.
    dest->Fill(0x00000000);
    ASSERT_TRUE(dest->AddTinted(0, 0, *src, 0, 0, 1, 1, 0x80FF8040));
    // a' = (255 * 128 + 128) >> 8 = 128; 255*128>>8 = 127, 128*128>>8 = 64, 64*128>>8 = 32
    EXPECT_EQ(0x007F4020u, dest->At(0, 0));
}

// Each source pixel holds its own coordinates, x in the low byte and y in the next, so a
// destination value shows which source pixel it came from.
TEST(PixelBuffer, ClippedBlitShowsTheSourcePixelsItWouldShowUnclipped) {
    auto src = PixelBuffer::Create(10, 6, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            src->At(x, y) = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
    auto dest = PixelBuffer::Create(8, 8, 0x11111111);
    // Destination x = -3: destination column 0 shows source column sx + 3.
    ASSERT_TRUE(dest->Blend(-3, 2, *src, 1, 0, 6, 3));
    EXPECT_EQ(0xFF000004u, dest->At(0, 2));
    EXPECT_EQ(0xFF000006u, dest->At(2, 2));
    EXPECT_EQ(0x11111111u, dest->At(3, 2));
    EXPECT_EQ(0xFF000204u, dest->At(0, 4));
    EXPECT_EQ(0x11111111u, dest->At(0, 5));
    EXPECT_EQ(0x11111111u, dest->At(0, 1));
    // A negative source position moves the destination along.
    dest->Fill(0x11111111);
    // The source is clipped to start at (0, 0), which shifts the destination to (2, 1) and cuts
    // the size to 2 x 3, so it covers columns 2 to 3 and rows 1 to 3.
    ASSERT_TRUE(dest->Blend(0, 0, *src, -2, -1, 4, 4));
    EXPECT_EQ(0x11111111u, dest->At(1, 0));
    EXPECT_EQ(0x11111111u, dest->At(1, 1));
    EXPECT_EQ(0xFF000000u, dest->At(2, 1));
    EXPECT_EQ(0xFF000201u, dest->At(3, 3));
    EXPECT_EQ(0x11111111u, dest->At(4, 3));
    // Entirely outside either buffer: nothing.
    EXPECT_FALSE(dest->Blend(8, 0, *src, 0, 0, 2, 2));
    EXPECT_FALSE(dest->Blend(0, 0, *src, 10, 0, 2, 2));
    EXPECT_FALSE(dest->Blend(-5, 0, *src, 5, 0, 5, 2));
}

// Each case lists the points a line should light on a black 5 x 5 buffer, in drawing order.
// Reversing the endpoints of the first case gives the same set of points.
TEST(PixelBuffer, DrawLineStepsLikeTheDoubledDeltaRule) {
    struct Case {
        int x0, y0, x1, y1;
        std::vector<std::pair<int, int>> points;
    };
    const Case cases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {1, 0, 2, 3, {{1, 0}, {1, 1}, {2, 2}, {2, 3}}},
        {2, 2, 2, 2, {{2, 2}}},
        {-2, 0, 1, 0, {{0, 0}, {1, 0}}}, // points outside are skipped
    };
    // Lit pixels are gathered row by row, so the expected points are sorted the same way before
    // comparing.
    for (const Case& c : cases) {
        auto buffer = PixelBuffer::Create(5, 5, 0);
        EXPECT_TRUE(buffer->DrawLine(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF));
        std::vector<std::pair<int, int>> plotted;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                if (buffer->At(x, y) != 0)
                    plotted.push_back({x, y});
        auto expected = c.points;
        std::sort(expected.begin(), expected.end(), [](auto a, auto b) {
            return a.second != b.second ? a.second < b.second : a.first < b.first;
        });
        EXPECT_EQ(expected, plotted) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

// DrawRect {1, 1, 3, 3} outlines columns and rows 1 to 3. A corner belongs to both a horizontal
// and a vertical edge and so is blended twice, an edge pixel once, and the interior at (2, 2) not
// at all.
TEST(PixelBuffer, DrawRectBlendsEachCornerTwice) {
    auto buffer = PixelBuffer::Create(6, 6, 0xFF000000);
    ASSERT_TRUE(buffer->DrawRect({1, 1, 3, 3}, 0x80FFFFFF));
    uint32_t once = 0xFF000000;
    postern::BlendPixel(once, 0x80FFFFFF);
    uint32_t twice = once;
    postern::BlendPixel(twice, 0x80FFFFFF);
    EXPECT_EQ(twice, buffer->At(1, 1));
    EXPECT_EQ(twice, buffer->At(3, 3));
    EXPECT_EQ(once, buffer->At(2, 1));
    EXPECT_EQ(0xFF000000u, buffer->At(2, 2));
    // A rectangle starting at x = 6 on a 6-wide buffer has nothing to draw.
    EXPECT_FALSE(buffer->DrawRect({6, 0, 2, 2}, 0xFFFFFFFF));
}

TEST(PixelBuffer, FillRectStoresWithoutBlending) {
    auto buffer = PixelBuffer::Create(5, 5, 0xFF0000FF);
    // Height 0 runs to the bottom edge, and x = -1 removes one column of the width. The fill
    // therefore covers columns 0 to 1 of rows 3 to 4, storing the half-transparent colour as it
    // is.
    ASSERT_TRUE(buffer->FillRect({-1, 3, 3, 0}, 0x10FF0000));
    EXPECT_EQ(0x10FF0000u, buffer->At(0, 3));
    EXPECT_EQ(0x10FF0000u, buffer->At(1, 4));
    EXPECT_EQ(0xFF0000FFu, buffer->At(2, 4));
    EXPECT_EQ(0xFF0000FFu, buffer->At(0, 2));
    // Row 4 has a stride of 12, so index 5 is a spare value past the width of 5 that still holds
    // Create's fill.
    EXPECT_EQ(0xFF0000FFu, buffer->Row(4)[5]); // spare pixels untouched
}

// The arguments are the data, 8 bytes per row, a 2 x 2 size, 24 bits per pixel and bottom-up
// order.
TEST(PixelBuffer, CopyPixelsReadsBottomUpRowsWithoutChangingTheSource) {
    // Two rows of 24-bit pixels padded to 8 bytes, bottom row first.
    std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    const std::vector<uint8_t> original = rows;
    auto buffer = PixelBuffer::Create(2, 2, 0);
    // The second pass shows that CopyPixels leaves the data it read unchanged.
    for (int pass = 0; pass < 2; ++pass) { // the same block twice gives the same picture
        ASSERT_TRUE(buffer->CopyPixels(rows.data(), 8, 2, 2, 24, true));
        // The second row in memory becomes the top row. Bytes 7, 8, 9 become blue, green and red,
        // read from the low byte up, and alpha is set to 0xFF.
        EXPECT_EQ(0xFF090807u, buffer->At(0, 0));
        EXPECT_EQ(0xFF0C0B0Au, buffer->At(1, 0));
        EXPECT_EQ(0xFF030201u, buffer->At(0, 1));
        EXPECT_EQ(0xFF060504u, buffer->At(1, 1));
    }
    EXPECT_EQ(original, rows);
    // These are refused: 16 bits per pixel, a width of 3 whose 9 bytes do not fit an 8-byte row,
    // and null data.
    EXPECT_FALSE(buffer->CopyPixels(rows.data(), 8, 2, 2, 16, false));
    EXPECT_FALSE(buffer->CopyPixels(rows.data(), 8, 3, 2, 24, false));
    EXPECT_FALSE(buffer->CopyPixels(nullptr, 8, 2, 2, 24, false));
}

// Each source pixel again holds its coordinates, so the expected formula names the source pixel
// behind each destination pixel.
TEST(PixelBuffer, TileRepeatsTheTileAndCutsTheLastOnes) {
    auto src = PixelBuffer::Create(4, 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            src->At(x, y) = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
    auto dest = PixelBuffer::Create(10, 10, 0);
    // Tile (1, 1, 2, 2) over a 5 x 3 area at (2, 3): three columns, two rows.
    ASSERT_TRUE(dest->Tile({2, 3, 5, 3}, *src, 255, 1, 1, 2, 2));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            uint32_t expected = 0;
            if (x >= 2 && x < 7 && y >= 3 && y < 6)
                expected = 0xFF000000u | uint32_t(1 + (y - 3) % 2) << 8 | uint32_t(1 + (x - 2) % 2);
            ASSERT_EQ(expected, dest->At(x, y)) << x << "," << y;
        }
    // A clip limits the area; a narrower area than the tile draws one cut tile.
    dest->Fill(0);
    PixelRect clip{3, 0, 1, 10};
    // The clip narrows the area to column 3 and row 3. A 3 x 3 tile is larger than that 1 x 1
    // area, so one tile cut to 1 x 1 draws source pixel (0, 0).
    ASSERT_TRUE(dest->Tile({2, 3, 5, 1}, *src, 255, 0, 0, 3, 3, &clip));
    EXPECT_EQ(0xFF000000u, dest->At(3, 3));
    EXPECT_EQ(0u, dest->At(2, 3));
    EXPECT_EQ(0u, dest->At(4, 3));
    // A zero tile width gives nothing to draw.
    EXPECT_FALSE(dest->Tile({2, 3, 5, 1}, *src, 255, 0, 0, 0, 3));
}

// An area far larger than the buffer draws only the tiles that meet it, in the places the area's grid
// gives them; before, every tile of the area was visited (billions for a 1 x 1 tile).
TEST(PixelBuffer, TileOverAHugeAreaVisitsOnlyTheBuffer) {
    // Each source value is its index times 0x10203 under full alpha, so every source pixel differs
    // from its neighbours.
    auto src = PixelBuffer::Create(3, 2, 0);
    for (size_t i = 0; i < src->ValueCount(); ++i)
        src->pixels()[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x10203);
    struct Case {
        PixelRect huge;
        int tw, th;
    } cases[] = {
        {{INT_MIN / 2 - 1, -(1 << 29) - 1, INT_MAX, INT_MAX}, 3, 2},
        {{-5, -7, INT_MAX, INT_MAX}, 1, 1},
        {{INT_MIN + 100, INT_MIN + 50, INT_MAX, INT_MAX}, 2, 1},
    };
    for (const Case& c : cases) {
        // The same grid, moved by whole tiles to start just before the buffer's corner.
        long long shiftX = (-static_cast<long long>(c.huge.x)) / c.tw * c.tw;
        long long shiftY = (-static_cast<long long>(c.huge.y)) / c.th * c.th;
        PixelRect near{static_cast<int>(c.huge.x + shiftX), static_cast<int>(c.huge.y + shiftY), 40, 30};
        auto expected = PixelBuffer::Create(17, 11, 0x01020304);
        auto actual = PixelBuffer::Create(17, 11, 0x01020304);
        // The near area of 40 x 30 from about (-2, -1) covers the whole 17 x 11 buffer, so both
        // areas should place identical tiles over it.
        ASSERT_TRUE(expected->Tile(near, *src, 200, 0, 0, c.tw, c.th));
        ASSERT_TRUE(actual->Tile(c.huge, *src, 200, 0, 0, c.tw, c.th));
        EXPECT_TRUE(
            std::equal(expected->pixels(), expected->pixels() + expected->ValueCount(), actual->pixels()))
            << c.huge.x << "," << c.huge.y;
    }
}

} // namespace

namespace {

// Tile as the tiles are defined: one Blend (or BlendWithOpacity) per tile, row by row, each tile's
// part inside the area drawn from the tile's source corner.
bool TileByBlends(PixelBuffer& dest, PixelRect area, const PixelBuffer& src, int opacity, int tx, int ty,
                  int tw, int th, const PixelRect* clip) {
    // The clip is intersected with the area first; an empty intersection draws nothing.
    if (clip != nullptr) {
        int left = std::max(area.x, clip->x), top = std::max(area.y, clip->y);
        int right = std::min(area.x + area.width, clip->x + clip->width);
        int bottom = std::min(area.y + area.height, clip->y + clip->height);
        if (right <= left || bottom <= top)
            return false;
        area = {left, top, right - left, bottom - top};
    }
    if (area.width <= 0 || area.height <= 0 || tw <= 0 || th <= 0 || opacity <= 0)
        return false;
    // When the area is smaller than the tile, the step is the area size, so a single cut tile is
    // drawn.
    int stepX = area.width >= tw ? tw : area.width, stepY = area.height >= th ? th : area.height;
    bool drawn = false;
    for (int top = area.y; top < area.y + area.height; top += stepY)
        for (int left = area.x; left < area.x + area.width; left += stepX) {
            // Every tile starts from the same source corner (tx, ty); only the last tile of each
            // row and column is cut to the area's edge.
            int w = std::min(stepX, area.x + area.width - left),
                h = std::min(stepY, area.y + area.height - top);
            // Full opacity goes through Blend and lower opacities through BlendWithOpacity. The
            // result is true when any one tile drew.
            drawn |= opacity >= 255 ? dest.Blend(left, top, src, tx, ty, w, h)
                                    : dest.BlendWithOpacity(left, top, src, tx, ty, w, h, opacity);
        }
    return drawn;
}

// The seed comes from TestSeed and is printed on failure so a round can be repeated.
TEST(PixelBuffer, TileDrawsWhatOneBlendPerTileDraws) {
    uint64_t seed = testing_support::TestSeed();
    std::mt19937_64 rng(seed);
    auto pick = [&](int low, int high) {
        // pick returns a value from low to high inclusive.
        return low + static_cast<int>(rng() % static_cast<uint64_t>(high - low + 1));
    };
    for (int round = 0; round < 400; ++round) {
        auto src = PixelBuffer::Create(pick(1, 20), pick(1, 20), 0);
        for (size_t i = 0; i < src->ValueCount(); ++i)
            src->pixels()[i] = static_cast<uint32_t>(rng());
        auto expected = PixelBuffer::Create(pick(1, 40), pick(1, 40), 0);
        for (size_t i = 0; i < expected->ValueCount(); ++i)
            expected->pixels()[i] = static_cast<uint32_t>(rng());
        auto actual = PixelBuffer::Create(expected->width(), expected->height(), 0);
        std::copy_n(expected->pixels(), expected->ValueCount(), actual->pixels());
        // Sizes can be zero and positions can fall outside the buffer, so empty, clipped and
        // missed areas all occur; tw and th can be zero as well.
        PixelRect area{pick(-15, 35), pick(-15, 35), pick(0, 50), pick(0, 50)};
        PixelRect clip{pick(-10, 30), pick(-10, 30), pick(0, 40), pick(0, 40)};
        const PixelRect* useClip = (rng() & 1) ? &clip : nullptr;
        int opacity = (rng() & 1) ? 255 : pick(0, 255);
        int tx = pick(-5, 20), ty = pick(-5, 20), tw = pick(0, 12), th = pick(0, 12);
        // Both buffers start from the same random pixels, and the reference and Tile must agree on
        // the return value and on every pixel, spare stride values included.
        bool expectedDrawn = TileByBlends(*expected, area, *src, opacity, tx, ty, tw, th, useClip);
        EXPECT_EQ(expectedDrawn, actual->Tile(area, *src, opacity, tx, ty, tw, th, useClip))
            << "seed=" << seed;
        ASSERT_TRUE(
            std::equal(expected->pixels(), expected->pixels() + expected->ValueCount(), actual->pixels()))
            << "round " << round << " seed=" << seed;
    }
}

} // namespace
