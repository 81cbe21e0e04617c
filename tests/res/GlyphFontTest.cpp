#include "res/GlyphFont.h"
#include "platform/text/CodePage.h"
#include "res/PixelKernels.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstring>

#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace postern;

namespace {

constexpr uint32_t Background = 0xFF204060;
constexpr int Width = 160;
constexpr int Height = 90;
const PixelRect Everything{0, 0, Width, Height};

std::unique_ptr<PixelBuffer> Canvas() {
    return PixelBuffer::Create(Width, Height, Background);
}

bool SamePixels(const PixelBuffer& a, const PixelBuffer& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.At(x, y) != b.At(x, y))
                return false;
    return true;
}

// The smallest rectangle holding every pixel that is not the background.
PixelRect Inked(const PixelBuffer& b) {
    int x0 = b.width(), y0 = b.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (b.At(x, y) != Background) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    return x1 < 0 ? PixelRect{} : PixelRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

class GlyphFontTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::SetActiveCodePage(936));
        font = CreateGlyphFont("DejaVu Sans", 12);
        ASSERT_TRUE(font);
        font->SetTextColour(0xFFFFFFFF);
    }
    std::unique_ptr<GlyphFont> font;
};

} // namespace

TEST_F(GlyphFontTest, NewFontsStartFromTheDocumentedState) {
    GlyphFont fresh;
    EXPECT_EQ(12, fresh.logicalFont().height);
    EXPECT_EQ(400, fresh.logicalFont().weight);
    EXPECT_STREQ(platform::DefaultFaceName, fresh.logicalFont().faceName);
    EXPECT_EQ(nullptr, fresh.GetGlyph('A')) << "no font selected yet";

    EXPECT_EQ(0xFF000000u, CreateGlyphFont("DejaVu Sans", 12)->textColour());
    EXPECT_EQ(12, GetGlyphFontHeight(font.get()));
    EXPECT_EQ(0, GetGlyphFontHeight(nullptr));
    EXPECT_EQ(0, MeasureGlyphFontText(nullptr, "abc").width);
    EXPECT_EQ(0, GetGlyphFontLogFont(nullptr).height);
    EXPECT_STREQ("DejaVu Sans", GetGlyphFontLogFont(font.get()).faceName);
}

TEST_F(GlyphFontTest, StyleFlagsChangeTheLogicalFont) {
    struct Case {
        uint32_t flags;
        int32_t weight;
        uint8_t italic;
        uint8_t underline;
        uint32_t format;
    } cases[] = {
        {0, 550, 1, 1, platform::GGO_BITMAP}, // no flags: the logical font as given
        {GlyphStyleLight, 300, 0, 0, platform::GGO_BITMAP},
        {GlyphStyleBold | GlyphStyleLight, 700, 0, 0, platform::GGO_BITMAP},
        {GlyphStyleHeavy | GlyphStyleBold, 900, 0, 0, platform::GGO_BITMAP},
        {GlyphStyleItalic | GlyphStyleUnderline, 550, 1, 1, platform::GGO_BITMAP},
        {GlyphStyleGrey, 550, 0, 0, platform::GGO_GRAY8_BITMAP},
    };
    for (const Case& c : cases) {
        platform::LogFont logical = font->logicalFont();
        logical.weight = 550;
        logical.italic = 1;
        logical.underline = 1;
        GlyphFont styled;
        ASSERT_TRUE(styled.InitGlyphFont(&logical, c.flags));
        EXPECT_EQ(c.weight, styled.logicalFont().weight) << std::hex << c.flags;
        EXPECT_EQ(c.italic, styled.logicalFont().italic) << std::hex << c.flags;
        EXPECT_EQ(c.underline, styled.logicalFont().underline) << std::hex << c.flags;
        EXPECT_EQ(c.format, styled.glyphFormat()) << std::hex << c.flags;
    }
}

