/*
 * Draws and drives a push button. The mouse handlers keep two flags, hover_ and pressed_, and
 * invalidate after each change. OnPaint reads those flags together with the enabled state to pick
 * the face and text colours and a one-pixel downward shift. A click that arrives while the button
 * is enabled goes to the owner with the button's id. FillSoftBox builds the cut-corner shape from
 * five rectangle fills and is shared with other widgets.
 */
#include "PlainButton.h"

#include "PluginLook.h"
#include "res/Canvas.h"
#include "res/GlyphFont.h"
#include "ui/controls/ControlDrawing.h"

#include <utility>

namespace postern::plugins {

const WidgetClassInfo PlainButton::ClassInfo{"PlainButton", 0, &Widget::ClassInfo};

void FillSoftBox(Canvas& canvas, int x, int y, int width, int height, uint32_t colour) {
    // Below 5 pixels the two-pixel insets of the top and bottom rows would leave them empty or
    // inverted, so a plain rectangle is drawn instead.
    if (width < 5 || height < 5) {
        canvas.FillRect({x, y, x + width, y + height}, colour);
        return;
    }
    // Rows mirror top to bottom: inset 2, inset 1, full width down to height-3, inset 1, inset 2.
    // For a box of 10 by 8 at (0,0), row 0 spans x 2..8, row 1 spans 1..9, rows 2 to 5 span the
    // full width, row 6 spans 1..9 and row 7 spans 2..8.
    canvas.FillRect({x + 2, y, x + width - 2, y + 1}, colour);
    canvas.FillRect({x + 1, y + 1, x + width - 1, y + 2}, colour);
    canvas.FillRect({x, y + 2, x + width, y + height - 2}, colour);
    canvas.FillRect({x + 1, y + height - 2, x + width - 1, y + height - 1}, colour);
    canvas.FillRect({x + 2, y + height - 1, x + width - 2, y + height}, colour);
}

PlainButton::PlainButton(int id, std::string caption, bool primary, GlyphFont* font)
    : id_(id), caption_(std::move(caption)), primary_(primary), font_(font) {}

bool PlainButton::OnPaint(int absX, int absY, int width, int height) {
    Canvas* canvas = GetCanvas();
    if (canvas == nullptr)
        return true;
    platform::Rect area{absX, absY, absX + width, absY + height};
    if (!UpdateScreenRect(area, false))
        return true;
    const bool enabled = IsEnabled();
    // The pressed look needs the pointer still over the button, so dragging off while held shows
    // the resting face again.
    const bool down = pressed_ && hover_ && enabled;
    const int shift = down ? 1 : 0;
    uint32_t face;
    uint32_t text;
    if (!enabled) {
        face = look::Hairline;
        text = look::Faint;
    } else if (primary_) {
        face = down ? look::AccentDeep : hover_ ? look::AccentLight : look::Accent;
        text = look::White;
    } else {
        face = down ? look::AccentTint : hover_ ? look::Footer : look::Paper;
        text = look::Ink;
    }
    // A soft shadow under the face, then the border of a secondary button, then the face.
    FillSoftBox(*canvas, absX, absY + 1 + shift, width, height - 1, 0x261C3461u);
    if (primary_ || !enabled) {
        FillSoftBox(*canvas, absX, absY + shift, width, height - 1, face);
    } else {
        FillSoftBox(*canvas, absX, absY + shift, width, height - 1, look::ControlBorder);
        // The inner box is inset one pixel on each side: it ends at absY+height-2+shift against
        // the outer box's absY+height-1+shift, which leaves a one-pixel border all round.
        FillSoftBox(*canvas, absX + 1, absY + 1 + shift, width - 2, height - 3, face);
    }
    TextSize size = MeasureGlyphFontText(font_, caption_);
    int x = absX + (width - size.width) / 2;
    // Centres the caption in the face's height (height-1) and moves it with the face. With height
    // 30 and a text height of 14, the caption sits 7 pixels below the face's top.
    int y = absY + shift + (height - 1 - size.height) / 2;
    DrawClippedText(*canvas, font_, x, y, caption_, text, area);
    return true;
}

void PlainButton::OnMouseEnter() {
    hover_ = true;
    Invalidate(false);
}

void PlainButton::OnMouseLeave() {
    hover_ = false;
    Invalidate(false);
}

void PlainButton::OnLeftButton(int, int, MouseAction action) {
    switch (action) {
    case MouseDown:
        pressed_ = true;
        // hover_ is set on press as well, so a press that arrives before any enter event still
        // shows the pressed face.
        hover_ = true;
        break;
    case MouseClick:
        pressed_ = false;
        // pressed_ is cleared in either case, but a disabled button sends no notification.
        if (IsEnabled())
            NotifyOwner(NotifyPlainButtonClicked, static_cast<platform::WParam>(id_), 0);
        break;
    // Every other action only releases the pressed look and notifies nobody.
    default:
        pressed_ = false;
        break;
    }
    Invalidate(false);
}

} // namespace postern::plugins
