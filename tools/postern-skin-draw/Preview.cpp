/*
 * Composes a picture for judging a drawn skin. ComposePreview opens three fonts and finds the
 * combo and balloon slice sheets. ComposeWindow then lays the login frames out at fixed window
 * positions and cuts the round corners. On a 940 x 800 canvas, ComposePreview draws that window
 * with a shadow, a busy variant beside it, a labelled grid of the login sheets' frames, and below
 * them a password field with its ring, four balloons and an open combo list. Image copies go
 * through Put, which samples the nearest source pixel and blends at full coverage. A missing font,
 * sheet or buffer makes the whole preview null, while a missing frame or slice is simply left out.
 */
#include "Preview.h"

#include "LoginArt.h"
#include "Painter.h"
#include "TextPainter.h"
#include "Theme.h"

#include <algorithm>
#include <cmath>

namespace postern::skindraw {

namespace {

using namespace theme;

// Copies a source rectangle over the destination rectangle, stretched to the nearest source pixel of
// each destination pixel's centre (as the window's canvas and the native painter stretch).
void Put(Painter& p, const PixelBuffer& src, const PixelRect& from, int x, int y, int w = 0, int h = 0) {
    // A width or height of 0 keeps the source size, so a copy is unscaled unless a size is given.
    w = w > 0 ? w : from.width;
    h = h > 0 ? h : from.height;
    if (from.width <= 0 || from.height <= 0)
        return;
    for (int dy = 0; dy < h; ++dy)
        for (int dx = 0; dx < w; ++dx) {
            // Each destination pixel centre maps to one source pixel. Stretching a 4-pixel-wide
            // source to 8, dx 0 reads 1*4/16 = column 0, dx 3 reads 7*4/16 = 1 and dx 7 reads
            // 15*4/16 = 3, so every source column appears twice.
            const int sx = from.x + (dx * 2 + 1) * from.width / (2 * w);
            const int sy = from.y + (dy * 2 + 1) * from.height / (2 * h);
            const uint32_t pixel = src.At(sx, sy);
            // The packed pixel is read with alpha in the top byte and red, green and blue below
            // it, turned into a straight-alpha Colour and blended over at full coverage, so
            // transparent source pixels leave the destination showing.
            p.Blend(x + dx, y + dy,
                    {static_cast<float>((pixel >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((pixel >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(pixel & 0xFF) / 255.0f, static_cast<float>(pixel >> 24) / 255.0f},
                    1.0f);
        }
}

const FrameSheet* Find(const DrawnSkin& skin, const char* name) {
    for (const FrameSheet& sheet : skin.login)
        if (sheet.name == name)
            return &sheet;
    return nullptr;
}

const SliceSheet* FindNative(const DrawnSkin& skin, const char* name) {
    for (const SliceSheet& sheet : skin.native)
        if (sheet.name == name)
            return &sheet;
    return nullptr;
}

void PutFrame(Painter& p, const DrawnSkin& skin, const char* name, int frame, int x, int y) {
    // Nothing is drawn when the sheet is missing or the frame index is past its last frame.
    if (const FrameSheet* sheet = Find(skin, name); sheet && frame < static_cast<int>(sheet->frames.size()))
        Put(p, *sheet->pixels, sheet->frames[frame], x, y);
}

void PutSlice(Painter& p, const SliceSheet& sheet, const char* name, int x, int y, int w = 0, int h = 0) {
    if (const Slice* slice = sheet.Find(name))
        Put(p, *sheet.pixels, slice->rect, x, y, w, h);
}

// The combo box's face as its painter draws it: white, the three face slices stretched to the box's
// height, the arrow at its right end.
void PutComboFace(Painter& p, const SliceSheet& combo, const PixelRect& r, bool hot, bool disabled) {
    // The face area is replaced first, light grey when disabled, so the slices blend onto an
    // opaque ground instead of onto what was already there.
    p.Clear({static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
             static_cast<float>(r.height)},
            disabled ? Rgb(0xF0F0EC) : Paper());
    const Slice* left = combo.Find("face_left");
    const Slice* right = combo.Find("face_right");
    if (!left || !right)
        return;
    // The three face slices keep their own widths but are stretched two rows taller than drawn;
    // the middle one fills whatever width remains between the two ends.
    PutSlice(p, combo, "face_left", r.x, r.y, left->rect.width, left->rect.height + 2);
    PutSlice(p, combo, "face_middle", r.x + left->rect.width, r.y,
             r.width - left->rect.width - right->rect.width, left->rect.height + 2);
    PutSlice(p, combo, "face_right", r.x + r.width - right->rect.width, r.y, right->rect.width,
             right->rect.height + 2);
    if (disabled)
        PutSlice(p, combo, "disabled", r.x + 1, r.y + 1, r.width - 2, r.height - 2);
    // The arrow keeps its own size and sits 21 pixels in from the right edge and one down; hot
    // picks the second arrow slice.
    PutSlice(p, combo, hot ? "arrow_2" : "arrow_1", r.x + r.width - 21, r.y + 1);
}

// The balloon as the nine-grid with margins 37, 17, 37, 17 draws it at w x h, with a line of text
// on the white text window.
void PutBalloon(Painter& p, const SliceSheet& balloon, const char* direction, int x, int y, int w, int h,
                TextFont& font, const char* text) {
    const Slice* slice = balloon.Find(direction);
    if (!slice)
        return;
    const PixelRect s = slice->rect;
    const int L = 37, T = 17, R = 37, B = 17;
    // cw and ch are the stretched centre sizes, clamped at 0, while sw and sh are the centre sizes
    // in the source. The preview's 140 x 33 balloons give cw = 140 - 74 = 66 and ch = max(0, 33 -
    // 34) = 0.
    const int cw = std::max(0, w - L - R), ch = std::max(0, h - T - B);
    const int sw = s.width - L - R, sh = s.height - T - B;
    // The parts are three columns by three rows: corners are copied at their own size, edges are
    // stretched along one axis and the centre along both.
    struct Part {
        int sx, sy, swidth, sheight, dx, dy, dwidth, dheight;
    } parts[] = {
        {0, 0, L, T, 0, 0, L, T},
        {L, 0, sw, T, L, 0, cw, T},
        {s.width - R, 0, R, T, w - R, 0, R, T},
        {0, T, L, sh, 0, T, L, ch},
        {L, T, sw, sh, L, T, cw, ch},
        {s.width - R, T, R, sh, w - R, T, R, ch},
        {0, s.height - B, L, B, 0, h - B, L, B},
        {L, s.height - B, sw, B, L, h - B, cw, B},
        {s.width - R, s.height - B, R, B, w - R, h - B, R, B},
    };
    // Parts with no destination area are skipped. For a 33-pixel height this drops the whole
    // middle row, so the top and bottom rows meet.
    for (const Part& part : parts)
        if (part.dwidth > 0 && part.dheight > 0)
            Put(p, *balloon.pixels, {s.x + part.sx, s.y + part.sy, part.swidth, part.sheight}, x + part.dx,
                y + part.dy, part.dwidth, part.dheight);
    // A direction starting with 'u' starts the white text window 13 pixels down instead of 7. The
    // window is cleared inset 7 pixels at the sides and 20 pixels shorter than the balloon, which
    // is 13 rows for h = 33.
    const bool up = direction[0] == 'u';
    const int top = up ? 13 : 7;
    p.Clear({static_cast<float>(x + 7), static_cast<float>(y + top), static_cast<float>(w - 14),
             static_cast<float>(h - 20)},
            Paper());
    // The baseline comes from the text window's vertical centre and is floored to a whole pixel
    // row.
    font.Draw(p, static_cast<float>(x + 10),
              std::floor(font.BaselineFor(static_cast<float>(y + top) + (h - 20) / 2.0f)), text, Ink());
}

void CutRoundCorners(PixelBuffer& window) {
    const Box box{0, 0, static_cast<float>(window.width()), static_cast<float>(window.height())};
    for (int y = 0; y < window.height(); ++y)
        for (int x = 0; x < window.width(); ++x) {
            // Distance is taken at the pixel centre. Only pixels with d above -0.5, meaning near
            // or outside the rounded outline, are touched.
            const float d = RoundBoxDistance(box, WindowCornerRadius, x + 0.5f, y + 0.5f);
            if (d > -0.5f) {
                uint32_t& pixel = window.At(x, y);
                // Only the alpha byte changes, scaled by 0.5 - d clamped to 0…1: d = 0 on the
                // outline halves it, and d = 0.5 or more clears it. The colour bits stay, since
                // alpha is straight.
                const float keep = std::clamp(0.5f - d, 0.0f, 1.0f);
                pixel = (pixel & 0x00FFFFFF) | static_cast<uint32_t>(std::lround((pixel >> 24) * keep)) << 24;
            }
        }
}

std::unique_ptr<PixelBuffer> ComposeWindow(const DrawnSkin& skin, TextFont& label, TextFont& hint) {
    // The window buffer is created filled with 0 and needs the combo sheet for the account field;
    // without either there is no window.
    auto window = PixelBuffer::Create(WindowWidth, WindowHeight, 0);
    const SliceSheet* combo = FindNative(skin, "combo");
    if (!window || !combo)
        return nullptr;
    Painter p(*window);
    const int W = WindowWidth, H = WindowHeight;
    // The background goes first, since every later frame blends over it. Frame 1 of first_radio
    // and agreement, against frame 0 of second_radio and remember, sets the check states shown.
    PutFrame(p, skin, "background", 0, 0, 0);
    PutFrame(p, skin, "busy", 0, 6, 101);
    PutFrame(p, skin, "close", 0, W - 20 - 4, 4);
    PutFrame(p, skin, "first_radio", 1, 28, 121);
    PutFrame(p, skin, "second_radio", 0, 103, 121);
    PutComboFace(p, *combo, AccountField, false, false);
    hint.Draw(p, AccountField.x + 6, std::floor(hint.BaselineFor(AccountField.y + 11.0f)),
              "Account or e-mail", Faint());
    // Texts the window itself shows (caption, notice), in the colours it uses, for the whole picture.
    label.Draw(p, 53, 170, "Account", Rgb(0x000000));
    PutFrame(p, skin, "account_link", 0, 320, 150);
    PutFrame(p, skin, "password_link", 0, 320, 182);
    PutFrame(p, skin, "remember", 0, 102, 216);
    PutFrame(p, skin, "agreement", 1, 183, 216);
    PutFrame(p, skin, "notice", 0, 13, H - 14 - 11);
    label.Draw(p, 29, static_cast<float>(H - 14 - 10 + 10), "Read the service notice", Rgb(0x0000FF));
    PutFrame(p, skin, "login", 0, W - 84 - 17, H - 30 - 8);
    // Corners are cut last, so the trimming reaches everything drawn before it.
    CutRoundCorners(*window);
    return window;
}

} // namespace

std::unique_ptr<PixelBuffer> ComposePreview(const DrawnSkin& skin) {
    // Labels use size 10 and hints size 11 of the theme face; the heading font differs from the
    // hint font only by its true third argument.
    auto label = TextFont::Open(Face, 10, false);
    auto hint = TextFont::Open(Face, 11, false);
    auto heading = TextFont::Open(Face, 11, true);
    const SliceSheet* combo = FindNative(skin, "combo");
    const SliceSheet* balloon = FindNative(skin, "balloon");
    if (!label || !hint || !heading || !combo || !balloon)
        return nullptr;
    auto window = ComposeWindow(skin, *label, *hint);
    if (!window)
        return nullptr;

    constexpr int Margin = 24, Width = 940, Height = 800;
    auto preview = PixelBuffer::Create(Width, Height, 0);
    if (!preview)
        return nullptr;
    Painter p(*preview);
    p.Clear({0, 0, Width, Height}, Rgb(0xD9DEE6));
    // The window on the desktop, with the shadow a compositor would give it.
    const Box frame{Margin, Margin, WindowWidth, WindowHeight};
    // The shadow is the window box moved 4 pixels down with a blur of 9. It is drawn before the
    // window, so the window covers all of it but the soft fringe.
    p.SoftRoundBox(frame.Moved(0, 4), WindowCornerRadius, 9, Shadow(0.28f));
    Put(p, *window, {0, 0, WindowWidth, WindowHeight}, Margin, Margin);

    // The busy window: sweep, progress over the password field, cancel instead of log in, greyed combo.
    const int bx = Margin + WindowWidth + 2 * Margin;
    auto busy = PixelBuffer::Create(WindowWidth, WindowHeight, 0);
    if (!busy)
        return nullptr;
    {
        Painter b(*busy);
        // The busy window starts as a copy of the finished idle window, with its corners already
        // cut, and is then patched.
        Put(b, *window, {0, 0, WindowWidth, WindowHeight}, 0, 0);
        PutFrame(b, skin, "busy", 5, 6, 101);
        PutComboFace(b, *combo, AccountField, false, true);
        // The footer-coloured clear removes the log-in button before the cancel frame goes in the
        // same place; because Put blends, the button would otherwise show through transparent
        // pixels.
        b.Clear({296, 248, 84, 30}, Footer());
        PutFrame(b, skin, "cancel", 1, WindowWidth - 84 - 17, WindowHeight - 30 - 8);
        PutFrame(b, skin, "progress", 0, 103, 186);
        // While busy the links are disabled.
        b.Clear({320, 150, 70, 18}, Paper());
        b.Clear({320, 182, 70, 18}, Paper());
        PutFrame(b, skin, "account_link", 3, 320, 150);
        PutFrame(b, skin, "password_link", 3, 320, 182);
        PutFrame(b, skin, "close", 1, WindowWidth - 24, 4);
        // Clear replaces pixels outright, so cutting again trims any patched pixel that falls
        // outside the rounded outline.
        CutRoundCorners(*busy);
    }
    p.SoftRoundBox({static_cast<float>(bx), Margin + 4, WindowWidth, WindowHeight}, WindowCornerRadius, 9,
                   Shadow(0.28f));
    Put(p, *busy, {0, 0, WindowWidth, WindowHeight}, bx, Margin);

    // Every frame of every image, one row per image.
    int y = Margin + WindowHeight + Margin;
    int x = Margin;
    int rowHeight = 0;
    // Sheets go left to right and wrap to a new row when one would pass the right margin. span
    // estimates a sheet's width as its frames at width + 6 each, plus 120 for the heading, so 4
    // frames 20 wide need 224 pixels.
    for (const FrameSheet& sheet : skin.login) {
        // The ring is left out of the grid and shown assembled further down.
        if (sheet.name == "background" || sheet.name == "password_frame")
            continue;
        const int span = static_cast<int>(sheet.frames.size()) * (sheet.width + 6) + 120;
        if (x + span > Width - Margin || sheet.name == "busy") {
            x = Margin;
            y += rowHeight + 10;
            rowHeight = 0;
        }
        heading->Draw(p, static_cast<float>(x), static_cast<float>(y + 12), sheet.name, InkSoft());
        int fx = x + 110;
        if (sheet.name == "busy") {
            // Twelve strips of 386 pixels: two columns.
            for (size_t i = 0; i < sheet.frames.size(); ++i) {
                // Strips alternate between two columns 392 pixels apart, with a new row every 18
                // pixels, each on a 388 x 16 paper backdrop.
                const int col = static_cast<int>(i % 2), row = static_cast<int>(i / 2);
                p.Clear({static_cast<float>(fx + col * 392), static_cast<float>(y + row * 18), 388, 16},
                        Paper());
                Put(p, *sheet.pixels, sheet.frames[i], fx + col * 392, y + row * 18);
            }
            // The block height assumes six rows of strips; x and rowHeight reset so the next sheet
            // starts at the margin of a fresh line.
            y += 6 * 18 + 8;
            rowHeight = 0;
            x = Margin;
            continue;
        }
        for (const PixelRect& frame : sheet.frames) {
            // Each frame gets a backdrop 2 pixels larger on every side: Accent behind close and
            // Paper behind the rest.
            const bool light = sheet.name != "close";
            p.Clear({static_cast<float>(fx - 2), static_cast<float>(y - 2),
                     static_cast<float>(sheet.width + 4), static_cast<float>(sheet.height + 4)},
                    light ? Paper() : Accent());
            Put(p, *sheet.pixels, frame, fx, y);
            fx += sheet.width + 6;
        }
        // rowHeight tracks the tallest backdrop in the row, and 18 pixels separate one sheet from
        // the next.
        rowHeight = std::max(rowHeight, sheet.height + 4);
        x = fx + 18;
    }
    y += rowHeight + 14;

    // The password field's hover ring, the four balloons, and a combo list with one row highlighted.
    {
        const FrameSheet* ring = Find(skin, "password_frame");
        p.Clear({Margin, static_cast<float>(y), 200, 28}, Paper());
        const Box field{Margin + 3.0f, static_cast<float>(y + 3), 194, 22};
        p.FillRoundBox(field, FieldRadius, Solid(Paper()));
        p.StrokeRoundBox(field, FieldRadius, 1.0f, FieldBorder());
        // The ring's nine frames form a nine-grid, with frame i going to column i % 3 and row i /
        // 3. Corners are 4 x 4, edges are 186 wide or 14 tall, and the centre is 186 x 14.
        if (ring) {
            const auto& f = ring->frames;
            const int fx = Margin + 3, fy = y + 3, fw = 194, fh = 22;
            const int xs[] = {fx, fx + 4, fx + fw - 4}, ws[] = {4, fw - 8, 4};
            const int ys[] = {fy, fy + 4, fy + fh - 4}, hs[] = {4, fh - 8, 4};
            for (int i = 0; i < 9; ++i)
                Put(p, *ring->pixels, f[i], xs[i % 3], ys[i / 3], ws[i % 3], hs[i / 3]);
        }
        label->Draw(p, Margin + 8.0f, static_cast<float>(y + 18), "********", Ink());
        PutComboFace(p, *combo, {Margin + 3, y + 34, 83, 22}, true, false);
    }
    const char* directions[] = {"up_left", "up_right", "down_left", "down_right"};
    // Four balloons sit in a 2 x 2 grid, 160 pixels apart across and 40 down, each 140 x 33.
    for (int i = 0; i < 4; ++i)
        PutBalloon(p, *balloon, directions[i], Margin + 230 + (i % 2) * 160, y + (i / 2) * 40, 140, 33,
                   *label, "Enter your password");
    {
        const int lx = Margin + 560, ly = y - 4, lw = 194;
        PutComboFace(p, *combo, {lx, ly, lw, 22}, true, false);
        hint->Draw(p, lx + 6.0f, std::floor(hint->BaselineFor(ly + 11.0f)), "alice", Ink());
        // The drop-down is a 66-pixel box right under the face, cleared and then framed with a
        // square one-pixel border.
        p.Clear({static_cast<float>(lx), static_cast<float>(ly + 22), static_cast<float>(lw), 66}, Paper());
        p.StrokeRoundBox({static_cast<float>(lx), static_cast<float>(ly + 22), static_cast<float>(lw), 66}, 0,
                         1, FieldBorder());
        const char* names[] = {"alice", "bob@example.org"};
        for (int i = 0; i < 2; ++i) {
            // Rows are 32 pixels tall, starting one pixel inside the border. The second row's
            // highlight is drawn first so the icon and name blend over it, and only that row gets
            // the delete icon, 19 pixels in from the right.
            const int ry = ly + 23 + i * 32;
            if (i == 1)
                PutSlice(p, *combo, "item_highlight", lx + 1, ry, lw - 2, 32);
            PutSlice(p, *combo, "item_icon", lx + 2, ry + 1);
            hint->Draw(p, lx + 52.0f, std::floor(hint->BaselineFor(ry + 16.0f)), names[i], Ink());
            if (i == 1)
                PutSlice(p, *combo, "delete_3", lx + lw - 19, ry + 8);
        }
    }
    return preview;
}

} // namespace postern::skindraw
