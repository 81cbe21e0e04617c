#include "res/GlyphFont.h"

#include "platform/os/Memory.h"
#include "platform/text/CodePage.h"
#include "res/PixelKernels.h"
#include "support/Logger.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <type_traits>

namespace postern {

namespace {

constexpr int32_t NewFontHeight = 12;
// Pixels per block of the glyph store: room for a few hundred glyphs of ordinary sizes.
constexpr size_t StoreBlockPixels = 16384;

// Coverage levels 0 … 64 of grey glyph bitmaps to alpha 0 … 255, rounded to nearest.
constexpr auto GreyTable = [] {
    struct Table {
        uint8_t alpha[65];
    } table{};
    for (unsigned level = 0; level <= 64; ++level)
        table.alpha[level] = static_cast<uint8_t>((level * 255 + 32) / 64);
    return table;
}();
static_assert(GreyTable.alpha[0] == 0 && GreyTable.alpha[64] == 255);

// Log a missing face once per name, and a refused code-page setting once per process.
void NoteFallback(const platform::LogFont& logicalFont, const platform::Font& font) {
    static std::mutex lock;
    static std::set<std::string> reported;
    static bool codePageReported = false;
    std::lock_guard guard(lock);
    if (!codePageReported) {
        codePageReported = true;
        std::string rejected = platform::RejectedCodePageSetting();
        if (!rejected.empty())
            LogMessage(Trace, "code page setting '%s' is not supported; using %u", rejected.c_str(),
                       platform::GetACP());
    }
    if (!font.FellBack())
        return;
    std::string name(logicalFont.faceName, strnlen(logicalFont.faceName, platform::FaceNameSize));
    if (reported.insert(name).second)
        LogMessage(Trace, "font '%s' is not installed; using '%s'", name.c_str(), font.FamilyName().c_str());
}

} // namespace

GlyphFont::GlyphFont() : glyphs_(new std::atomic<Glyph*>[GlyphCount]()) {
    logicalFont_.height = NewFontHeight;
    logicalFont_.weight = platform::FW_NORMAL;
    logicalFont_.charSet = platform::DEFAULT_CHARSET;
    std::strncpy(logicalFont_.faceName, platform::DefaultFaceName, platform::FaceNameSize - 1);
    for (auto& advance : byteAdvances_)
        advance.store(UnknownAdvance, std::memory_order_relaxed);
}

GlyphFont::~GlyphFont() {
    ClearGlyphs();
}

void GlyphFont::ClearGlyphs() {
    // Only the slots ever filled: walking all 65,535 of a table that is mostly empty (or was just
    // made) cost more than a whole first frame's text.
    for (uint16_t code : filled_)
        delete glyphs_[code].exchange(nullptr, std::memory_order_relaxed);
    filled_.clear();
    store_ = GlyphStore{};
}

void GlyphFont::StoreBlockDeleter::operator()(uint32_t* block) const {
    platform::FreePages(block, bytes);
}

std::unique_ptr<PixelBuffer> GlyphFont::NewGlyphPixels(int width, int height) {
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return nullptr;
    int stride = PixelBuffer::StrideFor(width);
    // Every glyph starts on a 16-byte boundary: strides are multiples of 4 pixels.
    size_t count = static_cast<size_t>(stride) * static_cast<size_t>(height);
    if (store_.blocks.empty() || store_.capacity - store_.used < count) {
        size_t size = std::max(count, StoreBlockPixels);
        // Fresh anonymous memory is zero, which is what a glyph's pixels (spare ones included) must
        // start as, and populating a block in one go costs far less than faulting its pages in one by
        // one as glyphs arrive.
        void* memory = platform::AllocatePages(size * sizeof(uint32_t));
        if (!memory)
            return nullptr;
        StoreBlock block(static_cast<uint32_t*>(memory), StoreBlockDeleter{size * sizeof(uint32_t)});
        try {
            store_.blocks.push_back(std::move(block));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        store_.used = 0;
        store_.capacity = size;
        store_.bytes += size * sizeof(uint32_t);
    }
    uint32_t* pixels = store_.blocks.back().get() + store_.used;
    auto buffer = PixelBuffer::Wrap(width, height, pixels, stride);
    if (buffer)
        store_.used += count;
    return buffer;
}

bool GlyphFont::InitGlyphFont(const platform::LogFont* logicalFont, uint32_t flags) {
    // Drawing may go on in other threads, but selecting a font replaces the glyphs under them: only
    // the thread that owns the font selects.
    owner_.Check("A glyph font");
    std::lock_guard guard(lock_);
    if (logicalFont)
        logicalFont_ = *logicalFont;
    if (flags != 0) {
        if (flags & GlyphStyleHeavy)
            logicalFont_.weight = platform::FW_HEAVY;
        else if (flags & GlyphStyleBold)
            logicalFont_.weight = platform::FW_BOLD;
        else if (flags & GlyphStyleLight)
            logicalFont_.weight = platform::FW_LIGHT;
        logicalFont_.italic = (flags & GlyphStyleItalic) ? 1 : 0;
        logicalFont_.underline = (flags & GlyphStyleUnderline) ? 1 : 0;
    }
    auto font = platform::Font::Create(logicalFont_);
    if (!font) {
        LogMessage(Trace, "no font can be opened for face '%.*s', height %d",
                   static_cast<int>(platform::FaceNameSize), logicalFont_.faceName, logicalFont_.height);
        return false;
    }
    NoteFallback(logicalFont_, *font);
    font_ = std::move(font);
    ClearGlyphs();
    steps_.reset();
    stepsChecked_.store(false, std::memory_order_relaxed);
    for (auto& advance : byteAdvances_)
        advance.store(UnknownAdvance, std::memory_order_relaxed);
    metrics_ = font_->Metrics();
    glyphFormat_ = (flags & GlyphStyleGrey) ? platform::GGO_GRAY8_BITMAP : platform::GGO_BITMAP;
    charSpacing_ = 0;
    lineSpacing_ = 0;
    textColour_ = 0xFF000000;
    return true;
}

uint8_t* GlyphFont::AcquireScratch(size_t size) {
    if (size == 0 || scratch_.blockInUse)
        return nullptr;
    uint8_t* block = nullptr;
    if (size <= SmallScratchSize) {
        if (!scratch_.smallBlock) {
            scratch_.smallBlock.reset(new (std::nothrow) uint8_t[SmallScratchSize]());
            if (!scratch_.smallBlock)
                return nullptr;
            scratch_.smallSize = SmallScratchSize;
        }
        block = scratch_.smallBlock.get();
    } else {
        if (scratch_.largeSize < size) {
            scratch_.largeBlock.reset(new (std::nothrow) uint8_t[size]());
            scratch_.largeSize = scratch_.largeBlock ? size : 0;
            if (!scratch_.largeBlock)
                return nullptr;
        }
        block = scratch_.largeBlock.get();
    }
    scratch_.sizeInUse = size;
    scratch_.blockInUse = block;
    return block;
}

void GlyphFont::ReleaseScratch() {
    scratch_.sizeInUse = 0;
    scratch_.blockInUse = nullptr;
}

std::unique_ptr<Glyph> GlyphFont::Rasterise(unsigned code) {
    platform::GlyphMetrics gm;
    uint32_t size = font_->GetGlyphOutline(code, glyphFormat_, &gm, 0, nullptr);
    if (size == platform::GDI_ERROR)
        return nullptr;
    if (size == 0) {
        // Nothing to draw, but the pen still moves on (a space).
        auto glyph = BlankGlyph(gm.advance64);
        if (glyph)
            glyph->cellIncX = gm.cellIncX;
        return glyph;
    }
    uint8_t* bits = AcquireScratch(size);
    if (!bits)
        return nullptr;
    std::unique_ptr<Glyph> glyph;
    if (font_->GetGlyphOutline(code, glyphFormat_, &gm, size, bits) == size) {
        auto width = static_cast<int>(gm.blackBoxX);
        auto height = static_cast<int>(gm.blackBoxY);
        auto pixels = NewGlyphPixels(width, height);
        if (pixels) {
            bool grey = glyphFormat_ == platform::GGO_GRAY8_BITMAP;
            size_t pitch = grey ? (gm.blackBoxX + 3) / 4 * 4 : (gm.blackBoxX + 31) / 32 * 4;
            for (int y = 0; y < height; ++y) {
                const uint8_t* src = bits + static_cast<size_t>(y) * pitch;
                uint32_t* row = pixels->Row(y);
                for (int x = 0; x < width; ++x) {
                    uint32_t alpha = grey ? GreyTable.alpha[std::min<uint8_t>(src[x], 64)]
                                          : ((src[x >> 3] >> (7 - (x & 7))) & 1) * 0xFF;
                    row[x] = alpha << 24;
                }
            }
            glyph = std::make_unique<Glyph>();
            glyph->pixels = std::move(pixels);
            glyph->boxWidth = width;
            glyph->boxHeight = height;
            glyph->originX = gm.originX;
            glyph->top = metrics_.ascent - gm.originY;
            glyph->cellIncX = gm.cellIncX;
            glyph->cellIncY = gm.cellIncY;
            glyph->advance64 = gm.advance64;
        }
    }
    ReleaseScratch();
    return glyph;
}

std::unique_ptr<Glyph> GlyphFont::BlankGlyph(int32_t advance64) {
    auto pixels = NewGlyphPixels(metrics_.aveCharWidth, metrics_.height);
    if (!pixels)
        return nullptr;
    auto glyph = std::make_unique<Glyph>();
    glyph->pixels = std::move(pixels);
    glyph->boxWidth = metrics_.aveCharWidth;
    glyph->boxHeight = metrics_.height;
    glyph->advance64 = advance64;
    glyph->blank = true;
    return glyph;
}

const Glyph* GlyphFont::GetGlyph(unsigned code) {
    if (code >= GlyphCount)
        return nullptr;
    if (Glyph* glyph = glyphs_[code].load(std::memory_order_acquire))
        return glyph;
    std::lock_guard guard(lock_);
    if (Glyph* glyph = glyphs_[code].load(std::memory_order_relaxed))
        return glyph;
    if (!font_)
        return nullptr;
    std::unique_ptr<Glyph> glyph = Rasterise(code);
    if (!glyph)
        glyph = BlankGlyph(metrics_.aveCharWidth * 64);
    if (!glyph)
        return nullptr;
    filled_.push_back(static_cast<uint16_t>(code)); // first, so that a failure here leaks nothing
    Glyph* published = glyph.release();
    glyphs_[code].store(published, std::memory_order_release);
    if (code < 256)
        byteAdvances_[code].store(published->advance64, std::memory_order_relaxed);
    return published;
}

void GlyphFont::FollowSystemEdges() {
    owner_.Check("A glyph font");
    std::lock_guard guard(lock_);
    uint32_t format = font_ && font_->Antialiased() ? platform::GGO_GRAY8_BITMAP : platform::GGO_BITMAP;
    if (format == glyphFormat_)
        return;
    // Blank glyphs take pixels from the store too: an empty store means no glyph to drop.
    if (!store_.blocks.empty())
        ClearGlyphs();
    glyphFormat_ = format;
}

namespace {
// The row of every first character not met yet: all steps unknown. Only StepRow hands out rows to
// write, and never this one.
std::atomic<int32_t> NoStepsYet[256] = {};
} // namespace

GlyphFont::StepRows::StepRows() {
    for (auto& row : rows)
        row.store(NoStepsYet, std::memory_order_relaxed);
}

const GlyphFont::StepRows* GlyphFont::MakeStepTable() const {
    std::lock_guard guard(lock_);
    if (!stepsChecked_.load(std::memory_order_relaxed)) {
        // Faces that do not kern (most of those for ideographs alone) cost no table.
        if (font_ && font_->HasKerning())
            steps_.reset(new (std::nothrow) StepRows);
        stepsChecked_.store(true, std::memory_order_release);
    }
    return steps_.get();
}

std::atomic<int32_t>* GlyphFont::StepRow(unsigned first) const {
    StepRows& steps = *steps_;
    if (std::atomic<int32_t>* row = steps.rows[first].load(std::memory_order_acquire); row != NoStepsYet)
        return row;
    std::lock_guard guard(lock_);
    if (std::atomic<int32_t>* row = steps.rows[first].load(std::memory_order_relaxed); row != NoStepsYet)
        return row;
    try {
        steps.owned.emplace_back(new std::atomic<int32_t>[256]());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    std::atomic<int32_t>* row = steps.owned.back().get();
    steps.rows[first].store(row, std::memory_order_release);
    return row;
}

int32_t GlyphFont::PairStep(unsigned first, unsigned second, const uint8_t* lineStart,
                            const uint8_t* end) const {
    // One shaping run for the whole line: a line met once tends to be drawn and measured again, and a
    // run costs about as much as a single pair.
    const platform::ByteClasses& classes = platform::ActiveByteClasses();
    std::vector<unsigned> codes;
    std::u32string characters;
    for (const uint8_t* p = lineStart; p < end;) {
        unsigned code = *p++;
        if ((classes.of[code] & platform::ByteClasses::Lead) && p < end &&
            (classes.of[*p] & platform::ByteClasses::Trail))
            code = code << 8 | *p++;
        if (code == '\r' || code == '\n')
            break;
        codes.push_back(code);
        char32_t c = platform::CharCodeToUnicode(code);
        characters.push_back(c ? c : U'\uFFFD');
    }
    // Only pairs of single-byte characters are kerned, and each run of them is shaped on its own: the
    // shaper takes its script from the run's first letter, so an ideograph before a Latin run would
    // otherwise leave the run unkerned, and that step would stick for every later line.
    std::vector<int32_t> adjust(codes.size(), 0);
    {
        std::lock_guard guard(lock_);
        for (size_t begin = 0; begin < codes.size();) {
            size_t stop = begin;
            while (stop < codes.size() && codes[stop] < 256)
                ++stop;
            if (stop - begin > 1)
                font_->Kerning(characters.data() + begin, stop - begin, adjust.data() + begin);
            begin = stop + 1;
        }
    }
    // The advances come from the glyphs, which take the lock themselves.
    auto stepOf = [&](unsigned a, int64_t kern) {
        return static_cast<int32_t>(std::clamp<int64_t>(AdvanceOf(a) + kern, -(1 << 29), 1 << 29) * 2 + 1);
    };
    for (size_t i = 0; i + 1 < codes.size(); ++i) {
        if ((codes[i] | codes[i + 1]) >= 256)
            continue;
        std::atomic<int32_t>* row = StepRow(codes[i]);
        if (row && row[codes[i + 1]].load(std::memory_order_relaxed) == 0) {
            int32_t unknown = 0;
            row[codes[i + 1]].compare_exchange_strong(unknown, stepOf(codes[i], adjust[i]),
                                                      std::memory_order_relaxed);
        }
    }
    // A pair the run could not reach (never the case for the line it came from) is not kerned.
    std::atomic<int32_t>* row = StepRow(first);
    if (!row)
        return stepOf(first, 0);
    int32_t unknown = 0;
    row[second].compare_exchange_strong(unknown, stepOf(first, 0), std::memory_order_relaxed);
    return row[second].load(std::memory_order_relaxed);
}

int64_t GlyphFont::Advance(unsigned code, const Glyph** glyph) const {
    const Glyph* found = LayoutGlyph(code);
    if (glyph)
        *glyph = found;
    return found ? found->advance64 : int64_t{metrics_.aveCharWidth} * 64;
}

// The one layout of the toolkit's text: drawing, measuring, carets, cuts and box sizes all follow it.
// Each character advances by its glyph's own advance, the face's kerning goes between single-byte
// characters, and the character spacing after every character; positions are kept in 1/64 pixel and
// a glyph sits at its position rounded to the pixel. Characters are decoded inline against the page's
// byte classes (a call per byte costs more than the rest together), and in a face that kerns a pair of
// single-byte characters costs one look-up: the step from one to the next.
template <bool NeedGlyphs, typename OnGlyph, typename OnLineEnd>
void GlyphFont::LayOut(std::string_view text, OnGlyph&& onGlyph, OnLineEnd&& onLineEnd) const {
    constexpr unsigned NoPrevious = 0x10000;
    // A measure passes no glyph callback: only the pen's travel counts.
    constexpr bool Measuring = std::is_null_pointer_v<std::remove_cvref_t<OnGlyph>>;
    const platform::ByteClasses& classes = platform::ActiveByteClasses();
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* const end = p + text.size();
    const uint8_t* lineStart = p;
    const StepRows* steps = text.size() > 1 ? StepTable() : nullptr;
    const unsigned firstLead = classes.firstLead;
    const int64_t spacing = int64_t{charSpacing_} * 64;
    int64_t position = 0;
    unsigned previous = NoPrevious;
    auto lineEnd = [&] {
        onLineEnd(previous == NoPrevious ? 0 : position + AdvanceOf(previous) + spacing);
        position = 0;
        previous = NoPrevious;
    };
    while (p < end) {
        // The common run: single-byte characters after a single-byte one, in a face that kerns, each
        // pair already met. Anything else (a byte at or above the page's lowest lead byte, a new pair)
        // takes the general way below; so do line breaks, as no step to one is ever stored.
        if (steps && previous < 256) {
            // The row of the character before is carried from one character to the next, and a
            // measure (no one looks at each glyph) sums the stored steps as they are and takes the
            // encoding and the spacing out once for the run: each stored value is step * 2 + 1.
            const uint8_t* const runStart = p;
            int64_t encoded = 0;
            const std::atomic<int32_t>* row = steps->rows[previous].load(std::memory_order_acquire);
            while (p < end) {
                unsigned code = *p;
                if (code >= firstLead)
                    break;
                int32_t step = row[code].load(std::memory_order_relaxed);
                if (step == 0)
                    break;
                ++p;
                if constexpr (Measuring) {
                    encoded += step;
                } else {
                    position += (step >> 1) + spacing;
                    onGlyph(NeedGlyphs ? LayoutGlyph(code) : nullptr, position);
                }
                row = steps->rows[code].load(std::memory_order_acquire);
            }
            // Every character the run took is a single byte.
            if (p != runStart)
                previous = p[-1];
            if constexpr (Measuring) {
                const int64_t count = p - runStart;
                position += ((encoded - count) >> 1) + count * spacing;
            }
            if (p == end)
                break;
        }
        unsigned code = *p++;
        if ((classes.of[code] & platform::ByteClasses::Lead) && p < end &&
            (classes.of[*p] & platform::ByteClasses::Trail))
            code = code << 8 | *p++;
        if (code == '\r' || code == '\n') {
            lineEnd();
            lineStart = p;
            continue;
        }
        if (previous != NoPrevious) {
            if (steps && (previous | code) < 256) {
                const std::atomic<int32_t>* row = steps->rows[previous].load(std::memory_order_acquire);
                int32_t step = row[code].load(std::memory_order_relaxed);
                if (step == 0)
                    step = PairStep(previous, code, lineStart, end);
                position += (step >> 1) + spacing;
            } else {
                position += AdvanceOf(previous) + spacing;
            }
        }
        if constexpr (!Measuring)
            onGlyph(NeedGlyphs ? LayoutGlyph(code) : nullptr, position);
        previous = code;
    }
    lineEnd();
}

namespace {
// A pen position in 1/64 pixel to the pixel a glyph is drawn at (rounded; floors below zero too).
int PenPixel(int64_t pen) {
    return static_cast<int>(std::clamp<int64_t>((pen + 32) >> 6, INT32_MIN / 2, INT32_MAX / 2));
}
} // namespace

bool GlyphFont::DrawText(PixelBuffer& dest, int x, int y, std::string_view text, const PixelRect& clip,
                         TextMode mode) {
    // Every tinted mode leaves the destination alone when the colour's alpha is 0.
    if ((textColour_ >> 24) == 0 || dest.pixels() == nullptr)
        return true;
    const PixelKernels& kernels = ActivePixelKernels();
    auto* blendRow = mode == TextMode::Add        ? kernels.addTinted
                     : mode == TextMode::Subtract ? kernels.subtractTinted
                                                  : kernels.tint;
    // The area a glyph may touch: the clip rectangle within the buffer.
    const long long areaLeft = std::max(0, clip.x);
    const long long areaTop = std::max(0, clip.y);
    const long long areaRight =
        std::min<long long>(dest.width(), static_cast<long long>(clip.x) + clip.width);
    const long long areaBottom =
        std::min<long long>(dest.height(), static_cast<long long>(clip.y) + clip.height);

    long long penY = y;
    auto drawGlyph = [&](const Glyph* glyph, int64_t pen) {
        if (!glyph || glyph->blank)
            return;
        // The glyph's box cut to the area; what is cut off on the left or at the top is skipped
        // inside the glyph too.
        long long left = static_cast<long long>(x) + PenPixel(pen) + glyph->originX;
        long long top = penY + glyph->top;
        long long right = left + glyph->boxWidth;
        long long x0 = std::max(left, areaLeft);
        long long y0 = std::max(top, areaTop);
        long long x1 = std::min(right, areaRight);
        long long y1 = std::min(top + glyph->boxHeight, areaBottom);
        if (x0 >= x1 || y0 >= y1)
            return;
        const PixelBuffer& src = *glyph->pixels;
        auto sx = static_cast<int>(x0 - left);
        auto sy = static_cast<int>(y0 - top);
        auto w = static_cast<int>(x1 - x0);
        // Glyph rows are narrower than a SIMD step, which would leave them all to the kernels'
        // per-pixel tails. When nothing is cut off on the right, the row may run on over the
        // glyph's spare pixels instead: they are transparent, and the modes never change a
        // destination pixel under a transparent one.
        if (x1 == right) {
            int padded = std::min({(w + 7) & ~7, src.stride() - sx, dest.stride() - static_cast<int>(x0)});
            w = std::max(w, padded);
        }
        for (long long row = y0; row < y1; ++row)
            blendRow(dest.Row(static_cast<int>(row)) + x0, src.Row(sy + static_cast<int>(row - y0)) + sx, w,
                     textColour_);
    };
    LayOut<true>(text, drawGlyph, [&](int64_t) { penY += lineSpacing_ + metrics_.height; });
    return true;
}

TextSize GlyphFont::MeasureText(std::string_view text) const {
    return Measure(text, false);
}

TextSize GlyphFont::MeasureDrawnText(std::string_view text) {
    return Measure(text, true);
}

std::vector<int> GlyphFont::CharacterPositions(std::string_view text) const {
    std::vector<int> positions;
    LayOut<false>(
        text, [&](const Glyph*, int64_t pen) { positions.push_back(PenPixel(pen)); }, [](int64_t) {});
    return positions;
}

TextSize GlyphFont::Measure(std::string_view text, bool ink) const {
    int widest = 0;
    int inkRight = 0;
    int lines = 0;
    auto lineEnd = [&](int64_t pen) {
        widest = std::max({widest, PenPixel(pen), inkRight});
        inkRight = 0;
        ++lines;
    };
    if (!ink) {
        LayOut<false>(text, nullptr, lineEnd);
        return {widest, metrics_.height + (lines - 1) * (lineSpacing_ + metrics_.height)};
    }
    LayOut<true>(
        text,
        [&](const Glyph* glyph, int64_t pen) {
            if (glyph && !glyph->blank)
                inkRight = std::max(inkRight, PenPixel(pen) + glyph->originX + glyph->boxWidth);
        },
        lineEnd);
    return {widest, metrics_.height + (lines - 1) * (lineSpacing_ + metrics_.height)};
}

size_t GlyphFont::MemoryUsage() const {
    size_t total = sizeof(GlyphFont) + sizeof(std::atomic<Glyph*>) * GlyphCount;
    for (unsigned code = 0; code < GlyphCount; ++code)
        if (glyphs_[code].load(std::memory_order_acquire))
            total += sizeof(Glyph) + sizeof(PixelBuffer);
    if (steps_)
        total += sizeof(StepRows) + steps_->owned.size() * 256 * sizeof(std::atomic<int32_t>);
    return total + store_.bytes + store_.blocks.capacity() * sizeof(void*) + scratch_.smallSize +
           scratch_.largeSize;
}

std::unique_ptr<GlyphFont> CreateGlyphFont(const char* faceName, int height) {
    platform::LogFont logicalFont;
    logicalFont.height = height;
    logicalFont.weight = platform::FW_NORMAL;
    logicalFont.charSet = platform::DEFAULT_CHARSET;
    if (faceName)
        std::strncpy(logicalFont.faceName, faceName, platform::FaceNameSize - 1);
    auto font = std::make_unique<GlyphFont>();
    if (!font->InitGlyphFont(&logicalFont, 0))
        return nullptr;
    return font;
}

platform::LogFont GetGlyphFontLogFont(const GlyphFont* font) {
    return font ? font->logicalFont() : platform::LogFont{};
}

int GetGlyphFontHeight(const GlyphFont* font) {
    return font ? font->metrics().height : 0;
}

TextSize MeasureGlyphFontText(const GlyphFont* font, std::string_view text) {
    return font ? font->MeasureText(text) : TextSize{};
}

} // namespace postern
