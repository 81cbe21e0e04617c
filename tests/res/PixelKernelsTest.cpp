// The SIMD tables against the scalar reference, on seeded random rows and buffers. The seed is
// printed; POSTERN_TEST_SEED=N repeats a run.
#include "res/PixelKernels.h"
#include "res/PixelBuffer.h"

#include "common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using postern::PixelBuffer;
using postern::PixelKernels;

namespace {

// Only the SIMD tables this machine provides are listed; the scalar reference is not among them.
std::vector<const PixelKernels*> FastTables() {
    std::vector<const PixelKernels*> tables;
    if (const PixelKernels* sse2 = postern::Sse2PixelKernels())
        tables.push_back(sse2);
    if (const PixelKernels* avx2 = postern::Avx2PixelKernels())
        tables.push_back(avx2);
    return tables;
}

// Alphas drawn to hit every branch: transparent, opaque and mixed pixels, alone and in runs.
uint32_t RandomPixel(std::mt19937_64& rng, int style) {
    // The colour is random in the low 24 bits and the style chooses only the alpha byte.
    uint32_t colour = static_cast<uint32_t>(rng()) & 0x00FFFFFF;
    uint32_t alpha;
    switch (style) {
    // Style 0 gives any alpha, 1 gives opaque or clear, 2 all clear, 3 all opaque, and 4 the
    // values next to 0, 128 and 255.
    case 0:
        alpha = rng() & 0xFF;
        break;
    case 1:
        alpha = (rng() & 1) ? 0xFF : 0;
        break;
    case 2:
        alpha = 0;
        break;
    case 3:
        alpha = 0xFF;
        break;
    default: {
        static const uint32_t edges[] = {0, 1, 2, 127, 128, 253, 254, 255};
        alpha = edges[rng() % 8];
    }
    }
    return alpha << 24 | colour;
}

void FillRandom(std::mt19937_64& rng, uint32_t* p, size_t n) {
    int style = static_cast<int>(rng() % 5);
    for (size_t i = 0; i < n; ++i) {
        // With a 1-in-16 chance of a new style at each pixel, runs of one style average about 16
        // pixels.
        if (rng() % 16 == 0) // runs: change the style now and then
            style = static_cast<int>(rng() % 5);
        p[i] = RandomPixel(rng, style);
    }
}

// The top byte serves as opacity or tint alpha; half the time it comes from the edge list.
uint32_t RandomArgument(std::mt19937_64& rng) {
    static const uint32_t edges[] = {1, 2, 127, 128, 254, 255};
    uint32_t alpha = (rng() & 1) ? edges[rng() % 6] : static_cast<uint32_t>(rng() % 256);
    return alpha << 24 | (static_cast<uint32_t>(rng()) & 0x00FFFFFF);
}

enum Mode { Blend, BlendOpacity, Tint, Add, AddTinted, Subtract, SubtractTinted, ModeCount };
// The names must stay in the same order as Mode, since a mode indexes this array.
const char* const ModeNames[] = {"Blend",     "BlendOpacity", "Tint",          "Add",
                                 "AddTinted", "Subtract",     "SubtractTinted"};

// Opacity modes take only the argument's top byte, while tint modes take the whole colour.
void RunRow(const PixelKernels& k, Mode mode, uint32_t* d, const uint32_t* s, int n, uint32_t argument) {
    uint32_t opacity = argument >> 24;
    switch (mode) {
    case Blend:
        k.blend(d, s, n);
        break;
    case BlendOpacity:
        k.blendOpacity(d, s, n, opacity);
        break;
    case Tint:
        k.tint(d, s, n, argument);
        break;
    case Add:
        k.add(d, s, n, opacity);
        break;
    case AddTinted:
        k.addTinted(d, s, n, argument);
        break;
    case Subtract:
        k.subtract(d, s, n, opacity);
        break;
    case SubtractTinted:
        k.subtractTinted(d, s, n, argument);
        break;
    default:
        break;
    }
}

TEST(PixelKernels, FastRowsMatchTheReferenceBitForBit) {
    auto tables = FastTables();
    if (tables.empty())
        GTEST_SKIP() << "no SIMD table on this machine";
    uint64_t seed = testing_support::TestSeed();
    std::mt19937_64 rng(seed);
    const PixelKernels& reference = postern::ScalarPixelKernels();
    // Guard values after each row, together with the leading offset values, are compared as well,
    // so a kernel writing outside its n pixels fails the match.
    constexpr int Guard = 12;
    for (int round = 0; round < 6000; ++round) {
        // The first 1000 rounds use lengths 1 to 9 so short rows and the tail after whole vectors
        // are covered; later lengths run from 0 to 79.
        int n = round < 1000 ? 1 + round % 9 : static_cast<int>(rng() % 80);
        // Offsets 0 to 6 start the rows at different alignments.
        int destOffset = static_cast<int>(rng() % 7), srcOffset = static_cast<int>(rng() % 7);
        std::vector<uint32_t> src(n + srcOffset + Guard), dest(n + destOffset + Guard);
        FillRandom(rng, src.data(), src.size());
        FillRandom(rng, dest.data(), dest.size());
        uint32_t argument = RandomArgument(rng);
        // The modes cycle with the round, so each is tried on every sixth or seventh round.
        Mode mode = static_cast<Mode>(round % ModeCount);
        std::vector<uint32_t> expected = dest;
        RunRow(reference, mode, expected.data() + destOffset, src.data() + srcOffset, n, argument);
        for (const PixelKernels* table : tables) {
            std::vector<uint32_t> actual = dest;
            RunRow(*table, mode, actual.data() + destOffset, src.data() + srcOffset, n, argument);
            ASSERT_EQ(expected, actual)
                << table->name << " " << ModeNames[mode] << " n=" << n << " argument=" << std::hex << argument
                << std::dec << " seed=" << seed;
        }
    }
}

// Whole blits through the public operations, with clipping, under each table in turn.
TEST(PixelKernels, FastBlitsMatchTheReferenceWithRandomClipping) {
    auto tables = FastTables();
    if (tables.empty())
        GTEST_SKIP() << "no SIMD table on this machine";
    uint64_t seed = testing_support::TestSeed();
    std::mt19937_64 rng(seed);
    // Sizes run from 1 to 9 or from 1 to 40, chosen at random.
    auto randomSize = [&]() { return 1 + static_cast<int>(rng() % ((rng() & 1) ? 9 : 40)); };
    // Positions fall from -limit - 5 to limit + 4; with limit 10 that is rng % 30 - 15, from -15
    // to 14.
    auto randomPosition = [&](int limit) { return static_cast<int>(rng() % (2 * limit + 10)) - limit - 5; };
    for (int round = 0; round < 1500; ++round) {
        auto src = PixelBuffer::Create(randomSize(), randomSize(), 0);
        auto dest = PixelBuffer::Create(randomSize(), randomSize(), 0);
        FillRandom(rng, src->pixels(), src->ValueCount());
        FillRandom(rng, dest->pixels(), dest->ValueCount());
        int dx = randomPosition(dest->width()), dy = randomPosition(dest->height());
        int sx = randomPosition(src->width()), sy = randomPosition(src->height());
        int w = static_cast<int>(rng() % 45), h = static_cast<int>(rng() % 45);
        uint32_t argument = RandomArgument(rng);
        int opacity = static_cast<int>(argument >> 24);
        // Mode 7, one past the last named mode, reaches the default case and draws with Tile.
        int mode = round % (ModeCount + 1);
        auto run = [&](PixelBuffer& target) {
            switch (mode) {
            case Blend:
                return target.Blend(dx, dy, *src, sx, sy, w, h);
            case BlendOpacity:
                return target.BlendWithOpacity(dx, dy, *src, sx, sy, w, h, opacity);
            case Tint:
                return target.Tint(dx, dy, *src, sx, sy, w, h, argument);
            case Add:
                return target.Add(dx, dy, *src, sx, sy, w, h, opacity);
            case AddTinted:
                return target.AddTinted(dx, dy, *src, sx, sy, w, h, argument);
            case Subtract:
                return target.Subtract(dx, dy, *src, sx, sy, w, h, opacity);
            case SubtractTinted:
                return target.SubtractTinted(dx, dy, *src, sx, sy, w, h, argument);
            default: {
                int tw = 1 + static_cast<int>(rng() % 12), th = 1 + static_cast<int>(rng() % 12);
                return target.Tile({dx, dy, w, h}, *src, opacity, sx, sy, tw, th);
            }
            }
        };
        // The tile size is drawn inside run: give every table the same draws.
        std::mt19937_64 saved = rng;
        // "off" selects the scalar table, as the selection test below shows, and the expected
        // picture is drawn with it.
        ASSERT_TRUE(postern::SelectPixelKernels("off"));
        auto expected = PixelBuffer::Create(dest->width(), dest->height(), 0);
        std::copy_n(dest->pixels(), dest->ValueCount(), expected->pixels());
        bool expectedResult = run(*expected);
        for (const PixelKernels* table : tables) {
            // Restoring the generator gives this table's Tile call the same tile size that the
            // reference drew.
            rng = saved;
            ASSERT_TRUE(postern::SelectPixelKernels(table->name));
            auto actual = PixelBuffer::Create(dest->width(), dest->height(), 0);
            std::copy_n(dest->pixels(), dest->ValueCount(), actual->pixels());
            EXPECT_EQ(expectedResult, run(*actual));
            ASSERT_TRUE(
                std::equal(expected->pixels(), expected->pixels() + expected->ValueCount(), actual->pixels()))
                << table->name << " mode " << mode << " dest " << dx << "," << dy << " src " << sx << ","
                << sy << " size " << w << "x" << h << " seed=" << seed;
        }
    }
}

// Tile under every table must give the blit of every tile one by one, drawn with the scalar
// reference: wide tiles with long runs of opaque and clear pixels, a clip rectangle cutting into them
// at odd columns, opacities below 255 now and then.
TEST(PixelKernels, TileMatchesTileByTileReferenceBlits) {
    uint64_t seed = testing_support::TestSeed();
    std::mt19937_64 rng(seed);
    std::vector<const PixelKernels*> tables = FastTables();
    // The scalar table is included here, since the expected picture is built from separate blits
    // and not from its Tile.
    tables.push_back(&postern::ScalarPixelKernels());
    auto fillRuns = [&](PixelBuffer& buffer) {
        uint32_t* p = buffer.pixels();
        for (size_t i = 0; i < buffer.ValueCount();) {
            int style = static_cast<int>(rng() % 5);
            // Each run of 1 to 40 pixels keeps a single style, giving long opaque and clear
            // stretches inside the tiles.
            size_t run = 1 + rng() % 40;
            for (; run > 0 && i < buffer.ValueCount(); --run, ++i)
                p[i] = RandomPixel(rng, style);
        }
    };
    for (int round = 0; round < 1500; ++round) {
        auto src = PixelBuffer::Create(1 + static_cast<int>(rng() % 50), 1 + static_cast<int>(rng() % 20), 0);
        auto dest =
            PixelBuffer::Create(1 + static_cast<int>(rng() % 90), 1 + static_cast<int>(rng() % 30), 0);
        fillRuns(*src);
        FillRandom(rng, dest->pixels(), dest->ValueCount());
        postern::PixelRect rect{static_cast<int>(rng() % 30) - 10, static_cast<int>(rng() % 20) - 8,
                                static_cast<int>(rng() % 110), static_cast<int>(rng() % 40)};
        // The tile's source corner may lie up to three columns and two rows outside the source,
        // and the tile may be wider or taller than the source.
        int tx = static_cast<int>(rng() % (src->width() + 6)) - 3;
        int ty = static_cast<int>(rng() % (src->height() + 4)) - 2;
        int tw = 1 + static_cast<int>(rng() % (src->width() + 4));
        int th = 1 + static_cast<int>(rng() % (src->height() + 2));
        int opacity = (rng() % 4 == 0) ? static_cast<int>(RandomArgument(rng) >> 24) : 255;
        bool clipped = rng() % 3 == 0;
        postern::PixelRect clip{static_cast<int>(rng() % 60) - 5, static_cast<int>(rng() % 20) - 5,
                                static_cast<int>(rng() % 70), static_cast<int>(rng() % 30)};

        // The tiles one by one, as the operation is defined.
        ASSERT_TRUE(postern::SelectPixelKernels("off"));
        auto expected = PixelBuffer::Create(dest->width(), dest->height(), 0);
        std::copy_n(dest->pixels(), dest->ValueCount(), expected->pixels());
        postern::PixelRect area = rect;
        bool empty = false;
        if (clipped) {
            int left = std::max(area.x, clip.x), top = std::max(area.y, clip.y);
            int right = std::min(area.x + area.width, clip.x + clip.width);
            int bottom = std::min(area.y + area.height, clip.y + clip.height);
            // When the clip misses the rectangle, the negative size is never used, because the
            // empty flag stops the loop.
            empty = right <= left || bottom <= top;
            area = {left, top, right - left, bottom - top};
        }
        bool expectedDrawn = false;
        if (!empty && area.width > 0 && area.height > 0 && opacity > 0) {
            int stepX = area.width >= tw ? tw : area.width, stepY = area.height >= th ? th : area.height;
            for (int y = area.y; y < area.y + area.height; y += stepY)
                for (int x = area.x; x < area.x + area.width; x += stepX) {
                    int w = std::min(stepX, area.x + area.width - x),
                        h = std::min(stepY, area.y + area.height - y);
                    // Every tile goes through BlendWithOpacity even at opacity 255, so Tile at
                    // full opacity must match that path.
                    expectedDrawn |= expected->BlendWithOpacity(x, y, *src, tx, ty, w, h, opacity);
                }
        }
        for (const PixelKernels* table : tables) {
            ASSERT_TRUE(postern::SelectPixelKernels(table->name));
            auto actual = PixelBuffer::Create(dest->width(), dest->height(), 0);
            std::copy_n(dest->pixels(), dest->ValueCount(), actual->pixels());
            EXPECT_EQ(expectedDrawn,
                      actual->Tile(rect, *src, opacity, tx, ty, tw, th, clipped ? &clip : nullptr));
            ASSERT_TRUE(
                std::equal(expected->pixels(), expected->pixels() + expected->ValueCount(), actual->pixels()))
                << table->name << " rect " << rect.x << "," << rect.y << " " << rect.width << "x"
                << rect.height << " tile " << tx << "," << ty << " " << tw << "x" << th << " opacity "
                << opacity << " seed=" << seed;
        }
    }
}

TEST(PixelKernels, SelectionNamesTheTables) {
    EXPECT_TRUE(postern::SelectPixelKernels("off"));
    EXPECT_STREQ("scalar", postern::ActivePixelKernels().name);
    // An unknown name returns false and leaves the active table as it was.
    EXPECT_FALSE(postern::SelectPixelKernels("mmx"));
    EXPECT_STREQ("scalar", postern::ActivePixelKernels().name);
    if (postern::Sse2PixelKernels()) {
        EXPECT_TRUE(postern::SelectPixelKernels("sse2"));
        EXPECT_STREQ("sse2", postern::ActivePixelKernels().name);
    }
}

} // namespace

