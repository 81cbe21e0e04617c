/*
 * Draws a row or column of three slices, or a nine-part frame, into a rectangle. Corners and end
 * parts keep their own size, and the parts between them are stretched to fill the gap. Each part
 * is positioned from its neighbours' sizes, so a part is drawn only when the neighbours that bound
 * it are set.
 */
#include "skin/NineGrid.h"

#include "skin/PaintBuffer.h"

namespace postern::skin {

using platform::Rect;

void NineGrid::Draw(PaintBuffer& buffer, const Rect& r) const {
    switch (mode_) {
    // Both ends keep their width and take the full height. The centre is drawn only when both ends
    // exist, because its span is measured from them. Example: r {0,0,200,30} with a left end 10
    // wide and a right end 12 wide gives a centre of {10,0,188,30}.
    case Horizontal: {
        const ImageSlice* left = Get(Left);
        const ImageSlice* centre = Get(Centre);
        const ImageSlice* right = Get(Right);
        if (left)
            buffer.DrawSliceStretched(left, {r.left, r.top, r.left + left->width(), r.bottom});
        if (left && centre && right)
            buffer.DrawSliceStretched(centre,
                                      {r.left + left->width(), r.top, r.right - right->width(), r.bottom});
        if (right)
            buffer.DrawSliceStretched(right, {r.right - right->width(), r.top, r.right, r.bottom});
        break;
    }
    // This is the column form of the row case: the ends keep their height and the centre fills
    // between them. Example: r {0,0,40,100} with a top 6 high and a bottom 8 high gives a centre
    // of {0,6,40,92}.
    case Vertical: {
        const ImageSlice* top = Get(Top);
        const ImageSlice* centre = Get(Centre);
        const ImageSlice* bottom = Get(Bottom);
        if (top)
            buffer.DrawSliceStretched(top, {r.left, r.top, r.right, r.top + top->height()});
        if (top && centre && bottom)
            buffer.DrawSliceStretched(centre,
                                      {r.left, r.top + top->height(), r.right, r.bottom - bottom->height()});
        if (bottom)
            buffer.DrawSliceStretched(bottom, {r.left, r.bottom - bottom->height(), r.right, r.bottom});
        break;
    }
    case Full:
        DrawFull(buffer, r, true);
        break;
    case Frame:
        // Frame is Full without the centre, so whatever is already in the middle shows through.
        DrawFull(buffer, r, false);
        break;
    // Mode value 2, or any other value, draws nothing.
    default:
        break;
    }
}

void NineGrid::DrawFull(PaintBuffer& buffer, const Rect& r, bool withCentre) const {
    const ImageSlice* tl = Get(TopLeft);
    const ImageSlice* t = Get(Top);
    const ImageSlice* tr = Get(TopRight);
    const ImageSlice* l = Get(Left);
    const ImageSlice* c = withCentre ? Get(Centre) : nullptr;
    const ImageSlice* rt = Get(Right);
    const ImageSlice* bl = Get(BottomLeft);
    const ImageSlice* b = Get(Bottom);
    const ImageSlice* br = Get(BottomRight);

    // The top edge spans from the top-left corner's right side to the top-right corner's left
    // side, at the top part's own height, so it needs both corners.
    if (tl) {
        buffer.DrawSlice(tl, r.left, r.top);
        if (t && tr)
            buffer.DrawSliceStretched(
                t, {r.left + tl->width(), r.top, r.right - tr->width(), r.top + t->height()});
    }
    if (tr)
        buffer.DrawSlice(tr, r.right - tr->width(), r.top);
    // Left edge and centre are measured from the top-left corner. The centre's far corner comes
    // from the bottom-right part. Example: r {0,0,100,60} with 8x8 corners gives a centre of
    // {8,8,92,52}.
    if (tl) {
        if (l && bl)
            buffer.DrawSliceStretched(
                l, {r.left, r.top + tl->height(), r.left + l->width(), r.bottom - bl->height()});
        if (c && br)
            buffer.DrawSliceStretched(c, {r.left + tl->width(), r.top + tl->height(), r.right - br->width(),
                                          r.bottom - br->height()});
    }
    // The right edge runs from under the top-right corner to above the bottom-right corner, at the
    // right part's width.
    if (tr && rt && br)
        buffer.DrawSliceStretched(
            rt, {r.right - rt->width(), r.top + tr->height(), r.right, r.bottom - br->height()});
    if (bl) {
        buffer.DrawSlice(bl, r.left, r.bottom - bl->height());
        // The bottom edge lies between the bottom corners at the bottom part's height, flush with
        // r.bottom.
        if (b && br)
            buffer.DrawSliceStretched(
                b, {r.left + bl->width(), r.bottom - b->height(), r.right - br->width(), r.bottom});
    }
    if (br)
        buffer.DrawSlice(br, r.right - br->width(), r.bottom - br->height());
}

} // namespace postern::skin