// A font initialised again draws with its new face only: every glyph of the old one goes, wherever in
// the table it was, and the new ones come at the new size.
TEST_F(GlyphFontTest, InitialisingAgainDropsEveryGlyphOfTheFaceBefore) {
    GlyphFont f;
    platform::LogFont logical = font->logicalFont();
    ASSERT_TRUE(f.InitGlyphFont(&logical, 0));
    const unsigned codes[] = {'A', 'g', 0xB0A1}; // low, and high in the table
    int smallHeight[3];
    for (int i = 0; i < 3; ++i) {
        const Glyph* g = f.GetGlyph(codes[i]);
        ASSERT_TRUE(g);
        smallHeight[i] = g->boxHeight;
    }
    logical.height = 36;
    ASSERT_TRUE(f.InitGlyphFont(&logical, 0));
    for (int i = 0; i < 3; ++i) {
        const Glyph* g = f.GetGlyph(codes[i]);
        ASSERT_TRUE(g);
        EXPECT_GT(g->boxHeight, smallHeight[i]) << "code " << codes[i] << " kept its glyph of the old face";
    }
}

TEST_F(GlyphFontTest, GlyphsHoldCoverageOnly) {
    for (uint32_t flags : {0u, GlyphStyleGrey}) {
        GlyphFont f;
        platform::LogFont logical = font->logicalFont();
        ASSERT_TRUE(f.InitGlyphFont(&logical, flags));
        const Glyph* g = f.GetGlyph('g');
        ASSERT_TRUE(g);
        EXPECT_FALSE(g->blank);
        EXPECT_EQ(g->boxWidth, g->pixels->width());
        EXPECT_EQ(g->boxHeight, g->pixels->height());
        EXPECT_GT(g->top + g->boxHeight, f.metrics().ascent) << "a descender reaches below the baseline";
        std::set<uint32_t> alphas;
        for (int y = 0; y < g->boxHeight; ++y)
            for (int x = 0; x < g->boxWidth; ++x) {
                EXPECT_EQ(0u, g->pixels->At(x, y) & 0xFFFFFF);
                alphas.insert(g->pixels->At(x, y) >> 24);
            }
        if (flags == 0)
            EXPECT_EQ((std::set<uint32_t>{0, 255}), alphas);
        else
            EXPECT_GT(alphas.size(), 3u) << "grey glyphs have intermediate levels";
    }
    const Glyph* space = font->GetGlyph(' ');
    ASSERT_TRUE(space);
    EXPECT_TRUE(space->blank);
    EXPECT_EQ(font->metrics().aveCharWidth, space->boxWidth);
    EXPECT_EQ(font->metrics().height, space->boxHeight);
    EXPECT_EQ(nullptr, font->GetGlyph(65535));
}

TEST_F(GlyphFontTest, EachCharacterIsRasterisedOnceEvenAcrossThreads) {
    const platform::Font* raw = font->font();
    uint64_t before = raw->RasteriseCount();
    const Glyph* first = font->GetGlyph('A');
    EXPECT_EQ(first, font->GetGlyph('A'));
    EXPECT_EQ(before + 1, raw->RasteriseCount());

    std::vector<unsigned> codes;
    for (unsigned c = 0x21; c < 0x7F; ++c)
        if (c != 'A')
            codes.push_back(c);
    for (unsigned c : {0xD6D0u, 0xCEC4u, 0xB0A1u})
        codes.push_back(c);
    std::vector<std::vector<const Glyph*>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (unsigned c : codes)
                seen[t].push_back(font->GetGlyph(c));
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 1; t < 4; ++t)
        EXPECT_EQ(seen[0], seen[t]);
    EXPECT_EQ(before + 1 + codes.size(), raw->RasteriseCount());
}

