#pragma once
// Text of the skin's images, rasterised by the toolkit's own glyph cache (antialiased glyphs) and laid
// out with each glyph's own advance, so labels drawn into images match proportional type.
#include "Painter.h"

#include "res/GlyphFont.h"

#include <memory>
#include <string_view>

namespace postern::skindraw {

class TextFont {
public:
    // A face by name at an em height in pixels; bold for the heavier weight. nullptr when no font opens.
    static std::unique_ptr<TextFont> Open(const char* face, int emHeight, bool bold);

    int Width(std::string_view text);
    // The height of capital letters, for centring a line optically.
    int CapHeight() const { return capHeight_; }
    int Ascent() const { return font_.metrics().ascent; }
    // Draws the text with its baseline at y.
    void Draw(Painter& painter, float x, float baseline, std::string_view text, const Colour& colour);
    // Centred in the box (horizontally and on the capital height).
    void DrawCentred(Painter& painter, const Box& box, std::string_view text, const Colour& colour);
    // The baseline that centres capitals on y.
    float BaselineFor(float centreY) const { return centreY + static_cast<float>(capHeight_) / 2.0f; }

private:
    int Advance(const Glyph& glyph) const;
    GlyphFont font_;
    int emHeight_ = 0;
    int capHeight_ = 0;
};

// The largest font up to emHeight (down to 8) in which the text fits the width.
std::unique_ptr<TextFont> FitFont(const char* face, int emHeight, bool bold, std::string_view text,
                                  int width);

} // namespace postern::skindraw
