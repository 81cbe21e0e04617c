/*
 * Keeps brushes and fonts in one process-wide, mutex-guarded table keyed by tagged handles. Add
 * hands out a counter shifted past the tag bits. Read copies an entry out only when its variant
 * holds the asked-for type, and Remove erases it unless it is stock. The delete calls read first
 * with their own type, so a handle of the other kind fails before reaching Remove, which checks no
 * type. Stock brushes and the stock font enter the table on first request, flagged stock so
 * deletes keep them.
 */
#include "native/GdiObjects.h"

#include <map>
#include <mutex>
#include <variant>

namespace postern::native {

namespace {

// A hollow brush has no meaningful colour: GetBrushColour refuses it instead of returning the
// colour field.
struct Brush {
    bool hollow = false;
    ColourRef colour = 0;
};

// Keeps the record the font was opened from beside the glyph font, so GetFontLogFont answers from
// the table alone.
struct FontEntry {
    platform::LogFont logFont;
    std::shared_ptr<GlyphFont> font;
};

// The low bits tell brushes from fonts, so a font handle handed to a brush call fails instead of
// finding some brush.
constexpr uintptr_t BrushTag = 0x1;
constexpr uintptr_t FontTag = 0x2;
// A handle is counter << 4 | tag, so the first object, a brush, gets 0x11 and a font added next
// gets 0x22; tags must fit below bit 4.
constexpr unsigned TagBits = 4;

class ObjectTable {
public:
    // A function-local static, built once on first use with thread-safe initialisation.
    static ObjectTable& Get() {
        static ObjectTable table;
        return table;
    }

