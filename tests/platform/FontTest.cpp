/*
 * Exercises the Font text layer: building fonts from a LogFont description, reading their metrics
 * and fallback state, and rasterising glyphs through GetGlyphOutline in one-bit and 8-bit grey
 * formats. The helpers use GetGlyphOutline in two calls, first with no buffer to learn the byte
 * count, then with a buffer of exactly that size, and sum the ink of the result. One test switches
 * the active code page to 936 so that a double-byte code can be drawn through a Latin face.
 */
#include "platform/text/Font.h"
#include "platform/text/CodePage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace postern::platform;

namespace {

// The copy stops at FaceNameSize - 1 bytes, so the final byte of faceName is never written by it;
// the other LogFont fields keep their defaults.
LogFont Describe(const char* face, int32_t height, int32_t weight = FW_NORMAL) {
    LogFont font;
    font.height = height;
    font.weight = weight;
    font.charSet = DEFAULT_CHARSET;
    std::strncpy(font.faceName, face, FaceNameSize - 1);
    return font;
}

struct Bitmap {
    // Starting at GDI_ERROR means a glyph whose size query fails is reported as failed, with bits
    // left empty.
    uint32_t size = GDI_ERROR;
    GlyphMetrics metrics;
    std::vector<uint8_t> bits;
};

Bitmap Rasterise(Font& font, unsigned code, uint32_t format) {
    Bitmap result;
    // A zero size and a null buffer only ask for the number of bytes needed.
    result.size = font.GetGlyphOutline(code, format, &result.metrics, 0, nullptr);
    if (result.size == GDI_ERROR || result.size == 0)
        return result;
    // Filling with 0xCD rather than zero lets the padding checks catch any byte the font leaves
    // unwritten.
    result.bits.assign(result.size, 0xCD);
    uint32_t again = font.GetGlyphOutline(code, format, &result.metrics, result.size, result.bits.data());
    EXPECT_EQ(result.size, again);
    return result;
}

// Sum of coverage in a grey bitmap, or of set bits in a one-bit one.
unsigned Ink(const Bitmap& b, uint32_t format) {
    unsigned sum = 0;
    for (uint8_t byte : b.bits)
        sum += format == GGO_BITMAP ? __builtin_popcount(byte) : byte;
    return sum;
}

} // namespace

TEST(Font, NamedFaceHasTheRequestedCellHeight) {
    // A positive height asks for the cell height, so ascent plus descent must come to exactly 12.
    auto font = Font::Create(Describe("DejaVu Sans", 12));
    ASSERT_TRUE(font);
    EXPECT_FALSE(font->FellBack());
    EXPECT_EQ("DejaVu Sans", font->FamilyName());
    const TextMetrics& m = font->Metrics();
    EXPECT_EQ(12, m.height);
    EXPECT_EQ(12, m.ascent + m.descent);
    EXPECT_GT(m.ascent, m.descent);
    EXPECT_GT(m.aveCharWidth, 2);
    EXPECT_GE(m.maxCharWidth, m.aveCharWidth);

    auto em = Font::Create(Describe("DejaVu Sans", -12));
    ASSERT_TRUE(em);
    EXPECT_GT(em->Metrics().height, 12) << "a negative height is the em, smaller than the cell";
}

TEST(Font, MissingFaceFallsBackToTheDefault) {
    // An unknown face falls back and reports it; an empty name is itself a request for the default
    // face.
    auto font = Font::Create(Describe("No Such Face Anywhere", 12));
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->FellBack());
    EXPECT_EQ(DefaultFaceName, font->FamilyName());
    auto unnamed = Font::Create(Describe("", 12));
    ASSERT_TRUE(unnamed);
    EXPECT_FALSE(unnamed->FellBack()) << "no name asks for the default face";
    EXPECT_EQ(DefaultFaceName, unnamed->FamilyName());
}

