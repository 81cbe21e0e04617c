// Drawing a line of text into a 397 x 286 buffer with the glyph cache, side by side with pixman's glyph
// cache (the path cairo's image backend takes) fed with the very same glyph bitmaps, and with
// cairo_show_text. Also: measuring a line against a table of FreeType's advances cached the same way
// (and, for context, against asking FreeType for each hinted advance), the first drawing of glyphs not
// yet cached against FreeType rendering them into pixman's glyph cache and drawing the line from it,
// and the memory a font holds.
#include "BenchReport.h"
#include "BenchTiming.h"
#include "platform/text/CodePage.h"
#include "platform/text/Font.h"
#include "res/GlyphFont.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <ft2build.h>
#include <harfbuzz/hb-ft.h>
#include <harfbuzz/hb.h>
#include <pixman.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace postern;

constexpr int BufferWidth = 397;
constexpr int BufferHeight = 286;
constexpr int FontHeight = 12;
constexpr uint32_t Paper = 0xFFFFFFFF;
constexpr uint32_t Ink = 0xFF202020;
const PixelRect WholeBuffer{0, 0, BufferWidth, BufferHeight};

const std::string LatinLine = "The quick brown fox jumps over";    // 30 characters
const std::string WideLineUtf8 = "欢迎使用登录程序请输入账号密码"; // 15 characters

bool Quick() {
    return std::getenv("POSTERN_BENCH_QUICK") != nullptr;
}

long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// Nanoseconds per call of ours and of the anchor, alternating batch by batch in short batches. Both
// draw on this thread, so its CPU time is the measure: on a shared core the wall clock mostly
// measured the other programs.
std::pair<double, double> CompareNs(const std::function<void()>& ours, const std::function<void()>& theirs) {
    auto [a, b] =
        bench::Compare(ours, theirs, Quick() ? 0.005 : 0.02, Quick() ? 7 : 31, bench::TimeBase::ThreadCpu);
    return {a * 1e9, b * 1e9};
}

std::string ToAnsi(const std::string& utf8) {
    std::string ansi;
    platform::Utf8ToAnsi(utf8, ansi);
    return ansi;
}

std::vector<unsigned> Codes(const std::string& ansi) {
    std::vector<unsigned> codes;
    for (size_t i = 0; i < ansi.size();) {
        size_t n = 0;
        codes.push_back(platform::ReadCharCode(ansi.data() + i, ansi.size() - i, &n));
        i += n;
    }
    return codes;
}

// The em size in pixels the platform font chooses for a cell height, so that the anchors render at the
// same size.
double EmPixels(FT_Face face, int cellHeight) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    double cell = os2 ? os2->usWinAscent + os2->usWinDescent : face->ascender - face->descender;
    return cellHeight * face->units_per_EM / cell;
}

