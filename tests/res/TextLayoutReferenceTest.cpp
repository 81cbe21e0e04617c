// The layout against a reference worked out here from FreeType and the shaping engine directly: each
// character's pen where the face's own (unhinted) advances and its kerning put it. Faces are pinned:
// DejaVu Sans (fonts-dejavu-core) for Latin, which kerns, and the default face for ideographs.
#include "platform/text/CodePage.h"
#include "res/GlyphFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ft2build.h>
#include <harfbuzz/hb-ft.h>
#include <harfbuzz/hb.h>
#include <string>
#include <vector>
#include FT_FREETYPE_H

using namespace postern;

namespace {

// Owns a FreeType library and face, plus a shaping font built on them for the same file and em,
// and frees them in reverse order; font stays null if the face does not open, which the test
// checks.
struct Reference {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;

    Reference(const std::string& file, int em) {
        FT_Init_FreeType(&library);
        if (FT_New_Face(library, file.c_str(), 0, &face) != 0)
            return;
        // A pixel size of em on both axes matches the em asked of the font under test.
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em));
        font = hb_ft_font_create_referenced(face);
        // Hinting is off, so the advances are the face's own unrounded values.
        hb_ft_font_set_load_flags(font, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING);
    }
    ~Reference() {
        if (font)
            hb_font_destroy(font);
        if (face)
            FT_Done_Face(face);
        FT_Done_FreeType(library);
    }

    // The pen before each character, in 1/64 pixel, with spacing pixels after every character.
    std::vector<double> Pens(const std::string& utf8, int spacing) const {
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf8(buffer, utf8.c_str(), -1, 0, -1);
        hb_buffer_guess_segment_properties(buffer);
        // Ligatures are switched off over the whole buffer, so every character keeps its own glyph
        // and pen.
        hb_feature_t noLigatures[] = {{HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u},
                                      {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u}};
        hb_shape(font, buffer, noLigatures, 2);
        unsigned count = 0;
        hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        std::vector<double> pens;
        double pen = 0;
        for (unsigned i = 0; i < count; ++i) {
            pens.push_back(pen);
            // Spacing is in pixels; times 64 puts it in the same 1/64 units as the advances.
            pen += positions[i].x_advance + spacing * 64;
        }
        // One more pen after the last character, so the list is one longer than the text and its
        // last value is the total width.
        pens.push_back(pen);
        hb_buffer_destroy(buffer);
        return pens;
    }
    // FreeType's own advance of one character, in 1/64 pixel.
    long Advance(char32_t c) const {
        // Loads the glyph through the face's character map; no kerning is applied.
        FT_Load_Char(face, c, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING);
        return face->glyph->advance.x;
    }
};

std::unique_ptr<GlyphFont> FontOf(const char* face, int em) {
    platform::LogFont logical;
    // The negated em matches the pixel size the reference sets; GlyphStyleGrey is the style under
    // test.
    logical.height = -em;
    logical.weight = platform::FW_NORMAL;
    logical.charSet = platform::DEFAULT_CHARSET;
    std::strncpy(logical.faceName, face, platform::FaceNameSize - 1);
    auto font = std::make_unique<GlyphFont>();
    if (!font->InitGlyphFont(&logical, GlyphStyleGrey))
        return nullptr;
    return font;
}

} // namespace

TEST(TextLayoutReferenceTest, GlyphsSitWhereTheFacesAdvancesAndKerningPutThem) {
    ASSERT_TRUE(platform::SetActiveCodePage(936));
    struct Case {
        const char* face;
        std::string utf8;
    } cases[] = {
        {"DejaVu Sans", "AV"},
        {"DejaVu Sans", "To Wa"},
        {"DejaVu Sans", "AVATAR Wave Tokyo"},
        {"DejaVu Sans", "0123456789"},
        {"DejaVu Sans", "mmmm iiii WWWW llll"},
        {platform::DefaultFaceName, "欢迎使用登录程序"},
        {platform::DefaultFaceName, "账号 AV 密码 To"},
        {platform::DefaultFaceName, "Wa1中2文3"},
    };
    // Two sizes and two spacings for every face and text.
    for (int em : {11, 16}) {
        for (int spacing : {0, 2}) {
            for (const Case& c : cases) {
                auto font = FontOf(c.face, em);
                ASSERT_TRUE(font) << c.face;
                // A fallback face would come from a different file than the one the reference
                // opens.
                ASSERT_FALSE(font->font()->FellBack()) << c.face << " is installed for the tests";
                font->SetCharSpacing(spacing);
                Reference reference(font->font()->FilePath(), em);
                ASSERT_TRUE(reference.font) << font->font()->FilePath();
                std::string ansi;
                // The font under test takes code-page bytes while the reference shapes UTF-8; each
                // character gives one position either way.
                ASSERT_TRUE(platform::Utf8ToAnsi(c.utf8, ansi)) << c.utf8;
                std::vector<double> pens = reference.Pens(c.utf8, spacing);
                std::vector<int> ours = font->CharacterPositions(ansi);
                ASSERT_EQ(pens.size() - 1, ours.size()) << c.utf8;
                for (size_t i = 0; i < ours.size(); ++i)
                    EXPECT_NEAR(pens[i] / 64, ours[i], 1.0)
                        << c.face << " " << em << " '" << c.utf8 << "' #" << i;
                // The measured width must match the last reference pen.
                EXPECT_NEAR(pens.back() / 64, font->MeasureText(ansi).width, 1.0) << c.utf8;
            }
        }
    }
}

TEST(TextLayoutReferenceTest, KerningPairsMoveTheSecondLetter) {
    ASSERT_TRUE(platform::SetActiveCodePage(936));
    auto font = FontOf("DejaVu Sans", 32);
    ASSERT_TRUE(font);
    Reference reference(font->font()->FilePath(), 32);
    for (const char* pair : {"AV", "To", "Wa"}) {
        // The face kerns the pair: the reference puts the second letter nearer than the first's advance.
        const double kerned = reference.Pens(pair, 0)[1];
        // The cast keeps the byte non-negative before it widens to char32_t.
        const long plain = reference.Advance(static_cast<unsigned char>(pair[0]));
        ASSERT_LE(kerned, plain - 64) << pair << " is kerned by at least a pixel at this size";
        std::vector<int> ours = font->CharacterPositions(pair);
        ASSERT_EQ(2u, ours.size());
        // Our second position must also come before the unkerned advance rounded to pixels, which
        // shows kerning is applied.
        EXPECT_LT(ours[1], std::lround(plain / 64.0)) << pair;
        EXPECT_NEAR(kerned / 64, ours[1], 1.0) << pair;
    }
}