TEST_F(GlyphFontTest, MeasuringAddsTheGlyphsOwnAdvancesAndTheSpacings) {
    const int h = font->metrics().height;
    font->SetCharSpacing(1);
    font->SetLineSpacing(3);
    auto width = [&](const std::string& text) { return font->MeasureText(text).width; };
    // A double-byte character advances by its own glyph (from the face that has it), plus the spacing.
    const Glyph* ideograph = font->GetGlyph(0xD6D0);
    ASSERT_TRUE(ideograph && !ideograph->blank);
    struct Case {
        std::string text;
        int width;
        int height;
    } cases[] = {
        {"", 0, h},
        {"\xD6\xD0", (ideograph->advance64 + 32) / 64 + 1, h},
        {"\xD6\xD0z\n\xD6\xD0\xD6\xD0", std::max(width("\xD6\xD0z"), width("\xD6\xD0\xD6\xD0")), h + (3 + h)},
        {"abc\r\nd", width("abc"), h + 2 * (3 + h)}, // CR and LF are two line breaks
        {"\n", 0, h + 3 + h},
        // A lead byte before a byte that cannot trail it is a character of its own.
        {"\x81 ", width("\x81") + width(" "), h},
        {"\x81", width("\x81"), h},
    };
    for (const Case& c : cases) {
        TextSize size = font->MeasureText(c.text);
        EXPECT_EQ(c.width, size.width) << c.text;
        EXPECT_EQ(c.height, size.height) << c.text;
    }
    EXPECT_EQ(2u, font->CharacterPositions("\x81 ").size());
    EXPECT_EQ(1u, font->CharacterPositions("\xD6\xD0").size());
    // Letters take their own widths: in a proportional face m is about three times as wide as i.
    for (const char* face : {"DejaVu Sans", platform::DefaultFaceName}) {
        auto proportional = CreateGlyphFont(face, 12);
        ASSERT_TRUE(proportional);
        EXPECT_GE(proportional->MeasureText("mmmm").width, 2.5 * proportional->MeasureText("iiii").width)
            << face;
    }
}

TEST_F(GlyphFontTest, GlyphsLandInTheirBoxAndTheTextComposesFromItsParts) {
    font->SetCharSpacing(2);
    font->SetLineSpacing(1);
    {
        auto one = Canvas();
        font->DrawText(*one, 10, 20, "H", Everything, TextMode::Tint);
        const Glyph* g = font->GetGlyph('H');
        PixelRect box = Inked(*one);
        EXPECT_EQ(10 + g->originX, box.x);
        EXPECT_EQ(20 + g->top, box.y);
        EXPECT_EQ(g->boxWidth, box.width);
        EXPECT_EQ(g->boxHeight, box.height);
    }
    // Each text drawn at once equals its characters drawn one by one at the positions the layout
    // reports, and the measure of a line is where a character after it would go.
    for (std::string text : {"AB",
                             "\xD6\xD0"
                             "A",
                             "AVAWaTo", "A\r\nB", "A\nB C", "x\x81 y"}) {
        auto whole = Canvas();
        auto pieces = Canvas();
        font->DrawText(*whole, 5, 3, text, Everything, TextMode::Tint);
        std::vector<int> positions = font->CharacterPositions(text);
        size_t index = 0;
        int y = 3;
        for (size_t i = 0; i < text.size();) {
            size_t length = platform::CharLength(text.data() + i, text.size() - i);
            if (text[i] == '\r' || text[i] == '\n') {
                y += font->metrics().height + 1;
            } else {
                ASSERT_LT(index, positions.size()) << text;
                font->DrawText(*pieces, 5 + positions[index++], y, text.substr(i, length), Everything,
                               TextMode::Tint);
            }
            i += length;
        }
        EXPECT_EQ(positions.size(), index) << text;
        EXPECT_TRUE(SamePixels(*whole, *pieces)) << text;
        EXPECT_GT(Inked(*whole).width, 0) << text;
    }
}

TEST_F(GlyphFontTest, ClippingCutsGlyphsAtTheRightColumnsAndRows) {
    auto full = Canvas();
    font->DrawText(*full, 10, 10, "WMW", Everything, TextMode::Tint);
    PixelRect box = Inked(*full);
    // Clip rectangles cutting into the inked area from each side, and one inside it.
    PixelRect clips[] = {
        {box.x + 3, 0, Width, Height},
        {0, box.y + 2, Width, Height},
        {0, 0, box.x + box.width - 4, box.y + box.height - 3},
        {box.x + 5, box.y + 1, 6, 4},
    };
    for (const PixelRect& clip : clips) {
        auto cut = Canvas();
        font->DrawText(*cut, 10, 10, "WMW", clip, TextMode::Tint);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                bool inside =
                    x >= clip.x && x < clip.x + clip.width && y >= clip.y && y < clip.y + clip.height;
                ASSERT_EQ(inside ? full->At(x, y) : Background, cut->At(x, y))
                    << "clip " << clip.x << "," << clip.y << " pixel " << x << "," << y;
            }
    }
    // Off the buffer's edges nothing goes wrong.
    auto edge = Canvas();
    font->DrawText(*edge, -4, -5, "WMW", PixelRect{-100, -100, 1000, 1000}, TextMode::Tint);
    font->DrawText(*edge, Width - 6, Height - 4, "WMW", PixelRect{-100, -100, 1000, 1000}, TextMode::Tint);
    EXPECT_GT(Inked(*edge).width, 0);
}

