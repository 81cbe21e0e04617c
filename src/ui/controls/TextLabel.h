#pragma once
// A widget that shows one text in one colour and font, aligned inside its rectangle, and by default
// takes the size of the text. It has no input of its own.
#include "ui/core/Widget.h"

#include <cstdint>
#include <string>

namespace postern {

class GlyphFont;

class TextLabel : public Widget {
public:
    static const WidgetClassInfo ClassInfo;

    // Alignment values: centre, right (bottom); anything else is left (top).
    static constexpr int AlignCentre = 0;
    static constexpr int AlignFar = 1;
    static constexpr int AlignNear = -1;

    const WidgetClassInfo* GetClassInfo() const override { return &ClassInfo; }

    // nullptr empties the label. Returns the new length in bytes.
    size_t SetText(const char* text);
    // Returns the previous font; nullptr goes back to the canvas default at the next re-measure.
    GlyphFont* SetFont(GlyphFont* font);
    void SetAutoSize(bool autoSize);
    uint32_t SetTextColour(uint32_t colour);

    const std::string& text() const { return text_; }
    GlyphFont* font() const { return font_; }
    uint32_t textColour() const { return colour_; }
    int textWidth() const { return textWidth_; }
    int textHeight() const { return textHeight_; }
    bool autoSize() const { return autoSize_; }

    bool OnPaint(int absX, int absY, int width, int height) override;

    int horizontalAlign = AlignNear;
    int verticalAlign = AlignNear;

private:
    void Remeasure();

    int32_t textWidth_ = 0;
    int32_t textHeight_ = 0;
    bool autoSize_ = true;
    uint32_t colour_ = 0xFFFFFFFF;
    GlyphFont* font_ = nullptr; // not owned
    std::string text_;
};

} // namespace postern
