#pragma once
// Text drawn by the toolkit itself: a font whose glyphs are rasterised once each into small alpha-only
// pictures, kept in a table indexed by character code, and blended into pixel buffers with the tinted
// blit modes. Each character advances by its own glyph's advance, kerned against the one before it,
// plus a settable spacing; carriage return and line feed each start a new line. Texts are byte
// strings in the ANSI code page.
#include "platform/text/Font.h"
#include "res/OwnerThread.h"
#include "res/PixelBuffer.h"

#include <atomic>
#include <climits>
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
    // The pen's travel after this character in 1/64 pixel (cellIncX is the same rounded by hinting).
    int32_t advance64 = 0;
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
    // The pen's travel: where text drawn after this one starts, the same layout DrawText follows (so
    // the measure of a text's first characters is where the next one is drawn). Only the advances
    // count, so a glyph whose ink reaches past its advance (an italic f) may reach past it. Rasterises
    // the glyphs it has not met yet: their advances come with them.
    TextSize MeasureText(std::string_view text) const;
    // The room the text's pixels need when drawn at a pen position: MeasureText, widened on each line
    // to the right edge of its rightmost glyph. What sizes a box to its text uses this one, or the
    // box cuts off the last letter's overhang. Rasterises the glyphs it has not met yet.
    TextSize MeasureDrawnText(std::string_view text);
    // Where DrawText puts each character's pen, in pixels from the start of its line (a line break
    // starts again at 0 and has no entry of its own): one value per character, in order.
    std::vector<int> CharacterPositions(std::string_view text) const;

    void SetTextColour(uint32_t colour) { textColour_ = colour; }
    void SetCharSpacing(int32_t spacing) { charSpacing_ = spacing; }
    void SetLineSpacing(int32_t spacing) { lineSpacing_ = spacing; }
    uint32_t textColour() const { return textColour_; }
    int32_t charSpacing() const { return charSpacing_; }
    int32_t lineSpacing() const { return lineSpacing_; }
    uint32_t glyphFormat() const { return glyphFormat_; }
    // Grey glyphs when the font configuration wants this face smooth at this size, one-bit glyphs
    // otherwise: what the toolkit's own texts use. Drops the glyphs cached in the other layout.
    void FollowSystemEdges();
    const platform::LogFont& logicalFont() const { return logicalFont_; }
    const platform::TextMetrics& metrics() const { return metrics_; }
    // The platform font in use, or nullptr before a successful InitGlyphFont.
    const platform::Font* font() const { return font_.get(); }

    // Bytes held: the table, the glyphs and their pixels, the scratch blocks.
    size_t MemoryUsage() const;

private:
    // NeedGlyphs: whether onGlyph looks at the glyphs; measuring the pen's travel needs only advances.
    template <bool NeedGlyphs, typename OnGlyph, typename OnLineEnd>
    void LayOut(std::string_view text, OnGlyph&& onGlyph, OnLineEnd&& onLineEnd) const;
    // The advance of a character in 1/64 pixel, and the glyph when asked for.
    int64_t Advance(unsigned code, const Glyph** glyph) const;
    // The glyph of a code for the layout: cached or rasterised now (filling the cache changes nothing
    // a caller can see, so measuring stays a const operation).
    const Glyph* LayoutGlyph(unsigned code) const {
        if (Glyph* glyph = glyphs_[code].load(std::memory_order_acquire))
            return glyph;
        return const_cast<GlyphFont*>(this)->GetGlyph(code);
    }
    // The advance of a single-byte character from the dense table, else from its glyph.
    int64_t AdvanceOf(unsigned code) const {
        if (code < 256)
            if (int32_t known = byteAdvances_[code].load(std::memory_order_relaxed); known != UnknownAdvance)
                return known;
        return Advance(code, nullptr);
    }
    struct StepRows;
    // The step table of a face that kerns, made on first need; nullptr for one that does not.
    const StepRows* StepTable() const {
        if (stepsChecked_.load(std::memory_order_acquire))
            return steps_.get();
        return MakeStepTable();
    }
    // StepTable's first call, under the lock.
    const StepRows* MakeStepTable() const;
    // The row of steps from a single-byte character, made on first need; nullptr without memory.
    std::atomic<int32_t>* StepRow(unsigned first) const;
    // The step from one single-byte character to the next (encoded as in steps_), worked out with the
    // kerning of the whole line [lineStart, end) on a miss.
    int32_t PairStep(unsigned first, unsigned second, const uint8_t* lineStart, const uint8_t* end) const;
    TextSize Measure(std::string_view text, bool ink) const;
    std::unique_ptr<Glyph> Rasterise(unsigned code);
    std::unique_ptr<Glyph> BlankGlyph(int32_t advance64);
    void ClearGlyphs();
    std::unique_ptr<PixelBuffer> NewGlyphPixels(int width, int height);
    uint8_t* AcquireScratch(size_t size);
    void ReleaseScratch();
    // For a face that kerns: the pen's step from a single-byte character to the next one, rows[first]
    // [second], its advance plus the pair's kerning in 1/64 pixel; stored as step * 2 + 1, 0 while not
    // known yet. A row is made when its first character is met: a font only ever sees a few dozen. Until
    // then the slot points at a shared row of unknown steps (never written), so a look-up needs no test.
    struct StepRows {
        StepRows();
        std::atomic<std::atomic<int32_t>*> rows[256];
        std::vector<std::unique_ptr<std::atomic<int32_t>[]>> owned; // under the lock
    };
    mutable std::unique_ptr<StepRows> steps_;
    mutable std::atomic<bool> stepsChecked_{false};
    // The advances of the single-byte characters, next to each other for measuring; UnknownAdvance
    // until the glyph is made. They do not depend on the glyph layout, only on the selected font.
    static constexpr int32_t UnknownAdvance = INT32_MIN;
    std::atomic<int32_t> byteAdvances_[256];

    // Guards filling the table. A glyph, once published, never changes until the font is re-initialised,
    // so readers that find one need no lock.
    mutable std::mutex lock_;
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
