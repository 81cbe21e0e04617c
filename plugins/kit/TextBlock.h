#pragma once
// A text of several lines in one colour, broken between words to the widget's width (and at line
// feeds); a word wider than the line is cut on a character boundary of the active code page. Lines
// that do not fit the widget's height are left out.
#include "ui/core/Widget.h"

#include <cstdint>
#include <string>
#include <vector>

namespace postern {
class GlyphFont;
}

namespace postern::plugins {

class TextBlock final : public Widget {
public:
    static const WidgetClassInfo ClassInfo;

    explicit TextBlock(GlyphFont* font) : font_(font) {}

    const WidgetClassInfo* GetClassInfo() const override { return &ClassInfo; }

    void SetText(const std::string& text);
    void SetTextColour(uint32_t colour);
    // Centres every line (message box) instead of aligning them left.
    void SetCentred(bool centred);

    const std::string& text() const { return text_; }
    uint32_t textColour() const { return colour_; }
    const std::vector<std::string>& lines() const { return lines_; }
    int lineHeight() const;

    bool OnPaint(int absX, int absY, int width, int height) override;
    void OnSized(int width, int height) override;

private:
    void Rewrap();

    GlyphFont* font_; // the window's, not owned
    std::string text_;
    std::vector<std::string> lines_;
    uint32_t colour_ = 0xFF000000u;
    bool centred_ = false;
};

// The text broken into lines of at most width pixels in font.
std::vector<std::string> WrapText(const std::string& text, GlyphFont* font, int width);

} // namespace postern::plugins