TEST(Font, BitmapsHaveTheDocumentedLayout) {
    auto font = Font::Create(Describe("DejaVu Sans", 16));
    ASSERT_TRUE(font);
    for (uint32_t format : {GGO_BITMAP, GGO_GRAY8_BITMAP}) {
        Bitmap b = Rasterise(*font, 'M', format);
        ASSERT_NE(GDI_ERROR, b.size);
        uint32_t w = b.metrics.blackBoxX, h = b.metrics.blackBoxY;
        // Rows are padded to four bytes. One-bit rows round the width up to 32 bits, so w = 10
        // gives 4 bytes; grey rows round the byte count up to a multiple of 4, so w = 10 gives 12.
        uint32_t pitch = format == GGO_BITMAP ? (w + 31) / 32 * 4 : (w + 3) / 4 * 4;
        EXPECT_EQ(pitch * h, b.size);
        EXPECT_GT(b.metrics.originY, 0);
        EXPECT_GT(b.metrics.cellIncX, 0);
        EXPECT_GT(Ink(b, format), 0u);
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* row = b.bits.data() + y * pitch;
            // Every column from w to the end of the padded row must be clear; one-bit rows hold
            // pitch * 8 columns, read most significant bit first.
            for (uint32_t x = w; x < pitch * (format == GGO_BITMAP ? 8 : 1); ++x) {
                bool set = format == GGO_BITMAP ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x] != 0;
                EXPECT_FALSE(set) << "padding at row " << y << " column " << x;
            }
            if (format == GGO_GRAY8_BITMAP) {
                // Grey coverage runs from 0 to 64, not 0 to 255.
                for (uint32_t x = 0; x < w; ++x)
                    EXPECT_LE(row[x], 64);
            }
        }
    }
}

TEST(Font, SpacesAndBadRequestsDrawNothing) {
    auto font = Font::Create(Describe("DejaVu Sans", 12));
    ASSERT_TRUE(font);
    GlyphMetrics gm;
    // A space has no black box, so its size is 0, yet its advance is still filled in.
    EXPECT_EQ(0u, font->GetGlyphOutline(' ', GGO_BITMAP, &gm, 0, nullptr));
    EXPECT_GT(gm.cellIncX, 0);
    EXPECT_EQ(GDI_ERROR, font->GetGlyphOutline('A', 2, &gm, 0, nullptr)) << "unknown format";
    uint32_t size = font->GetGlyphOutline('A', GGO_GRAY8_BITMAP, &gm, 0, nullptr);
    ASSERT_GT(size, 1u);
    std::vector<uint8_t> small(size - 1);
    // A buffer one byte short is refused with GDI_ERROR rather than partly filled.
    EXPECT_EQ(GDI_ERROR, font->GetGlyphOutline('A', GGO_GRAY8_BITMAP, &gm, size - 1, small.data()));
}

TEST(Font, DoubleByteCharactersComeFromTheDefaultFaceWhenMissing) {
    // Under code page 936, 0xD6D0 is one double-byte character rather than two single bytes.
    ASSERT_TRUE(SetActiveCodePage(936));
    auto latin = Font::Create(Describe("DejaVu Sans", 12));
    ASSERT_TRUE(latin);
    Bitmap zhong = Rasterise(*latin, 0xD6D0, GGO_GRAY8_BITMAP); // 中
    ASSERT_NE(GDI_ERROR, zhong.size);
    EXPECT_GT(Ink(zhong, GGO_GRAY8_BITMAP), 0u);
    EXPECT_GE(zhong.metrics.cellIncX, 10) << "a full-width ideograph";
    // The vertical bar of 中 runs through the middle column from near the top to near the bottom.
    uint32_t pitch = (zhong.metrics.blackBoxX + 3) / 4 * 4;
    // Ends as the largest count of inked pixels in any single column.
    unsigned tall = 0;
    for (uint32_t x = 0; x < zhong.metrics.blackBoxX; ++x) {
        unsigned column = 0;
        for (uint32_t y = 0; y < zhong.metrics.blackBoxY; ++y)
            column += zhong.bits[y * pitch + x] != 0;
        tall = std::max(tall, column);
    }
    // That column must cover at least three quarters of the box height: for blackBoxY = 12 it
    // needs tall >= 9.
    EXPECT_GE(tall * 4, zhong.metrics.blackBoxY * 3);
}

TEST(Font, BoldWithoutABoldFileIsEmboldened) {
    auto regular = Font::Create(Describe(DefaultFaceName, 16));
    auto bold = Font::Create(Describe(DefaultFaceName, 16, FW_BOLD));
    ASSERT_TRUE(regular && bold);
    EXPECT_EQ(FW_BOLD, bold->Metrics().weight);
    unsigned thin = Ink(Rasterise(*regular, 'H', GGO_GRAY8_BITMAP), GGO_GRAY8_BITMAP);
    unsigned thick = Ink(Rasterise(*bold, 'H', GGO_GRAY8_BITMAP), GGO_GRAY8_BITMAP);
    // The emboldened glyph must carry more than a fifth more ink: with thin = 1000, thick must
    // exceed 1200.
    EXPECT_GT(thick, thin + thin / 5);
}
