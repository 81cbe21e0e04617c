/*
 * Keeps a label's text, font and colour, together with the measured size of the text. Each setter
 * that can change that size calls Remeasure. Remeasure uses the label's font, or the canvas
 * default when none is set, and on auto-size resizes the widget to the text. OnPaint places the
 * text by the alignment fields and clips it to the screen rectangle.
 */
#include "ui/controls/TextLabel.h"

#include "res/Canvas.h"
#include "ui/controls/ControlDrawing.h"

namespace postern {

const WidgetClassInfo TextLabel::ClassInfo{"TextLabel", 0, &Widget::ClassInfo};

size_t TextLabel::SetText(const char* text) {
    if (text == nullptr)
        text_.clear();
    else
        text_.assign(text);
    Remeasure();
    return text_.size();
}

GlyphFont* TextLabel::SetFont(GlyphFont* font) {
    GlyphFont* previous = font_;
    font_ = font;
    Remeasure();
    return previous;
}

void TextLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    Remeasure();
}

uint32_t TextLabel::SetTextColour(uint32_t colour) {
    colour_ = colour;
    Invalidate(true);
    return colour_;
}

void TextLabel::Remeasure() {
    // An empty text keeps the old measured size and auto-size does not shrink the widget; only a
    // repaint is asked for.
    if (!text_.empty()) {
        if (font_ == nullptr)
            if (Canvas* canvas = GetCanvas())
                font_ = canvas->defaultFont();
        TextSize size = font_ != nullptr ? font_->MeasureDrawnText(text_) : TextSize{};
        textWidth_ = size.width;
        textHeight_ = size.height;
        Invalidate(true);
        if (autoSize_)
            Resize(textWidth_, textHeight_);
    }
    Invalidate(true);
}

bool TextLabel::OnPaint(int absX, int absY, int width, int height) {
    if (text_.empty())
        return true;
    platform::Rect area{absX, absY, absX + width, absY + height};
    if (!UpdateScreenRect(area, false))
        return true;
    int x = absX, y = absY;
    // Centring works with negative free space too: width 40 and text 60 give x = absX - 10, so the
    // text overflows equally on both sides.
    if (horizontalAlign == AlignCentre)
        x += (width - textWidth_) / 2;
    else if (horizontalAlign == AlignFar)
        x += width - textWidth_;
    if (verticalAlign == AlignCentre)
        y += (height - textHeight_) / 2;
    else if (verticalAlign == AlignFar)
        y += height - textHeight_;
    if (Canvas* canvas = GetCanvas())
        DrawClippedText(*canvas, font_, x, y, text_, colour_, GetScreenRect());
    return true;
}

} // namespace postern