    uintptr_t Add(uintptr_t tag, std::variant<Brush, FontEntry> object, bool stock = false) {
        std::lock_guard lock(lock_);
        // One counter serves both kinds, so even the number part never repeats between a brush and
        // a font.
        uintptr_t handle = (next_++ << TagBits) | tag;
        objects_.emplace(handle, Entry{std::move(object), stock});
        return handle;
    }
    bool Remove(uintptr_t handle) {
        std::lock_guard lock(lock_);
        auto it = objects_.find(handle);
        if (it == objects_.end())
            return false;
        // A stock entry is found and reported deleted but stays in the table, so its handle keeps
        // working.
        if (!it->second.stock)
            objects_.erase(it);
        return true;
    }
    template <typename T> bool Read(uintptr_t handle, T* out) {
        std::lock_guard lock(lock_);
        auto it = objects_.find(handle);
        // The variant check, not the tag, is what makes a font handle fail in a brush call.
        if (it == objects_.end() || !std::holds_alternative<T>(it->second.object))
            return false;
        *out = std::get<T>(it->second.object);
        return true;
    }

private:
    struct Entry {
        std::variant<Brush, FontEntry> object;
        bool stock = false;
    };
    std::mutex lock_;
    // Starting at 1 keeps every handle non-zero, leaving 0 for None.
    uintptr_t next_ = 1;
    std::map<uintptr_t, Entry> objects_;
};

struct StockBrushes {
    BrushHandle white, black, hollow;
};

// Adds the three stock brushes once, in the order white, black, hollow; later calls return the
// same handles.
const StockBrushes& Stock() {
    static const StockBrushes stock{
        BrushHandle{ObjectTable::Get().Add(BrushTag, Brush{false, Rgb(255, 255, 255)}, true)},
        BrushHandle{ObjectTable::Get().Add(BrushTag, Brush{false, 0}, true)},
        BrushHandle{ObjectTable::Get().Add(BrushTag, Brush{true, 0}, true)}};
    return stock;
}

constexpr int StockFontHeight = 12;

// Null when the glyph font cannot be set up from the record; both font creators turn that into
// FontHandle::None.
std::shared_ptr<GlyphFont> OpenFont(const platform::LogFont& logFont) {
    auto font = std::make_shared<GlyphFont>();
    if (!font->InitGlyphFont(&logFont, 0))
        return nullptr;
    // Smooth as the desktop draws text, unless the program asked for hard edges.
    constexpr uint8_t NonAntialiasedQuality = 3;
    if (logFont.quality != NonAntialiasedQuality)
        font->FollowSystemEdges();
    return font;
}

} // namespace

BrushHandle CreateSolidBrush(ColourRef colour) {
    // The mask drops bits above blue, e.g. 0x01FF0000 is stored as 0x00FF0000.
    return BrushHandle{ObjectTable::Get().Add(BrushTag, Brush{false, colour & 0xFFFFFF})};
}

BrushHandle GetStockBrush(int which) {
    switch (which) {
    case WHITE_BRUSH:
        return Stock().white;
    case BLACK_BRUSH:
        return Stock().black;
    case NULL_BRUSH:
        return Stock().hollow;
    default:
        return BrushHandle::None;
    }
}

// Reading as a Brush first makes a font handle return false instead of being removed.
bool DeleteBrush(BrushHandle brush) {
    Brush b;
    return ObjectTable::Get().Read(static_cast<uintptr_t>(brush), &b) &&
           ObjectTable::Get().Remove(static_cast<uintptr_t>(brush));
}

bool GetBrushColour(BrushHandle brush, ColourRef* colour) {
    Brush b;
    if (!ObjectTable::Get().Read(static_cast<uintptr_t>(brush), &b) || b.hollow)
        return false;
    if (colour)
        *colour = b.colour;
    return true;
}

bool IsHollowBrush(BrushHandle brush) {
    Brush b;
    return ObjectTable::Get().Read(static_cast<uintptr_t>(brush), &b) && b.hollow;
}

FontHandle CreateFontIndirect(const platform::LogFont& logFont) {
    std::shared_ptr<GlyphFont> font = OpenFont(logFont);
    if (!font)
        return FontHandle::None;
    return FontHandle{ObjectTable::Get().Add(FontTag, FontEntry{logFont, std::move(font)})};
}

FontHandle GetStockFont() {
    // Runs once: if the font cannot be opened, None is kept and every later call returns None
    // without trying again.
    static const FontHandle stock = [] {
        platform::LogFont logFont;
        logFont.height = StockFontHeight;
        logFont.weight = platform::FW_NORMAL;
        std::shared_ptr<GlyphFont> font = OpenFont(logFont);
        if (!font)
            return FontHandle::None;
        return FontHandle{ObjectTable::Get().Add(FontTag, FontEntry{logFont, std::move(font)}, true)};
    }();
    return stock;
}

bool DeleteFont(FontHandle font) {
    FontEntry entry;
    return ObjectTable::Get().Read(static_cast<uintptr_t>(font), &entry) &&
           ObjectTable::Get().Remove(static_cast<uintptr_t>(font));
}

bool GetFontLogFont(FontHandle font, platform::LogFont* logFont) {
    FontEntry entry;
    if (!ObjectTable::Get().Read(static_cast<uintptr_t>(font), &entry))
        return false;
    if (logFont)
        *logFont = entry.logFont;
    return true;
}

std::shared_ptr<GlyphFont> LookupFont(FontHandle font) {
    FontEntry entry;
    return ObjectTable::Get().Read(static_cast<uintptr_t>(font), &entry) ? entry.font : nullptr;
}

// Fixed colours, not read from any desktop setting; COLOR_WINDOWTEXT and unknown indices both give
// black.
ColourRef GetSysColor(int index) {
    switch (index) {
    case COLOR_WINDOW:
    case COLOR_HIGHLIGHTTEXT:
        return Rgb(255, 255, 255);
    case COLOR_BTNFACE:
        return Rgb(240, 240, 240);
    case COLOR_HIGHLIGHT:
        return Rgb(0, 120, 215);
    case COLOR_GRAYTEXT:
        return Rgb(109, 109, 109);
    case COLOR_WINDOWTEXT:
    default:
        return 0;
    }
}

} // namespace postern::native
