#pragma once
// Helpers shared by the native-layer tests: fonts, pictures composed independently, comparisons.
#include "native/DrawingContext.h"
#include "platform/text/CodePage.h"
#include "res/GlyphFont.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace postern::testing {

constexpr const char* TestFace = "DejaVu Sans";

inline platform::LogFont TestLogFont(int height = 12, int weight = platform::FW_NORMAL) {
    platform::LogFont logFont;
    logFont.height = height;
    logFont.weight = weight;
    std::snprintf(logFont.faceName, sizeof logFont.faceName, "%s", TestFace);
    return logFont;
}

// The same face drawn straight through the glyph renderer, for pictures composed without a context:
// with the edges the configuration gives it, as the controls' fonts have them.
inline std::unique_ptr<GlyphFont> ReferenceFont(int height = 12) {
    auto font = std::make_unique<GlyphFont>();
    platform::LogFont logFont = TestLogFont(height);
    if (!font->InitGlyphFont(&logFont, 0))
        return nullptr;
    font->FollowSystemEdges();
    return font;
}

// Where two pictures of the same size first differ, as text; empty when they are equal.
inline std::string FirstDifference(const PixelBuffer& a, const PixelBuffer& b) {
    if (a.width() != b.width() || a.height() != b.height())
        return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.At(x, y) != b.At(x, y)) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): %08X vs %08X", x, y, a.At(x, y), b.At(x, y));
                return text;
            }
    return {};
}

inline std::unique_ptr<PixelBuffer> Picture(int width, int height, uint32_t fill) {
    return PixelBuffer::Create(width, height, fill);
}

} // namespace postern::testing
