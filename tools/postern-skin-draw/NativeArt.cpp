#include "NativeArt.h"

#include "Painter.h"
#include "Theme.h"

#include <cmath>

namespace postern::skindraw {

namespace {

using namespace theme;

// A balloon slice: 75 x 35, so that the nine-grid's corners (37 x 17) meet around a one-pixel middle
// and a balloon of the usual 33 pixels draws its corners only. The tail's tip sits 15 pixels in from
// its side, where the balloon anchors it; the body leaves 7 pixels for the white text window.
constexpr int BalloonWidth = 75;
constexpr int BalloonHeight = 35;
constexpr float Tail = 6.5f;

void DrawBalloon(Painter& p, float x, float y, bool up, bool left) {
    const Box body{x + 0.5f, y + (up ? Tail : 0.5f), BalloonWidth - 1.0f, BalloonHeight - Tail - 0.5f};
    const float tipX = left ? x + 15.5f : x + BalloonWidth - 15.5f;
    const float tipY = up ? y + 0.5f : y + BalloonHeight - 0.5f;
    const float baseY = up ? body.y + 1.5f : body.Bottom() - 1.5f;
    auto triangle = [&](float px, float py, float grow) {
        // The tail: the region between two slanted sides and the body, grown outwards by grow.
        const float dy = up ? py - tipY : tipY - py;
        const float half = dy * 1.05f;
        const float side = std::fabs(px - tipX) - half;
        const float beyondBase = up ? py - baseY : baseY - py;
        return std::max({side * 0.74f - grow, -dy - grow, beyondBase});
    };
    auto shape = [&](float px, float py, float grow) {
        const float box = RoundBoxDistance(body.Inset(-grow), 5.0f + grow, px, py);
        return std::min(box, triangle(px, py, grow));
    };
    const Box area{x, y, static_cast<float>(BalloonWidth), static_cast<float>(BalloonHeight)};
    p.FillShape(
        area, [&](float px, float py) { return shape(px, py, 0); }, Solid(Rgb(0x9AA8BA)));
    p.FillShape(
        area, [&](float px, float py) { return shape(px, py, -1.0f); }, Solid(Paper()));
}

// The face: a white field with a one-pixel border and rounded ends. It is 20 rows high and stretched
// to the combo box's 22 by its painter (which repeats two middle rows).
constexpr int FaceHeight = 20;

} // namespace

SliceSheet DrawBalloonSheet() {
    SliceSheet sheet;
    sheet.name = "balloon";
    // Two columns, two rows, with a gap so that no slice samples its neighbour.
    sheet.pixels = PixelBuffer::Create(2 * BalloonWidth + 2, 2 * BalloonHeight + 2, 0);
    if (!sheet.pixels)
        return sheet;
    Painter p(*sheet.pixels);
    const struct {
        const char* name;
        bool up, left;
    } kinds[] = {{"up_left", true, true},
                 {"up_right", true, false},
                 {"down_left", false, true},
                 {"down_right", false, false}};
    for (int i = 0; i < 4; ++i) {
        const int x = (i % 2) * (BalloonWidth + 2), y = (i / 2) * (BalloonHeight + 2);
        DrawBalloon(p, static_cast<float>(x), static_cast<float>(y), kinds[i].up, kinds[i].left);
        sheet.slices.push_back({kinds[i].name, {x, y, BalloonWidth, BalloonHeight}});
    }
    return sheet;
}

SliceSheet DrawComboSheet() {
    SliceSheet sheet;
    sheet.name = "combo";
    sheet.pixels = PixelBuffer::Create(64, 96, 0);
    if (!sheet.pixels)
        return sheet;
    Painter p(*sheet.pixels);

    // Face: one 16-pixel field cut into 6 + 4 + 6.
    const Box face{0.5f, 0.5f, 15, FaceHeight - 1.0f};
    p.FillRoundBox(face, FieldRadius, Solid(Paper()));
    p.StrokeRoundBox(face, FieldRadius, 1.0f, FieldBorder());
    sheet.slices.push_back({"face_left", {0, 0, 6, FaceHeight}});
    sheet.slices.push_back({"face_middle", {6, 0, 4, FaceHeight}});
    sheet.slices.push_back({"face_right", {10, 0, 6, FaceHeight}});

    // Disabled: a pale veil stretched over the face.
    p.Clear({18, 0, 4, 4}, Rgb(0xEEF1F5, 0.62f));
    sheet.slices.push_back({"disabled", {18, 0, 4, 4}});

    // Arrows (20 x 20): a chevron; hot adds a tinted plate and the accent colour.
    for (int hot = 0; hot < 2; ++hot) {
        const float x = 24.0f + static_cast<float>(hot) * 20.0f;
        if (hot)
            p.FillRoundBox({x + 2, 2, 16, 16}, 3.5f, Solid(AccentTint()));
        const float chevron[] = {x + 6.5f, 8.5f, x + 10.0f, 12.0f, x + 13.5f, 8.5f};
        p.Polyline(chevron, 3, 1.6f, hot ? Accent() : Muted());
        sheet.slices.push_back({hot ? "arrow_2" : "arrow_1", {24 + hot * 20, 0, 20, 20}});
    }

    // A list row's highlight (stretched over the row) and its account icon.
    p.FillRoundBox({0, 22, 4, 32}, 0, VerticalGradient(22, Rgb(0xEDF3FE), 54, Rgb(0xE3ECFD)));
    sheet.slices.push_back({"item_highlight", {0, 22, 4, 32}});
    const float cx = 8 + 23, cy = 22 + 15.5f;
    p.FillCircle(cx, cy, 13, VerticalGradient(cy - 13, Rgb(0xDCE7FB), cy + 13, Rgb(0xC9DAF8)));
    p.FillCircle(cx, cy - 3.5f, 4.6f, Solid(Accent()));
    p.FillShape(
        {cx - 13, cy - 13, 26, 26},
        [&](float x, float y) {
            // Shoulders: the lower half of an ellipse, cut by the disc.
            const float shoulders = std::hypot((x - cx) / 8.5f, (y - (cy + 10.5f)) / 7.5f) * 7.5f - 7.5f;
            return std::max(shoulders, std::hypot(x - cx, y - cy) - 12.5f);
        },
        Solid(Accent()));
    sheet.slices.push_back({"item_icon", {8, 22, 46, 31}});

    // Delete buttons (16 x 16): a grey cross; hot, a red disc with a white cross.
    for (int hot = 0; hot < 2; ++hot) {
        const float x = static_cast<float>(hot * 18), y = 58;
        if (hot)
            p.FillCircle(x + 8, y + 8, 7.5f, Solid(Danger()));
        const Colour ink = hot ? Paper() : Faint();
        p.Line(x + 5.2f, y + 5.2f, x + 10.8f, y + 10.8f, 1.5f, ink);
        p.Line(x + 10.8f, y + 5.2f, x + 5.2f, y + 10.8f, 1.5f, ink);
        sheet.slices.push_back({hot ? "delete_3" : "delete_1", {hot * 18, 58, 16, 16}});
    }
    return sheet;
}

} // namespace postern::skindraw
