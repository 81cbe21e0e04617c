#pragma once
// Text drawn by the toolkit itself: a font whose glyphs are rasterised once each into small alpha-only
// pictures, kept in a table indexed by character code, and blended into pixel buffers with the tinted
// blit modes. Layout is deliberately simple: every character advances by the font's average width
// (codes up to 128) or its maximum width (double-byte characters), plus a settable spacing; carriage
// return and line feed each start a new line. Texts are byte strings in the ANSI code page.
#include "platform/text/Font.h"
#include "res/OwnerThread.h"
#include "res/PixelBuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace postern {

// One cached character. The pixels carry coverage only: alpha = coverage, red = green = blue = 0. They
// wrap memory of the font's glyph store, so a glyph lives as long as the font's current selection.
struct Glyph {
    std::unique_ptr<PixelBuffer> pixels;
    int32_t boxWidth = 0;
    int32_t boxHeight = 0;
    int32_t originX = 0; // left bearing
    int32_t top = 0;     // from the line's top to the box's top row
    int32_t cellIncX = 0;
    int32_t cellIncY = 0;
    // Nothing to draw (a space, or a character the font could not rasterise).
    bool blank = false;
};

enum class TextMode : int { Tint = 0, Add = 1, Subtract = 2 };

// Style flags of InitGlyphFont.
constexpr uint32_t GlyphStyleLight = 0x1;
constexpr uint32_t GlyphStyleBold = 0x2;
constexpr uint32_t GlyphStyleHeavy = 0x4;
constexpr uint32_t GlyphStyleItalic = 0x8;
constexpr uint32_t GlyphStyleUnderline = 0x10;
constexpr uint32_t GlyphStyleGrey = 0x10000000;

struct TextSize {
    int width = 0;
    int height = 0;
};

class GlyphFont {
public:
    static constexpr unsigned GlyphCount = 65535;
    static constexpr size_t SmallScratchSize = 8192;

    // No glyphs, no font selected yet; a logical font of height 12, weight 400, the default character
    // set and the default face.
    GlyphFont();
    ~GlyphFont();
    GlyphFont(const GlyphFont&) = delete;
    GlyphFont& operator=(const GlyphFont&) = delete;

    // Selects a font: the logical font when given (else the one kept), changed by the style flags when
    // they are non-zero. Drops every cached glyph and resets colour (opaque black) and spacings. Not to
    // be called while another thread draws with the font.
    bool InitGlyphFont(const platform::LogFont* logicalFont, uint32_t flags);

    // The cached glyph of a character code (a byte, or lead × 256 + trail), rasterised on first use;
    // nullptr for codes from 65,535 on. Any thread may ask.
    const Glyph* GetGlyph(unsigned code);

    // Draws the text with its pen starting at (x, y), the line's top-left corner, inside clip.
    bool DrawText(PixelBuffer& dest, int x, int y, std::string_view text, const PixelRect& clip,
                  TextMode mode);
    // The pen's travel: where text drawn after this one starts. Only the advances count, so a glyph
    // wider than its advance (a wide letter of a face whose average width is smaller) may reach past it.
    TextSize MeasureText(std::string_view text) const;
    // The room the text's pixels need when drawn at a pen position: MeasureText, widened on each line
    // to the right edge of its rightmost glyph. What sizes a box to its text uses this one, or the
    // box cuts off the last letter's overhang. Rasterises the glyphs it has not met yet.
    TextSize MeasureDrawnText(std::string_view text);

    void SetTextColour(uint32_t colour) { textColour_ = colour; }
    void SetCharSpacing(int32_t spacing) { charSpacing_ = spacing; }
    void SetLineSpacing(int32_t spacing) { lineSpacing_ = spacing; }
    uint32_t textColour() const { return textColour_; }
    int32_t charSpacing() const { return charSpacing_; }
    int32_t lineSpacing() const { return lineSpacing_; }
    uint32_t glyphFormat() const { return glyphFormat_; }
    const platform::LogFont& logicalFont() const { return logicalFont_; }
    const platform::TextMetrics& metrics() const { return metrics_; }
    // The platform font in use, or nullptr before a successful InitGlyphFont.
    const platform::Font* font() const { return font_.get(); }

    // Bytes held: the table, the glyphs and their pixels, the scratch blocks.
    size_t MemoryUsage() const;

private:
    // Ink widens the measure only with a font to take glyphs from.
    TextSize Measure(std::string_view text, GlyphFont* inkSource) const;
    std::unique_ptr<Glyph> Rasterise(unsigned code);
    std::unique_ptr<Glyph> BlankGlyph();
    void ClearGlyphs();
    std::unique_ptr<PixelBuffer> NewGlyphPixels(int width, int height);
    uint8_t* AcquireScratch(size_t size);
    void ReleaseScratch();
    int Advance(unsigned code) const {
        return (code <= 128 ? metrics_.aveCharWidth : metrics_.maxCharWidth) + charSpacing_;
    }

    // Guards filling the table. A glyph, once published, never changes until the font is re-initialised,
    // so readers that find one need no lock.
    std::mutex lock_;
    std::unique_ptr<std::atomic<Glyph*>[]> glyphs_;
    // The codes whose slots hold a glyph, so that clearing visits only those (guarded by lock_).
    std::vector<uint16_t> filled_;
    platform::TextMetrics metrics_;
    platform::LogFont logicalFont_;
    uint32_t glyphFormat_ = platform::GGO_BITMAP;
    uint32_t textColour_ = 0;
    int32_t charSpacing_ = 0;
    int32_t lineSpacing_ = 0;
    std::unique_ptr<platform::Font> font_;
    OwnerThread owner_;

    // Glyph pixels are carved from large blocks rather than allocated one by one: thousands of small
    // aligned allocations fragment the heap and slow down every allocation after them (the rasteriser's
    // own included), and the glyphs of a line end up close together in memory.
    struct StoreBlockDeleter {
        size_t bytes;
        void operator()(uint32_t* block) const;
    };
    using StoreBlock = std::unique_ptr<uint32_t, StoreBlockDeleter>;
    struct GlyphStore {
        std::vector<StoreBlock> blocks;
        size_t used = 0;     // pixels taken from the last block
        size_t capacity = 0; // pixels in the last block
        size_t bytes = 0;    // all blocks
    } store_;

    // Outline bitmaps are fetched into a block kept between glyphs: a small one that covers every
    // ordinary size, and a large one that grows when a huge glyph needs it.
    struct GlyphScratch {
        size_t smallSize = 0;
        std::unique_ptr<uint8_t[]> smallBlock;
        size_t largeSize = 0;
        std::unique_ptr<uint8_t[]> largeBlock;
        size_t sizeInUse = 0;
        uint8_t* blockInUse = nullptr;
    } scratch_;
};

// A font of a face (ANSI code page) and height with the default style; nullptr when no font can be made.
std::unique_ptr<GlyphFont> CreateGlyphFont(const char* faceName, int height);

// Accessors that accept no font: they give zeros then.
platform::LogFont GetGlyphFontLogFont(const GlyphFont* font);
int GetGlyphFontHeight(const GlyphFont* font);
TextSize MeasureGlyphFontText(const GlyphFont* font, std::string_view text);

} // namespace postern