struct FreeTypeFace {
    FreeTypeFace(const std::string& file, double em) {
        FT_Init_FreeType(&library);
        FT_New_Face(library, file.c_str(), 0, &face);
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72);
    }
    ~FreeTypeFace() {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// pixman's glyph cache holding a8 copies of the glyph font's own bitmaps.
struct PixmanText {
    PixmanText(GlyphFont& font, PixelBuffer& target) {
        dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, target.width(), target.height(), target.pixels(),
                                        target.strideBytes());
        pixman_color_t colour{0x2020, 0x2020, 0x2020, 0xFFFF};
        solid = pixman_image_create_solid_fill(&colour);
        cache = pixman_glyph_cache_create();
        this->font = &font;
    }
    ~PixmanText() {
        pixman_glyph_cache_destroy(cache);
        for (pixman_image_t* image : images)
            pixman_image_unref(image);
        pixman_image_unref(solid);
        pixman_image_unref(dest);
    }
    // The glyph positions of a line: the glyph font's own layout.
    std::vector<pixman_glyph_t> Layout(const std::string& line, const std::vector<unsigned>& codes, int x,
                                       int y) {
        pixman_glyph_cache_freeze(cache);
        std::vector<pixman_glyph_t> glyphs;
        std::vector<int> positions = font->CharacterPositions(line);
        for (size_t i = 0; i < codes.size(); ++i) {
            unsigned code = codes[i];
            void* key = reinterpret_cast<void*>(static_cast<uintptr_t>(code) + 1);
            const void* cached = pixman_glyph_cache_lookup(cache, this, key);
            const Glyph* g = font->GetGlyph(code);
            if (!cached && !g->blank) {
                pixman_image_t* a8 =
                    pixman_image_create_bits(PIXMAN_a8, g->boxWidth, g->boxHeight, nullptr, 0);
                auto* bits = reinterpret_cast<uint8_t*>(pixman_image_get_data(a8));
                int stride = pixman_image_get_stride(a8);
                for (int row = 0; row < g->boxHeight; ++row)
                    for (int col = 0; col < g->boxWidth; ++col)
                        bits[row * stride + col] = static_cast<uint8_t>(g->pixels->At(col, row) >> 24);
                images.push_back(a8);
                cached = pixman_glyph_cache_insert(cache, this, key, -g->originX, -g->top, a8);
            }
            if (cached)
                glyphs.push_back({x + positions[i], y, cached});
        }
        pixman_glyph_cache_thaw(cache);
        return glyphs;
    }
    void Draw(const std::vector<pixman_glyph_t>& glyphs) {
        pixman_box32_t box;
        pixman_glyph_get_extents(cache, static_cast<int>(glyphs.size()),
                                 const_cast<pixman_glyph_t*>(glyphs.data()), &box);
        pixman_composite_glyphs(PIXMAN_OP_OVER, solid, dest, PIXMAN_a8, 0, 0, box.x1, box.y1, box.x1, box.y1,
                                box.x2 - box.x1, box.y2 - box.y1, cache, static_cast<int>(glyphs.size()),
                                glyphs.data());
    }
    void DrawNoMask(const std::vector<pixman_glyph_t>& glyphs) {
        pixman_composite_glyphs_no_mask(PIXMAN_OP_OVER, solid, dest, 0, 0, 0, 0, cache,
                                        static_cast<int>(glyphs.size()), glyphs.data());
    }

    GlyphFont* font;
    pixman_image_t* dest;
    pixman_image_t* solid;
    pixman_glyph_cache_t* cache;
    std::vector<pixman_image_t*> images;
};

// The anchor of a first drawing: FreeType renders each glyph not yet cached, an a8 copy goes into
// pixman's glyph cache, and the line is composited from the cache, as a text library over pixman does.
struct FreeTypeText {
    FreeTypeText(FT_Face face, PixelBuffer& target) : face(face) {
        dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, target.width(), target.height(), target.pixels(),
                                        target.strideBytes());
        pixman_color_t colour{0x2020, 0x2020, 0x2020, 0xFFFF};
        solid = pixman_image_create_solid_fill(&colour);
        cache = pixman_glyph_cache_create();
    }
    ~FreeTypeText() {
        pixman_glyph_cache_destroy(cache);
        for (pixman_image_t* image : images)
            pixman_image_unref(image);
        pixman_image_unref(solid);
        pixman_image_unref(dest);
    }
    FreeTypeText(const FreeTypeText&) = delete;
    FreeTypeText& operator=(const FreeTypeText&) = delete;

    void Draw(const std::vector<char32_t>& text, int x, int y) {
        glyphs.clear();
        pixman_glyph_cache_freeze(cache);
        for (char32_t c : text) {
            FT_UInt index = FT_Get_Char_Index(face, c);
            void* key = reinterpret_cast<void*>(static_cast<uintptr_t>(index) + 1);
            const void* cached = pixman_glyph_cache_lookup(cache, this, key);
            if (!cached && FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) == 0 &&
                FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
                const FT_Bitmap& bitmap = face->glyph->bitmap;
                advances[index] = static_cast<int>(face->glyph->advance.x >> 6);
                if (bitmap.width > 0 && bitmap.rows > 0) {
                    pixman_image_t* a8 = pixman_image_create_bits(PIXMAN_a8, static_cast<int>(bitmap.width),
                                                                  static_cast<int>(bitmap.rows), nullptr, 0);
                    auto* bits = reinterpret_cast<uint8_t*>(pixman_image_get_data(a8));
                    int stride = pixman_image_get_stride(a8);
                    for (unsigned row = 0; row < bitmap.rows; ++row)
                        std::memcpy(bits + row * stride, bitmap.buffer + row * bitmap.pitch, bitmap.width);
                    images.push_back(a8);
                    cached = pixman_glyph_cache_insert(cache, this, key, -face->glyph->bitmap_left,
                                                       face->glyph->bitmap_top, a8);
                }
            }
            if (cached)
                glyphs.push_back({x, y, cached});
            x += advances[index];
        }
        if (!glyphs.empty()) {
            pixman_box32_t box;
            pixman_glyph_get_extents(cache, static_cast<int>(glyphs.size()), glyphs.data(), &box);
            pixman_composite_glyphs(PIXMAN_OP_OVER, solid, dest, PIXMAN_a8, 0, 0, box.x1, box.y1, box.x1,
                                    box.y1, box.x2 - box.x1, box.y2 - box.y1, cache,
                                    static_cast<int>(glyphs.size()), glyphs.data());
        }
        pixman_glyph_cache_thaw(cache);
    }

    FT_Face face;
    pixman_image_t* dest;
    pixman_image_t* solid;
    pixman_glyph_cache_t* cache;
    std::vector<pixman_image_t*> images;
    std::vector<pixman_glyph_t> glyphs;
    std::map<FT_UInt, int> advances;
};

