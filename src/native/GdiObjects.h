#pragma once
// Brushes and fonts by handle, the way the skinned windows pass them around: in window messages
// (WM_SETFONT, WM_GETFONT, the colour requests) and through drawing contexts. A handle is a number in
// a process-wide table; it is never reused, so a deleted handle fails every call for good. Fonts are
// glyph fonts of the text renderer, shared by every drawing context that selects them.
#include "platform/text/Font.h"
#include "res/GlyphFont.h"

#include <cstdint>
#include <memory>

namespace postern::native {

// Colours are 0x00BBGGRR values, as the skinned windows write them.
using ColourRef = uint32_t;
constexpr ColourRef Rgb(unsigned red, unsigned green, unsigned blue) {
    return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}
// An opaque pixel of a PixelBuffer (0xAARRGGBB) in that colour.
constexpr uint32_t ColourToPixel(ColourRef colour) {
    return 0xFF000000u | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

enum class BrushHandle : std::uintptr_t { None = 0 };
enum class FontHandle : std::uintptr_t { None = 0 };

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5; // the hollow brush: filling with it leaves the pixels alone
constexpr int DEFAULT_GUI_FONT = 17;

BrushHandle CreateSolidBrush(ColourRef colour);
// WHITE_BRUSH, BLACK_BRUSH or NULL_BRUSH; None for anything else.
BrushHandle GetStockBrush(int which);
// Deleting a stock brush succeeds and keeps it. False for an unknown handle.
bool DeleteBrush(BrushHandle brush);
// The colour of a solid brush; false for the hollow brush and unknown handles.
bool GetBrushColour(BrushHandle brush, ColourRef* colour);
bool IsHollowBrush(BrushHandle brush);

// A font for a logical-font record (height, weight, face, ...); None when no font can be opened.
FontHandle CreateFontIndirect(const platform::LogFont& logFont);
// The font controls use until they are given one (DEFAULT_GUI_FONT).
FontHandle GetStockFont();
// Deleting the stock font succeeds and keeps it. Drawing contexts that still hold the font keep
// drawing with it until they select another; the handle itself is dead at once.
bool DeleteFont(FontHandle font);
// The record the font was created from; false for an unknown handle.
bool GetFontLogFont(FontHandle font, platform::LogFont* logFont);
// The glyph font behind a handle, or null.
std::shared_ptr<GlyphFont> LookupFont(FontHandle font);

// System colours (GetSysColor).
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_GRAYTEXT = 17;
// 0 (black) for an index the system does not know.
ColourRef GetSysColor(int index);

} // namespace postern::native
