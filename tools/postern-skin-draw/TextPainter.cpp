/*
 * Opens a glyph-cache font for a face and pixel height, measures and draws byte strings glyph by
 * glyph, and finds the largest size at which a string fits a width. Width and Draw both move the
 * pen by Advance, so a measured width is exactly the distance Draw covers, and DrawCentred depends
 * on that. Each byte is looked up as one glyph, and a byte with no glyph is skipped by both.
 */
#include "TextPainter.h"

#include <cmath>
#include <cstring>

namespace postern::skindraw {

std::unique_ptr<TextFont> TextFont::Open(const char* face, int emHeight, bool bold) {
    auto text = std::make_unique<TextFont>();
    platform::LogFont logical;
    // The height is passed negated, which in the LOGFONT convention asks for the em height rather
    // than the cell height.
    logical.height = -emHeight;
    logical.weight = bold ? platform::FW_BOLD : platform::FW_NORMAL;
    logical.charSet = platform::DEFAULT_CHARSET;
    // At most FaceNameSize - 1 bytes are copied, so a longer face name is cut short.
    std::strncpy(logical.faceName, face, platform::FaceNameSize - 1);
    if (!text->font_.InitGlyphFont(&logical, GlyphStyleGrey))
        return nullptr;
    text->emHeight_ = emHeight;
    const Glyph* capital = text->font_.GetGlyph('H');
    // With no usable 'H' the cap height is estimated as 70% of the em, e.g. em 20 gives 14.
    text->capHeight_ = capital && !capital->blank ? capital->boxHeight : emHeight * 7 / 10;
    return text;
}

int TextFont::Advance(const Glyph& glyph) const {
    // A space rasterises to nothing and carries no advance of its own.
    if (glyph.blank || glyph.cellIncX <= 0)
        return static_cast<int>(std::lround(emHeight_ * 0.32));
    return glyph.cellIncX;
}

int TextFont::Width(std::string_view text) {
    int width = 0;
    for (char c : text)
        if (const Glyph* glyph = font_.GetGlyph(static_cast<unsigned char>(c)))
            width += Advance(*glyph);
    return width;
}

void TextFont::Draw(Painter& painter, float x, float baseline, std::string_view text, const Colour& colour) {
    int penX = static_cast<int>(std::lround(x));
    // Glyph tops are offsets from the line's top, which is the ascent above the baseline.
    const int top = static_cast<int>(std::lround(baseline)) - font_.metrics().ascent;
    for (char c : text) {
        const Glyph* glyph = font_.GetGlyph(static_cast<unsigned char>(c));
        if (!glyph)
            continue;
        if (!glyph->blank)
            for (int gy = 0; gy < glyph->boxHeight; ++gy)
                for (int gx = 0; gx < glyph->boxWidth; ++gx) {
                    // The top byte of each glyph pixel is its coverage; pixels with none are not
                    // blended.
                    const float coverage = static_cast<float>(glyph->pixels->At(gx, gy) >> 24) / 255.0f;
                    if (coverage > 0.0f)
                        painter.Blend(penX + glyph->originX + gx, top + glyph->top + gy, colour, coverage);
                }
        penX += Advance(*glyph);
    }
}

void TextFont::DrawCentred(Painter& painter, const Box& box, std::string_view text, const Colour& colour) {
    // For example, a box at x 10 and 100 wide with text 41 wide starts at 39.5, which is floored
    // to 39.
    const float x = box.x + (box.w - static_cast<float>(Width(text))) / 2.0f;
    Draw(painter, std::floor(x), std::floor(BaselineFor(box.y + box.h / 2.0f)), text, colour);
}

std::unique_ptr<TextFont> FitFont(const char* face, int emHeight, bool bold, std::string_view text,
                                  int width) {
    // A new font is opened at every size. Size 8 is returned even when the text is still too wide,
    // and a failed open returns nullptr at once without trying smaller sizes.
    for (int size = emHeight; size >= 8; --size) {
        auto font = TextFont::Open(face, size, bold);
        if (!font || font->Width(text) <= width || size == 8)
            return font;
    }
    // Reached only when emHeight is below 8.
    return nullptr;
}

} // namespace postern::skindraw