struct CairoText {
    CairoText(PixelBuffer& target, double em) {
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(target.pixels()),
                                                      CAIRO_FORMAT_ARGB32, target.width(), target.height(),
                                                      target.strideBytes());
        cr = cairo_create(surface);
        cairo_select_font_face(cr, platform::DefaultFaceName, CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, em);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);
        cairo_set_source_rgb(cr, 0x20 / 255.0, 0x20 / 255.0, 0x20 / 255.0);
    }
    ~CairoText() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void Draw(const std::string& utf8, double x, double baseline) {
        cairo_move_to(cr, x, baseline);
        cairo_show_text(cr, utf8.c_str());
    }
    cairo_surface_t* surface;
    cairo_t* cr;
};

std::unique_ptr<GlyphFont> GreyFont() {
    auto font = CreateGlyphFont(platform::DefaultFaceName, FontHeight);
    if (font) {
        font->InitGlyphFont(nullptr, GlyphStyleGrey);
        font->SetTextColour(Ink);
    }
    return font;
}

// Google Benchmark views of the warm paths, for the usual table.
void BM_DrawTextLatin(benchmark::State& state) {
    auto font = GreyFont();
    auto buffer = PixelBuffer::Create(BufferWidth, BufferHeight, Paper);
    for (auto _ : state)
        font->DrawText(*buffer, 10, 10, LatinLine, WholeBuffer, TextMode::Tint);
}
BENCHMARK(BM_DrawTextLatin);

void BM_DrawTextWide(benchmark::State& state) {
    auto font = GreyFont();
    auto buffer = PixelBuffer::Create(BufferWidth, BufferHeight, Paper);
    std::string line = ToAnsi(WideLineUtf8);
    for (auto _ : state)
        font->DrawText(*buffer, 10, 40, line, WholeBuffer, TextMode::Tint);
}
BENCHMARK(BM_DrawTextWide);