TEST_F(GlyphFontTest, ModesTintAddAndSubtractWithTheTextColour) {
    const Glyph* g = font->GetGlyph('M');
    ASSERT_TRUE(g);
    int gx = 10 + g->originX, gy = 10 + g->top;
    font->SetTextColour(0xFF102030);
    for (TextMode mode : {TextMode::Tint, TextMode::Add, TextMode::Subtract}) {
        auto drawn = Canvas();
        font->DrawText(*drawn, 10, 10, "M", Everything, mode);
        for (int y = 0; y < g->boxHeight; ++y)
            for (int x = 0; x < g->boxWidth; ++x) {
                uint32_t a = g->pixels->At(x, y) >> 24;
                uint32_t expected = Background;
                if (a && mode == TextMode::Tint)
                    expected = ReferenceBlend(Background, 0x00102030 | a << 24, (a * 255 + 255) >> 8);
                else if (a && mode == TextMode::Add)
                    expected = ReferenceAdd(Background, 0x102030, (a * 255 + 255) >> 8);
                else if (a)
                    expected = ReferenceSubtract(Background, 0x102030, (a * 255 + 255) >> 8);
                ASSERT_EQ(expected, drawn->At(gx + x, gy + y)) << int(mode) << " at " << x << "," << y;
            }
    }
    font->SetTextColour(0x00FFFFFF);
    auto none = Canvas();
    font->DrawText(*none, 10, 10, "M\xD6\xD0", Everything, TextMode::Tint);
    EXPECT_EQ(0, Inked(*none).width) << "a colour with alpha 0 draws nothing";
}

// Boxes are sized to the drawn measure and clip to it, so ink right of that width is lost. Seeded
// random texts of the printable single-byte characters, in the faces the skins name: proportional
// faces have letters wider than the average width every character advances by.
TEST(GlyphFontInkTest, EveryInkedColumnLiesInsideTheDrawnWidth) {
    ASSERT_TRUE(platform::SetActiveCodePage(936));
    std::mt19937 random(20261215);
    {
        // The drawn measure of a line ends at its rightmost ink, the pen's at the last advance (which
        // is what the next text drawn after it goes by).
        auto italic = CreateGlyphFont("DejaVu Sans", 24);
        ASSERT_TRUE(italic);
        italic->InitGlyphFont(nullptr, GlyphStyleItalic);
        // A letter that leans past its advance.
        std::string leaning;
        for (char c = '!'; c <= '~' && leaning.empty(); ++c) {
            const Glyph* g = italic->GetGlyph(static_cast<unsigned char>(c));
            if (!g->blank && g->originX + g->boxWidth > italic->MeasureText(std::string(1, c)).width)
                leaning = c;
        }
        ASSERT_FALSE(leaning.empty());
        const Glyph* f = italic->GetGlyph(static_cast<unsigned char>(leaning[0]));
        const std::string line = "xy" + leaning;
        const int fAt = italic->CharacterPositions(line).back();
        EXPECT_GT(fAt + f->originX + f->boxWidth, italic->MeasureText(line).width);
        EXPECT_EQ(std::max(italic->MeasureText("ab").width, fAt + f->originX + f->boxWidth),
                  italic->MeasureDrawnText("ab\n" + line).width);
        EXPECT_EQ(std::max(italic->MeasureText("ab").width, italic->MeasureText(line).width),
                  italic->MeasureText("ab\n" + line).width);
    }
    for (const char* face : {"Sans", "DejaVu Sans", "DejaVu Sans Mono", platform::DefaultFaceName}) {
        for (int height : {12, 13, 16}) {
            auto font = CreateGlyphFont(face, height);
            ASSERT_TRUE(font) << face;
            font->SetTextColour(0xFFFFFFFF);
            std::vector<std::string> texts{"logging in", "W", "Wj", "mmm", "a b  c"};
            for (int i = 0; i < 40; ++i) {
                std::string text(1 + random() % 12, ' ');
                for (char& c : text)
                    c = static_cast<char>(' ' + random() % 95);
                texts.push_back(text);
            }
            for (const std::string& text : texts) {
                constexpr int Left = 30;
                auto canvas = PixelBuffer::Create(300, 40, Background);
                font->DrawText(*canvas, Left, 5, text, {0, 0, 300, 40}, TextMode::Tint);
                PixelRect ink = Inked(*canvas);
                if (ink.width == 0)
                    continue;
                TextSize drawn = font->MeasureDrawnText(text);
                EXPECT_LE(ink.x + ink.width, Left + drawn.width)
                    << face << " " << height << " '" << text << "'";
                EXPECT_GE(drawn.width, font->MeasureText(text).width) << face << " '" << text << "'";
                EXPECT_EQ(font->MeasureText(text).height, drawn.height);
            }
        }
    }
}

