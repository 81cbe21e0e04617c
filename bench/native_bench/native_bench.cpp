// A line of text drawn through a drawing context (font by handle, formatted in a rectangle the way the
// skinned windows draw their texts) side by side with the glyph renderer drawing the same line at the
// same place from its cache: the context should add little to the drawing itself.
#include "BenchReport.h"
#include "BenchTiming.h"
#include "native/DrawingContext.h"
#include "native/GdiObjects.h"
#include "platform/text/CodePage.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace postern;
using namespace postern::native;

constexpr int BufferWidth = 397;
constexpr int BufferHeight = 286;
const std::string Line = "The quick brown fox jumps over"; // 30 characters

double MinSeconds() {
    return std::getenv("POSTERN_BENCH_QUICK") != nullptr ? 0.02 : 0.3;
}

} // namespace

int main() {
    if (!platform::SetActiveCodePage(936)) {
        std::printf("code page 936 is not available\n");
        return 1;
    }
    platform::LogFont logFont;
    logFont.height = 12;
    logFont.weight = platform::FW_NORMAL;
    std::snprintf(logFont.faceName, sizeof logFont.faceName, "%s", "DejaVu Sans");
    FontHandle font = CreateFontIndirect(logFont);
    auto direct = std::make_unique<GlyphFont>();
    auto ours = PixelBuffer::Create(BufferWidth, BufferHeight, 0xFFFFFFFF);
    auto theirs = PixelBuffer::Create(BufferWidth, BufferHeight, 0xFFFFFFFF);
    if (font == FontHandle::None || !direct->InitGlyphFont(&logFont, 0) || !ours || !theirs) {
        std::printf("no font\n");
        return 1;
    }
    DrawingContext dc(*ours);
    dc.SelectFont(font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(Rgb(32, 32, 32));
    direct->SetTextColour(0xFF202020);

    // The rectangle of a combo box item: the text starts 52 pixels in and is centred vertically.
    Rect item{52, 100, BufferWidth, 133};
    const unsigned format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
    const int lineHeight = direct->metrics().height;
    const int top = item.top + (item.Height() - lineHeight) / 2;
    const PixelRect clip{item.left, item.top, item.Width(), item.Height()};

    auto [formatted, anchor] = bench::Compare(
        [&] {
            Rect r = item;
            dc.DrawText(Line, &r, format);
        },
        [&] { direct->DrawText(*theirs, item.left, top, Line, clip, TextMode::Tint); }, MinSeconds());
    auto [textOut, anchor2] =
        bench::Compare([&] { dc.TextOut(52, top, Line); },
                       [&] { direct->DrawText(*theirs, 52, top, Line, clip, TextMode::Tint); }, MinSeconds());
    std::printf(
        "DrawText in a rectangle (single line, centred, end ellipsis): %.0f ns, glyph renderer %.0f ns\n",
        formatted * 1e9, anchor * 1e9);
    std::printf("TextOut: %.0f ns, glyph renderer %.0f ns (ratio %.3f)\n", textOut * 1e9, anchor2 * 1e9,
                textOut / anchor2);
    bench::AddGoal("dc_text_vs_glyphfont", formatted / anchor, "<=", 1.1);
    bench::PrintGoals();
    DeleteFont(font);
    return 0;
}