namespace {

// Each channel becomes v * a / 255 rounded to nearest, with halves rounded up, and alpha is kept.
// For alpha 0x80, 0x40 gives (64 * 128 * 2 + 255) / 510 = 32 and 0x20 gives 16. For alpha 0x7F, 1
// rounds to 0 and 2 rounds to 1.
TEST(PixelKernels, PremultiplyRoundsLikeDivisionBy255) {
    struct Case {
        uint32_t straight, premultiplied;
    } cases[] = {
        {0xFFABCDEFu, 0xFFABCDEFu}, {0x00FFFFFFu, 0x00000000u}, {0x80FF4020u, 0x80802010u},
        {0x01FFFFFFu, 0x01010101u}, {0x7F010203u, 0x7F000101u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(postern::ReferencePremultiply(c.straight), c.premultiplied) << std::hex << c.straight;
    // Against exact rational arithmetic over every channel value and alpha.
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t v = 0; v < 256; ++v) {
            // Only the low byte, the blue channel, is checked across all alphas and values.
            uint32_t got = postern::ReferencePremultiply(a << 24 | v) & 0xFF;
            uint32_t exact = (v * a * 2 + 255) / 510;
            ASSERT_EQ(got, exact) << "a=" << a << " v=" << v;
        }
}

TEST(PixelKernels, FastPremultiplyMatchesTheReferenceBitForBit) {
    auto tables = FastTables();
    if (tables.empty())
        GTEST_SKIP() << "no SIMD table on this machine";
    uint64_t seed = testing_support::TestSeed();
    std::mt19937_64 rng(seed);
    for (int round = 0; round < 3000; ++round) {
        int n = round < 500 ? 1 + round % 17 : static_cast<int>(rng() % 90);
        int offset = static_cast<int>(rng() % 7);
        std::vector<uint32_t> src(n + offset + 8);
        FillRandom(rng, src.data(), src.size());
        // Every value outside the written range keeps the 0xDEADBEEF filler, so a write past n or
        // before the offset shows as a mismatch.
        std::vector<uint32_t> expected(src.size(), 0xDEADBEEFu);
        postern::ScalarPixelKernels().premultiply(expected.data() + offset, src.data() + offset, n);
        for (const PixelKernels* table : tables) {
            std::vector<uint32_t> actual(src.size(), 0xDEADBEEFu);
            table->premultiply(actual.data() + offset, src.data() + offset, n);
            ASSERT_EQ(expected, actual) << table->name << " n=" << n << " seed=" << seed;
            std::vector<uint32_t> inPlace = src; // the presentation step may work in place
            table->premultiply(inPlace.data() + offset, inPlace.data() + offset, n);
            // In place, only the n written values are compared, since the rest still hold the
            // source pixels.
            ASSERT_TRUE(
                std::equal(inPlace.begin() + offset, inPlace.begin() + offset + n, expected.begin() + offset))
                << table->name << " in place, n=" << n << " seed=" << seed;
        }
    }
}

} // namespace