// The toolkit's fonts draw smooth edges unless the font configuration says otherwise for the face at
// that size. The configuration here is the system's with one rule added: no grey edges below 10 pixels.
TEST(GlyphFontEdgesTest, SmoothEdgesFollowTheFontConfiguration) {
    ASSERT_TRUE(platform::SetActiveCodePage(936));
    FcInit();
    FcConfig* previous = FcConfigReference(nullptr);
    FcConfig* config = FcInitLoadConfigAndFonts();
    ASSERT_TRUE(config);
    const char* rule = R"(<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>
        <match target="font"><test name="pixelsize" compare="less"><double>10</double></test>
        <edit name="antialias" mode="assign"><bool>false</bool></edit></match></fontconfig>)";
    ASSERT_TRUE(FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rule), FcTrue));
    ASSERT_TRUE(FcConfigSetCurrent(config));
    FcConfigDestroy(config);
    struct Case {
        int em;
        uint32_t format;
    } cases[] = {{7, platform::GGO_BITMAP}, {9, platform::GGO_BITMAP}, {23, platform::GGO_GRAY8_BITMAP}};
    for (const Case& c : cases) {
        platform::LogFont logical;
        logical.height = -c.em;
        std::strncpy(logical.faceName, "DejaVu Sans", platform::FaceNameSize - 1);
        GlyphFont font;
        ASSERT_TRUE(font.InitGlyphFont(&logical, 0));
        EXPECT_EQ(platform::GGO_BITMAP, font.glyphFormat()) << "without asking, the flags decide";
        const Glyph* before = font.GetGlyph('a');
        ASSERT_TRUE(before);
        font.FollowSystemEdges();
        EXPECT_EQ(c.format, font.glyphFormat()) << c.em;
        std::set<uint32_t> alphas;
        const Glyph* g = font.GetGlyph('a');
        for (int y = 0; y < g->boxHeight; ++y)
            for (int x = 0; x < g->boxWidth; ++x)
                alphas.insert(g->pixels->At(x, y) >> 24);
        EXPECT_EQ(c.format == platform::GGO_GRAY8_BITMAP, alphas.size() > 2) << c.em;
    }
    FcConfigSetCurrent(previous);
    FcConfigDestroy(previous);
}

// Latin letters and ideographs of a line stand on one baseline, the font's ascent below the line's top,
// whichever face each glyph comes from; and the line's height holds them both.
TEST_F(GlyphFontTest, LatinAndIdeographsShareTheBaselineAndFitTheLine) {
    for (const char* face : {"DejaVu Sans", platform::DefaultFaceName}) {
        auto mixed = CreateGlyphFont(face, 16);
        ASSERT_TRUE(mixed);
        mixed->SetTextColour(0xFFFFFFFF);
        const int baseline = mixed->metrics().ascent;
        auto inkOf = [&](const std::string& text) {
            auto canvas = Canvas();
            mixed->DrawText(*canvas, 4, 10, text, Everything, TextMode::Tint);
            return Inked(*canvas);
        };
        // H stands on the baseline; the ideograph (from the default face when this one lacks it)
        // reaches a little below it and never above the line or below the descent.
        PixelRect h = inkOf("H");
        EXPECT_EQ(10 + baseline, h.y + h.height) << face;
        PixelRect ideograph = inkOf("\xD6\xD0");
        EXPECT_GE(ideograph.y + ideograph.height, 10 + baseline) << face;
        EXPECT_LE(ideograph.y + ideograph.height, 10 + mixed->metrics().height) << face;
        EXPECT_GE(ideograph.y, 10) << face;
        PixelRect both = inkOf("H\xD6\xD0");
        EXPECT_EQ(std::min(h.y, ideograph.y), both.y) << face;
        EXPECT_EQ(std::max(h.y + h.height, ideograph.y + ideograph.height), both.y + both.height) << face;
    }
}

