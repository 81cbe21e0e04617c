/*
 * Keeps a text, its wrapped lines and a colour. Any change to the text or the size rewraps at the
 * widget's width, and paint only draws the stored lines. WrapText splits the text at line feeds
 * into paragraphs and packs space-separated words greedily. A word too wide for an empty line is
 * cut by FittingPrefix, which steps over double-byte pairs.
 */
#include "TextBlock.h"

#include "platform/text/CodePage.h"
#include "res/Canvas.h"
#include "res/GlyphFont.h"
#include "ui/controls/ControlDrawing.h"

namespace postern::plugins {

const WidgetClassInfo TextBlock::ClassInfo{"TextBlock", 0, &Widget::ClassInfo};

namespace {

int Width(GlyphFont* font, std::string_view text) {
    return MeasureGlyphFontText(font, text).width;
}

// The bytes of the longest start of word that fits width, never half a double-byte character, and
// at least one character so that the wrap always advances.
size_t FittingPrefix(std::string_view word, GlyphFont* font, int width) {
    size_t fits = 0;
    size_t at = 0;
    while (at < word.size()) {
        // A lead byte in the last position counts as a single byte.
        size_t step =
            platform::IsDBCSLeadByte(static_cast<uint8_t>(word[at])) && at + 1 < word.size() ? 2 : 1;
        // The first character is always taken, because the check needs fits > 0, so a width
        // narrower than one character still advances the wrap by a character.
        if (fits > 0 && Width(font, word.substr(0, at + step)) > width)
            break;
        at += step;
        fits = at;
    }
    return fits;
}

} // namespace

std::vector<std::string> WrapText(const std::string& text, GlyphFont* font, int width) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The test uses <= so that text ending in a line feed gives a final empty line: "a\n" becomes
    // ["a", ""].
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view paragraph(text.data() + start,
                                   (end == std::string::npos ? text.size() : end) - start);
        // CR LF line ends are treated like a bare LF.
        if (!paragraph.empty() && paragraph.back() == '\r')
            paragraph.remove_suffix(1);
        std::string line;
        size_t at = 0;
        while (at < paragraph.size()) {
            size_t wordEnd = paragraph.find(' ', at);
            if (wordEnd == std::string_view::npos)
                wordEnd = paragraph.size();
            std::string_view word = paragraph.substr(at, wordEnd - at);
            std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
            if (Width(font, candidate) <= width) {
                line = std::move(candidate);
                // at moves past the space; on the last word it reaches size+1, which ends the
                // loop.
                at = wordEnd + 1;
                continue;
            }
            // The word does not fit after the current text, so the line is closed and the same
            // word is tried again on an empty line; at is not advanced.
            if (!line.empty()) {
                lines.push_back(std::move(line));
                line.clear();
                continue; // the word starts the next line
            }
            // The word alone is too wide. Its fitting start becomes a line of its own, and the
            // loop continues with the rest of the word.
            size_t cut = FittingPrefix(word, font, width);
            lines.emplace_back(word.substr(0, cut));
            at += cut;
        }
        // A blank paragraph still gives one empty line, so blank lines keep their height.
        if (!line.empty() || paragraph.empty())
            lines.push_back(std::move(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

void TextBlock::SetText(const std::string& text) {
    text_ = text;
    Rewrap();
}

void TextBlock::SetTextColour(uint32_t colour) {
    colour_ = colour;
    Invalidate(false);
}

void TextBlock::SetCentred(bool centred) {
    centred_ = centred;
    Invalidate(false);
}

int TextBlock::lineHeight() const {
    // "Ag" covers both ascender and descender; 4 pixels of spacing are added between lines.
    return MeasureGlyphFontText(font_, "Ag").height + 4;
}

void TextBlock::OnSized(int, int) {
    Rewrap();
}

void TextBlock::Rewrap() {
    // Empty text gives no lines at all, whereas WrapText would return one empty line.
    lines_ = text_.empty() ? std::vector<std::string>{} : WrapText(text_, font_, GetWidth());
    Invalidate(false);
}

bool TextBlock::OnPaint(int absX, int absY, int width, int height) {
    Canvas* canvas = GetCanvas();
    platform::Rect area{absX, absY, absX + width, absY + height};
    if (canvas == nullptr || !UpdateScreenRect(area, false))
        return true;
    int y = absY;
    const int step = lineHeight();
    for (const std::string& line : lines_) {
        // Drawing stops at the first line whose glyph height (step-4) would pass the bottom. With
        // a height of 40 and a step of 18, lines are drawn at 0 and 18, and the one at 36 is left
        // out.
        if (y + step - 4 > absY + height)
            break;
        // Each line is centred by its own measured width.
        int x = centred_ ? absX + (width - MeasureGlyphFontText(font_, line).width) / 2 : absX;
        DrawClippedText(*canvas, font_, x, y, line, colour_, area);
        y += step;
    }
    return true;
}

} // namespace postern::plugins
