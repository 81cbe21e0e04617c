#pragma once
// Drawing steps the controls share on top of the canvas: text in a colour of its own limited to a
// rectangle (the font's own colour is left alone), and a one-pixel vertical line.
#include "platform/window/Window.h"
#include "res/Canvas.h"

#include <cstdint>
#include <string_view>

namespace postern {

// Records text with its pen at (x, y) in colour, limited to clip and the target's own clip. False
// without a frame, a font, or when nothing can show.
bool DrawClippedText(Canvas& canvas, GlyphFont* font, int x, int y, std::string_view text, uint32_t colour,
                     const platform::Rect& clip);

// A line from (x, top) to (x, bottom), both ends included.
void DrawVerticalLine(Canvas& canvas, int x, int top, int bottom, uint32_t colour);

} // namespace postern