// A pair's kerning does not depend on the line it was first met in: an ideograph at the start of a
// line leaves the Latin letters after it kerned.
TEST_F(GlyphFontTest, APairIsKernedWhicheverLineMetItFirst) {
    auto latinFirst = CreateGlyphFont("DejaVu Sans", 12);
    auto ideographFirst = CreateGlyphFont("DejaVu Sans", 12);
    ASSERT_TRUE(latinFirst && ideographFirst);
    std::vector<int> kerned = latinFirst->CharacterPositions("AV");
    ASSERT_EQ(2u, kerned.size());
    ASSERT_LT(kerned[1], latinFirst->CharacterPositions("A|")[1]) << "the face kerns AV";
    ideographFirst->CharacterPositions("\xD6\xD0z AV");
    EXPECT_EQ(kerned, ideographFirst->CharacterPositions("AV"));
}

// Long runs of one digit (digits share one advance and the face does not kern them) have an exact
// width: a measure that took the spacing or the step encoding out of its sums wrongly drifts by more
// than a pixel. Measured cold (steps being filled) and warm, and behind a tab, a line break and a
// double-byte character.
TEST_F(GlyphFontTest, LongRunsMeasureExactlyTheirAdvancesAndSpacings) {
    ASSERT_TRUE(platform::SetActiveCodePage(936));
    for (int em : {11, 16})
        for (int spacing : {0, 3})
            for (char digit : {'0', '7'}) {
                auto face = CreateGlyphFont("DejaVu Sans", em);
                ASSERT_TRUE(face);
                face->SetCharSpacing(spacing);
                const Glyph* glyph = face->GetGlyph(static_cast<unsigned char>(digit));
                ASSERT_TRUE(glyph);
                const std::string run(300, digit);
                auto exact = [&](int64_t count) {
                    return static_cast<int>((count * (glyph->advance64 + int64_t{spacing} * 64) + 32) >> 6);
                };
                for (int pass = 0; pass < 2; ++pass) {
                    EXPECT_EQ(exact(300), face->MeasureText(run).width)
                        << em << " " << spacing << " " << pass;
                    EXPECT_EQ(exact(300), face->MeasureText("\xD6\xD0\n" + run + "\r\n" + run).width);
                    const std::string tabbed = run + "\t" + run;
                    std::vector<int> positions = face->CharacterPositions(tabbed);
                    ASSERT_EQ(601u, positions.size());
                    EXPECT_EQ(positions[300],
                              static_cast<int>((300 * (glyph->advance64 + int64_t{spacing} * 64) + 32) >> 6));
                }
            }
    // A lead byte met alone (before a byte that cannot trail it) gets a step to it; before a trail byte
    // it still starts a double-byte character.
    ASSERT_EQ(3u, font->CharacterPositions("z\x81 ").size());
    EXPECT_EQ(2u, font->CharacterPositions("z\x81\x40").size());
}

// Glyphs and kerning steps are filled on first use by whichever thread measures first; every thread
// gets the layout one thread alone would have got.
TEST_F(GlyphFontTest, MeasuringFromSeveralThreadsAgreesWithOneThread) {
    const std::vector<std::string> lines{"AVATAR Wave Tokyo", "To Wa Ty Yo", "0123456789", "\xD6\xD0z AV"};
    auto reference = CreateGlyphFont("DejaVu Sans", 12);
    ASSERT_TRUE(reference);
    std::vector<std::vector<int>> expected;
    for (const std::string& line : lines)
        expected.push_back(reference->CharacterPositions(line));
    std::vector<std::vector<std::vector<int>>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (size_t i = 0; i < lines.size(); ++i)
                    seen[t].push_back(font->CharacterPositions(lines[(i + t) % lines.size()]));
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        for (size_t k = 0; k < seen[t].size(); ++k)
            EXPECT_EQ(expected[(k % lines.size() + t) % lines.size()], seen[t][k]) << t << " " << k;
}
