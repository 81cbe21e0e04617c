/*
 * Both helpers draw through the canvas: text goes to the current target as a tinted text record,
 * and a line is a filled rectangle one pixel wide.
 */
#include "ui/controls/ControlDrawing.h"

namespace postern {

bool DrawClippedText(Canvas& canvas, GlyphFont* font, int x, int y, std::string_view text, uint32_t colour,
                     const platform::Rect& clip) {
    CanvasSurface* target = canvas.currentTarget();
    if (target == nullptr || font == nullptr || clip.IsEmpty())
        return false;
    // An empty target clip counts as no limit, so the caller's clip alone applies; otherwise only
    // their overlap may show.
    platform::Rect limit = target->clip.IsEmpty() ? clip : platform::IntersectRects(target->clip, clip);
    if (limit.IsEmpty())
        return false;
    TextRecord record{};
    record.font = font;
    record.x = x;
    record.y = y;
    record.mode = TextMode::Tint;
    record.colour = colour;
    record.clip = limit;
    return target->RecordText(record, text.data(), text.size());
}

void DrawVerticalLine(Canvas& canvas, int x, int top, int bottom, uint32_t colour) {
    // The rectangle's right and bottom edges are exclusive, hence the +1: x = 5, top = 2, bottom =
    // 4 fills column 5, rows 2 to 4.
    canvas.FillRect(platform::Rect{x, top, x + 1, bottom + 1}, colour);
}

} // namespace postern
