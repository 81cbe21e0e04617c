/*
 * Paints a widget's skin image as separate pieces placed around its rectangle. OnPaint passes the
 * paint rectangle to UpdateScreenRect and reads each frame's natural size. It then places every
 * piece for the layout its frame count selects, stretches the middle pieces over the space the
 * fixed pieces leave, and draws them on the widget's canvas. Counts other than 2, 3, 4, 8 and 9 go
 * to the widget's plain image drawing. Every position is an absolute coordinate taken from the
 * paint rectangle.
 */
#include "ui/controls/SlicedPanel.h"

#include "res/Canvas.h"
#include "res/SkinImage.h"

#include <array>

namespace postern {

const WidgetClassInfo SlicedPanel::ClassInfo{"SlicedPanel", 0, &Widget::ClassInfo};

namespace {

constexpr int MaxPieces = 9;

struct Piece {
    const SkinFrame* frame = nullptr;
    int x = 0, y = 0, w = 0, h = 0;
};

int NaturalWidth(const SkinFrame* frame) {
    if (frame == nullptr)
        return 0;
    // An explicit frame width wins. A width of 0 or less falls back to the image's own width, and
    // a frame without an image measures 0.
    return frame->width > 0 ? frame->width : (frame->image ? frame->image->width() : 0);
}

int NaturalHeight(const SkinFrame* frame) {
    if (frame == nullptr)
        return 0;
    return frame->height > 0 ? frame->height : (frame->image ? frame->image->height() : 0);
}

} // namespace

bool SlicedPanel::OnPaint(int absX, int absY, int width, int height) {
    const int L = absX, T = absY, R = absX + width, B = absY + height, W = width, H = height;
    // When UpdateScreenRect reports false, nothing is drawn, but the paint still counts as
    // handled.
    if (!UpdateScreenRect(platform::Rect{L, T, R, B}, false))
        return true;
    int count = GetFrameCount();
    if (count != 2 && count != 3 && count != 4 && count != 8 && count != 9)
        return DrawImage(absX, absY, width, height);

    // Value-initialised, so unused entries keep a null frame and zero size. Both loops stop at
    // count - 1.
    std::array<Piece, MaxPieces> p{};
    for (int i = 0; i < count; ++i) {
        p[i].frame = GetImageFrame(i);
        p[i].w = NaturalWidth(p[i].frame);
        p[i].h = NaturalHeight(p[i].frame);
    }
    auto at = [&p](int i, int x, int y) {
        p[i].x = x;
        p[i].y = y;
    };
    switch (count) {
    case 2:
        at(0, L, T);
        if (vertical)
            at(1, L, B - p[0].h);
        else
            at(1, R - p[0].w, T);
        break;
    case 3:
        at(0, L, T);
        if (vertical) {
            at(1, L, T + p[0].h);
            // The middle piece takes what the two ends leave: H = 60 with ends of 10 and 15 gives
            // a middle 35 high, starting at T + 10.
            p[1].h = H - p[0].h - p[2].h;
            at(2, L, B - p[2].h);
        } else {
            at(1, L + p[0].w, T);
            p[1].w = W - p[0].w - p[2].w;
            at(2, R - p[2].w, T);
        }
        break;
    case 4:
        at(0, L, T);
        // Four corners keep their natural size and sit in the four corners; nothing is stretched
        // and the middle stays empty.
        at(1, R - p[1].w, T);
        at(2, L, B - p[2].h);
        at(3, R - p[3].w, B - p[3].h);
        break;
    case 8: {
        // top-left, top, top-right, left, right, bottom-left, bottom, bottom-right
        int w0 = p[0].w, w2 = p[2].w, w4 = p[4].w, w5 = p[5].w, w7 = p[7].w;
        // Natural sizes are read once here, so a stretched size written below never moves another
        // piece.
        int h0 = p[0].h, h2 = p[2].h, h5 = p[5].h, h6 = p[6].h, h7 = p[7].h;
        at(0, L, T);
        at(1, L + w0, T);
        p[1].w = W - w0 - w2;
        at(2, R - w2, T);
        at(3, L, T + h0);
        p[3].h = H - h0 - h6;
        // The right edge starts below the top-right corner and the left edge below the top-left
        // corner, so corners of different heights each keep their own.
        at(4, R - w4, T + h2);
        p[4].h = H - h2 - h7;
        at(5, L, B - h5);
        at(6, L + w5, B - h6);
        p[6].w = W - w5 - w7;
        at(7, R - w7, B - h7);
        break;
    }
    case 9: {
        // top-left, top, top-right, left, centre, right, bottom-left, bottom, bottom-right
        int w0 = p[0].w, w2 = p[2].w, w3 = p[3].w, w5 = p[5].w, w6 = p[6].w, w8 = p[8].w;
        int h0 = p[0].h, h1 = p[1].h, h2 = p[2].h, h6 = p[6].h, h7 = p[7].h, h8 = p[8].h;
        at(0, L, T);
        at(1, L + w0, T);
        p[1].w = W - w0 - w2;
        at(2, R - w2, T);
        at(3, L, T + h0);
        p[3].h = H - h0 - h6;
        // The centre starts after the left edge's width and the top edge's height: W = 100 with w3
        // = 8 and w5 = 12 gives a centre 80 wide at L + 8.
        at(4, L + w3, T + h1);
        p[4].w = W - w3 - w5;
        p[4].h = H - h1 - h7;
        at(5, R - w5, T + h2);
        p[5].h = H - h2 - h8;
        at(6, L, B - h6);
        at(7, L + w6, B - h7);
        p[7].w = W - w6 - w8;
        at(8, R - w8, B - h8);
        break;
    }
    default:
        break;
    }

    Canvas* canvas = GetCanvas();
    if (canvas == nullptr)
        return true;
    for (int i = 0; i < count; ++i) {
        // The canvas reads a size of 0 as "natural size": a piece squeezed to nothing (or less) must
        // not be drawn at all.
        if (p[i].frame == nullptr || p[i].w <= 0 || p[i].h <= 0)
            continue;
        // Each piece is given its computed width and height rather than 0, so a stretched piece
        // fills its space.
        canvas->DrawFrame(nullptr, p[i].x, p[i].y, p[i].w, p[i].h, 0, p[i].frame);
    }
    return true;
}

} // namespace postern