void BM_MeasureTextLatin(benchmark::State& state) {
    auto font = GreyFont();
    for (auto _ : state)
        benchmark::DoNotOptimize(font->MeasureText(LatinLine));
}
BENCHMARK(BM_MeasureTextLatin);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (!platform::SetActiveCodePage(936)) {
        std::fprintf(stderr, "code page 936 is not available\n");
        return 1;
    }
    auto font = GreyFont();
    if (!font) {
        std::fprintf(stderr, "no font\n");
        return 1;
    }
    const std::string faceFile = font->font()->FilePath();
    FreeTypeFace probe(faceFile, 12);
    const double em = EmPixels(probe.face, FontHeight);
    const std::string wideLine = ToAnsi(WideLineUtf8);
    const std::vector<unsigned> latinCodes = Codes(LatinLine);
    const std::vector<unsigned> wideCodes = Codes(wideLine);

    // Warm drawing: every glyph is cached before timing starts.
    auto ours = PixelBuffer::Create(BufferWidth, BufferHeight, Paper);
    auto theirs = PixelBuffer::Create(BufferWidth, BufferHeight, Paper);
    font->DrawText(*ours, 10, 10, LatinLine, WholeBuffer, TextMode::Tint);
    font->DrawText(*ours, 10, 40, wideLine, WholeBuffer, TextMode::Tint);
    PixmanText pixman(*font, *theirs);
    auto pixmanLatin = pixman.Layout(LatinLine, latinCodes, 10, 10);
    auto pixmanWide = pixman.Layout(wideLine, wideCodes, 10, 40);

    // The two renderers draw the same coverage with slightly different arithmetic (a shift by 8
    // against a division by 255): report how far apart the pictures are.
    pixman.Draw(pixmanLatin);
    pixman.Draw(pixmanWide);
    int worst = 0;
    for (int y = 0; y < BufferHeight; ++y)
        for (int x = 0; x < BufferWidth; ++x)
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(worst, std::abs(static_cast<int>((ours->At(x, y) >> shift) & 0xFF) -
                                                 static_cast<int>((theirs->At(x, y) >> shift) & 0xFF)));
    std::printf("largest channel difference between our lines and pixman's: %d\n", worst);

    CairoText cairo(*theirs, em);
    auto oursLatinCall = [&] { font->DrawText(*ours, 10, 10, LatinLine, WholeBuffer, TextMode::Tint); };
    auto oursWideCall = [&] { font->DrawText(*ours, 10, 40, wideLine, WholeBuffer, TextMode::Tint); };
    // Each of pixman's two glyph paths side by side with ours; the goal is set against the faster.
    auto [oursLatinMask, pixmanLatinNs] = CompareNs(oursLatinCall, [&] { pixman.Draw(pixmanLatin); });
    auto [oursWideMask, pixmanWideNs] = CompareNs(oursWideCall, [&] { pixman.Draw(pixmanWide); });
    auto [oursLatinNoMask, noMaskLatinNs] = CompareNs(oursLatinCall, [&] { pixman.DrawNoMask(pixmanLatin); });
    auto [oursWideNoMask, noMaskWideNs] = CompareNs(oursWideCall, [&] { pixman.DrawNoMask(pixmanWide); });
    auto [oursLatinCairo, cairoLatinNs] =
        CompareNs(oursLatinCall, [&] { cairo.Draw(LatinLine, 10, 10 + font->metrics().ascent); });
    auto [oursWideCairo, cairoWideNs] =
        CompareNs(oursWideCall, [&] { cairo.Draw(WideLineUtf8, 10, 40 + font->metrics().ascent); });
    // Ours over the faster pixman path, as timed beside that path.
    auto againstFaster = [](double oursMask, double mask, double oursNoMask, double noMask) {
        return mask <= noMask ? oursMask / mask : oursNoMask / noMask;
    };
    const double latinRatio = againstFaster(oursLatinMask, pixmanLatinNs, oursLatinNoMask, noMaskLatinNs);
    const double wideRatio = againstFaster(oursWideMask, pixmanWideNs, oursWideNoMask, noMaskWideNs);

    auto mono = CreateGlyphFont(platform::DefaultFaceName, FontHeight);
    mono->DrawText(*ours, 10, 70, LatinLine, WholeBuffer, TextMode::Tint);
    double monoLatin =
        CompareNs([&] { mono->DrawText(*ours, 10, 70, LatinLine, WholeBuffer, TextMode::Tint); }, [] {})
            .first;

    std::printf("\nwarm drawing, ns per line (ours as timed beside each)\n"
                "                               ours  pixman glyphs   ours  pixman no-mask   ours  "
                "cairo_show_text\n");
    std::printf("  30 Latin characters (grey)  %6.0f %14.0f %6.0f %15.0f %6.0f %16.0f\n", oursLatinMask,
                pixmanLatinNs, oursLatinNoMask, noMaskLatinNs, oursLatinCairo, cairoLatinNs);
    std::printf("  15 double-byte (grey)       %6.0f %14.0f %6.0f %15.0f %6.0f %16.0f\n", oursWideMask,
                pixmanWideNs, oursWideNoMask, noMaskWideNs, oursWideCairo, cairoWideNs);
    std::printf("  30 Latin characters (1-bit) %6.0f\n", monoLatin);
    std::printf("  ratios to the faster pixman path: Latin %.3f, double-byte %.3f; to cairo: Latin %.3f, "
                "double-byte %.3f\n",
                latinRatio, wideRatio, oursLatinCairo / cairoLatinNs, oursWideCairo / cairoWideNs);

    // Measuring: the cache keeps each character's width, so the anchor is a caller that keeps
    // FreeType's advances in a table of its own, indexed by the character, and adds them up. Asking
    // FreeType for each hinted advance is shown for context.
    FreeTypeFace advances(faceFile, em);
    std::vector<char32_t> latinUnicode, wideUnicode;
    for (unsigned c : latinCodes)
        latinUnicode.push_back(platform::CharCodeToUnicode(c));
    for (unsigned c : wideCodes)
        wideUnicode.push_back(platform::CharCodeToUnicode(c));
    auto advanceLoop = [&](const std::vector<char32_t>& text) {
        FT_Fixed total = 0;
        for (char32_t c : text) {
            FT_Fixed advance = 0;
            FT_Get_Advance(advances.face, FT_Get_Char_Index(advances.face, c), FT_LOAD_DEFAULT, &advance);
            total += advance;
        }
        benchmark::DoNotOptimize(total);
    };
    // The anchor keeps each character's advance in a table indexed by its code page code and decodes
    // the same bytes the measure gets, with the page's lead and trail bytes fetched once.
    std::vector<int> advanceTable(0x10000, 0); // whole pixels, as a simple cache would keep them
    for (const auto* codes : {&latinCodes, &wideCodes})
        for (unsigned code : *codes) {
            FT_Fixed advance = 0;
            FT_Get_Advance(advances.face, FT_Get_Char_Index(advances.face, platform::CharCodeToUnicode(code)),
                           FT_LOAD_DEFAULT, &advance);
            advanceTable[code] = static_cast<int>((advance + 0x8000) >> 16);
        }
    auto tableLoop = [&](const std::string& ansi) {
        const platform::ByteClasses& classes = platform::ActiveByteClasses();
        const auto* p = reinterpret_cast<const uint8_t*>(ansi.data());
        const uint8_t* end = p + ansi.size();
        int total = 0;
        while (p < end) {
            unsigned code = *p++;
            if ((classes.of[code] & platform::ByteClasses::Lead) && p < end &&
                (classes.of[*p] & platform::ByteClasses::Trail))
                code = code << 8 | *p++;
            total += advanceTable[code];
        }
        benchmark::DoNotOptimize(total);
    };
    auto [measureLatin, tableLatin] = CompareNs(
        [&] { benchmark::DoNotOptimize(font->MeasureText(LatinLine)); }, [&] { tableLoop(LatinLine); });
    auto [measureWide, tableWide] = CompareNs([&] { benchmark::DoNotOptimize(font->MeasureText(wideLine)); },
                                              [&] { tableLoop(wideLine); });
    auto [measureLatinAgain, advanceLatin] = CompareNs(
        [&] { benchmark::DoNotOptimize(font->MeasureText(LatinLine)); }, [&] { advanceLoop(latinUnicode); });
    auto [measureWideAgain, advanceWide] = CompareNs(
        [&] { benchmark::DoNotOptimize(font->MeasureText(wideLine)); }, [&] { advanceLoop(wideUnicode); });
    // Shaping the line with a font kept between calls: what a general text stack does to lay it out.
    hb_font_t* shapingFont = hb_ft_font_create_referenced(advances.face);
    hb_buffer_t* shapingBuffer = hb_buffer_create();
    auto shapeLine = [&] {
        hb_buffer_clear_contents(shapingBuffer);
        hb_buffer_add_utf8(shapingBuffer, LatinLine.data(), static_cast<int>(LatinLine.size()), 0, -1);
        hb_buffer_guess_segment_properties(shapingBuffer);
        hb_shape(shapingFont, shapingBuffer, nullptr, 0);
        unsigned count = 0;
        hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(shapingBuffer, &count);
        hb_position_t total = 0;
        for (unsigned i = 0; i < count; ++i)
            total += positions[i].x_advance;
        benchmark::DoNotOptimize(total);
    };
    auto [measureLatinShaped, shapedLatin] =
        CompareNs([&] { benchmark::DoNotOptimize(font->MeasureText(LatinLine)); }, shapeLine);
    hb_buffer_destroy(shapingBuffer);
    hb_font_destroy(shapingFont);
    std::printf("\nmeasuring, ns per line      MeasureText  cached advances   MeasureText  FT_Get_Advance "
                "(hinted)\n");
    std::printf("  30 Latin characters      %11.1f  %15.1f   %11.1f  %23.0f\n", measureLatin, tableLatin,
                measureLatinAgain, advanceLatin);
    std::printf("  15 double-byte           %11.1f  %15.1f   %11.1f  %23.0f\n", measureWide, tableWide,
                measureWideAgain, advanceWide);
    std::printf("  30 Latin, against hb_shape with a kept font: MeasureText %.1f, hb_shape %.1f\n",
                measureLatinShaped, shapedLatin);

    // First drawing: glyphs nobody has rasterised yet. Double-byte lines use ideographs never drawn
    // before; the Latin line goes to fonts made beforehand and never used. FreeType alone renders the
    // same distinct characters on faces opened the same way. Timed in the
    // thread's CPU time, as the warm paths are.
    std::vector<unsigned> ideographs;
    for (unsigned lead = 0xB0; lead <= 0xD7 && ideographs.size() < 3000; ++lead)
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail)
            if (platform::CharCodeToUnicode(lead << 8 | trail))
                ideographs.push_back(lead << 8 | trail);
    const size_t coldLines = Quick() ? 40 : 180;
    auto coldFont = GreyFont();
    FreeTypeFace coldFace(faceFile, em);
    auto rawTarget = PixelBuffer::Create(BufferWidth, BufferHeight, Paper);
    FreeTypeText coldText(coldFace.face, *rawTarget);
    double bestOurs = 1e300, bestRaw = 1e300;
    // Each round uses ideographs of its own, so every one is new to both sides.
    const size_t rounds = std::min<size_t>(3, ideographs.size() / (coldLines * 15));
    for (size_t round = 0; round < rounds; ++round) {
        std::vector<std::string> lines(coldLines);
        std::vector<std::vector<char32_t>> raw(coldLines);
        for (size_t line = 0; line < coldLines; ++line)
            for (size_t k = 0; k < 15; ++k) {
                unsigned code = ideographs[(round * coldLines + line) * 15 + k];
                lines[line] += static_cast<char>(code >> 8);
                lines[line] += static_cast<char>(code & 0xFF);
                raw[line].push_back(platform::CharCodeToUnicode(code));
            }
        // Line by line, alternating, so that both sides meet the same machine; which side goes first
        // alternates too, since the first to touch a glyph's outline in the font file pays for
        // bringing it into the cache.
        double oursNs = 0, rawNs = 0;
        for (size_t line = 0; line < coldLines; ++line) {
            auto drawOurs = [&] {
                double start = bench::Now(bench::TimeBase::ThreadCpu);
                coldFont->DrawText(*ours, 10, 100, lines[line], WholeBuffer, TextMode::Tint);
                oursNs += (bench::Now(bench::TimeBase::ThreadCpu) - start) * 1e9;
            };
            auto drawRaw = [&] {
                double start = bench::Now(bench::TimeBase::ThreadCpu);
                coldText.Draw(raw[line], 10, 100);
                rawNs += (bench::Now(bench::TimeBase::ThreadCpu) - start) * 1e9;
            };
            if (line % 2 == 0) {
                drawOurs();
                drawRaw();
            } else {
                drawRaw();
                drawOurs();
            }
        }
        bestOurs = std::min(bestOurs, oursNs / coldLines);
        bestRaw = std::min(bestRaw, rawNs / coldLines);
    }

    const int coldFonts = Quick() ? 10 : 40;
    std::set<unsigned> distinctLatin(latinCodes.begin(), latinCodes.end());
    double latinOurs = 1e300, latinRaw = 1e300;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<GlyphFont>> fonts;
        std::vector<std::unique_ptr<FreeTypeFace>> faces;
        std::vector<std::unique_ptr<FreeTypeText>> texts;
        for (int i = 0; i < coldFonts; ++i) {
            fonts.push_back(GreyFont());
            faces.push_back(std::make_unique<FreeTypeFace>(faceFile, em));
            texts.push_back(std::make_unique<FreeTypeText>(faces.back()->face, *rawTarget));
        }
        double oursNs = 0, rawNs = 0;
        for (int i = 0; i < coldFonts; ++i) {
            auto drawOurs = [&] {
                double start = bench::Now(bench::TimeBase::ThreadCpu);
                fonts[i]->DrawText(*ours, 10, 130, LatinLine, WholeBuffer, TextMode::Tint);
                oursNs += (bench::Now(bench::TimeBase::ThreadCpu) - start) * 1e9;
            };
            auto drawRaw = [&] {
                double start = bench::Now(bench::TimeBase::ThreadCpu);
                texts[i]->Draw(latinUnicode, 10, 130);
                rawNs += (bench::Now(bench::TimeBase::ThreadCpu) - start) * 1e9;
            };
            // Which side goes first alternates, as for the ideographs.
            if (i % 2 == 0) {
                drawOurs();
                drawRaw();
            } else {
                drawRaw();
                drawOurs();
            }
        }
        latinOurs = std::min(latinOurs, oursNs / coldFonts);
        latinRaw = std::min(latinRaw, rawNs / coldFonts);
    }
    std::printf("\nfirst drawing, ns per line        ours (rasterise + cache + draw)   FreeType + pixman "
                "glyph cache + "
                "draw\n");
    std::printf("  30 Latin (%zu distinct)         %15.0f  %28.0f\n", distinctLatin.size(), latinOurs,
                latinRaw);
    std::printf("  15 new ideographs             %15.0f  %28.0f\n", bestOurs, bestRaw);

    // Memory: one font after 500 distinct characters (the printable ASCII and 405 ideographs).
    long residentBefore = ResidentBytes();
    {
        auto counted = GreyFont();
        std::string text;
        for (unsigned c = 0x20; c < 0x7F; ++c)
            text += static_cast<char>(c);
        for (size_t i = 0; i < 405; ++i) {
            text += static_cast<char>(ideographs[i] >> 8);
            text += static_cast<char>(ideographs[i] & 0xFF);
        }
        counted->DrawText(*ours, 0, 200, text, WholeBuffer, TextMode::Tint);
        long residentAfter = ResidentBytes();
        std::printf("\nmemory of one font after 500 distinct characters: %zu bytes held by the cache "
                    "(%zu of them the 65,535-slot table); resident memory grew by %ld bytes, the FreeType "
                    "face and the font file's pages included\n",
                    counted->MemoryUsage(), sizeof(void*) * GlyphFont::GlyphCount,
                    residentAfter - residentBefore);
    }

    bench::AddGoal("text_warm_latin_vs_pixman_glyphs", latinRatio, "<=", 1.0);
    bench::AddGoal("text_warm_wide_vs_pixman_glyphs", wideRatio, "<=", 1.0);
    bench::AddGoal("text_measure_latin_vs_cached_advances", measureLatin / tableLatin, "<=", 1.5);
    bench::AddGoal("text_measure_latin_vs_harfbuzz", measureLatinShaped / shapedLatin, "<=", 0.5);
    bench::AddGoal("text_first_draw_latin_vs_freetype", latinOurs / latinRaw, "<=", 1.1);
    bench::AddGoal("text_first_draw_wide_vs_freetype", bestOurs / bestRaw, "<=", 1.1);
    bench::PrintGoals();
    return 0;
}
