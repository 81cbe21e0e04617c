#pragma once
// Fonts: a face chosen by name, pixel height and style through fontconfig, and glyph bitmaps rasterised
// by FreeType in the two layouts the text renderer reads (one bit per pixel, or 65 grey levels), with the
// metrics that go with them. Faces are named and glyphs are addressed in the ANSI code page.
#include <cstdint>
#include <memory>
#include <string>

namespace postern::platform {

constexpr int32_t FW_LIGHT = 300;
constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_BOLD = 700;
constexpr int32_t FW_HEAVY = 900;
constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr size_t FaceNameSize = 32;

// A font's description. height > 0 is the cell height (ascent + descent) in pixels, height < 0 the em
// height, 0 the default of 12. width, escapement and orientation are kept but not applied.
struct LogFont {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    char faceName[FaceNameSize] = {}; // ANSI code page, zero-terminated
};

// The metrics of a selected font, in pixels.
struct TextMetrics {
    int32_t height = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t internalLeading = 0;
    int32_t externalLeading = 0;
    int32_t aveCharWidth = 0;
    int32_t maxCharWidth = 0;
    int32_t weight = 0;
    int32_t overhang = 0;
    uint8_t italic = 0;
    uint8_t underlined = 0;
    uint8_t struckOut = 0;
    uint8_t charSet = 0;
};

// The box of one rasterised glyph. originY is the distance from the baseline up to the box's top row.
struct GlyphMetrics {
    uint32_t blackBoxX = 0;
    uint32_t blackBoxY = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    int16_t cellIncX = 0;
    int16_t cellIncY = 0;
    // The pen's travel in 1/64 pixel: the outline's own advance, not rounded to the pixel grid by
    // hinting, so that a line's width is the sum of what its letters really take.
    int32_t advance64 = 0;
};

// Glyph bitmap layouts. Rows are top-down and padded to 4 bytes. GGO_BITMAP: one bit per pixel, most
// significant bit first. GGO_GRAY8_BITMAP: one byte per pixel holding a coverage level 0 … 64.
constexpr uint32_t GGO_BITMAP = 1;
constexpr uint32_t GGO_GRAY8_BITMAP = 6;
constexpr uint32_t GDI_ERROR = 0xFFFFFFFF;

// The face used when a requested one is not installed, and for characters a face has no glyph for. It
// covers Latin and the CJK ideographs, so that text of the default code page renders.
constexpr const char* DefaultFaceName = "WenQuanYi Micro Hei";

// One thread at a time: the owner serialises calls (the glyph cache holds its lock around them).
class Font {
public:
    // Opens the best face for the description. A face that is not installed is replaced by the default
    // face (FellBack() tells); nullptr only when no font at all can be opened.
    static std::unique_ptr<Font> Create(const LogFont& logFont);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const TextMetrics& Metrics() const;
    // True when the requested face was missing and the default face stands in for it.
    bool FellBack() const;
    // The family name (UTF-8) and the file of the face in use.
    const std::string& FamilyName() const;
    const std::string& FilePath() const;

    // Rasterises the character with an ANSI code (a byte, or lead × 256 + trail) in a format. Without a
    // buffer (or with size 0) it returns the bytes the bitmap needs; with one, it fills the metrics and
    // the bitmap and returns the same size. GDI_ERROR when the format is unknown, the code is no
    // character or rasterising fails; 0 for a glyph that draws nothing (a space). The bitmap of the last
    // character asked about is kept, so asking for the size and then the bits rasterises once.
    uint32_t GetGlyphOutline(unsigned code, uint32_t format, GlyphMetrics* metrics, uint32_t bufferSize,
                             void* buffer);

    // How many times a glyph was rasterised, for checking that callers cache what they get.
    uint64_t RasteriseCount() const;

    // What the font configuration says for this face at this size: whether its glyphs are to be drawn
    // with grey edges. Hinting follows the configuration by itself.
    bool Antialiased() const;
    // Whether the face kerns at all (positioning rules or an old kerning table).
    bool HasKerning() const;
    // The face's kerning between each character of a line and the next, in 1/64 pixel: adjust[i]
    // goes between text[i] and text[i + 1] (count - 1 values). False when the face has no kerning or
    // the line cannot be laid out letter for letter; adjust is all zero then.
    bool Kerning(const char32_t* text, size_t count, int32_t* adjust);

    struct Impl;

private:
    explicit Font(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace postern::platform
