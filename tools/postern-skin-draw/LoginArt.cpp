#include "LoginArt.h"

#include "Painter.h"
#include "TextPainter.h"
#include "Theme.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <tuple>

namespace postern::skindraw {

namespace {

using namespace theme;

// The widget states of an image button's frames, and of a check box's.
enum ButtonState { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };
constexpr int ButtonFrames = 4;
constexpr int CheckFrames = 2;

// A sheet of count frames of w x h stacked top to bottom, each drawn by draw(painter, frame) into its
// own slot (the painter's origin is not moved: draw adds frame * h itself through the offset given).
FrameSheet StackedSheet(const char* name, int w, int h, int count,
                        const std::function<void(Painter&, float top, int frame)>& draw) {
    FrameSheet sheet;
    sheet.name = name;
    sheet.width = w;
    sheet.height = h;
    sheet.pixels = PixelBuffer::Create(w, h * count, 0);
    if (!sheet.pixels)
        return sheet;
    Painter painter(*sheet.pixels);
    for (int frame = 0; frame < count; ++frame) {
        sheet.frames.push_back({0, frame * h, w, h});
        draw(painter, static_cast<float>(frame * h), frame);
    }
    return sheet;
}

// The arch of a gate: a half circle on a rectangle, stroked, with the two leaves parted by a line.
void DrawEmblem(Painter& p, float x, float y, float size, const Colour& colour) {
    const float w = size * 0.8f, r = w / 2, cx = x + size / 2;
    const Box body{cx - r, y + r, w, size - r};
    auto arch = [&](float px, float py, float grow) {
        const float circle = std::hypot(px - cx, py - (y + r)) - (r + grow);
        const Box b{body.x - grow, body.y, body.w + 2 * grow, body.h + grow};
        const float box = RoundBoxDistance(b, 0.5f, px, py);
        return py < y + r ? circle : std::min(circle, box);
    };
    const float stroke = std::max(1.4f, size / 9);
    p.FillShape(
        {x, y, size, size + 1},
        [&](float px, float py) { return std::max(arch(px, py, 0), -arch(px, py, -stroke)); }, Solid(colour));
    p.Line(cx, y + r * 0.9f, cx, y + size - 0.5f, stroke * 0.8f, WithAlpha(colour, colour.a * 0.85f));
    p.FillCircle(cx - stroke * 1.3f, y + size * 0.62f, stroke * 0.45f, Solid(colour));
    p.FillCircle(cx + stroke * 1.3f, y + size * 0.62f, stroke * 0.45f, Solid(colour));
}

void DrawField(Painter& p, const PixelRect& field) {
    const Box box{static_cast<float>(field.x), static_cast<float>(field.y), static_cast<float>(field.width),
                  static_cast<float>(field.height)};
    p.SoftRoundBox(box.Moved(0, 1.5f), FieldRadius, 2.5f, Shadow(0.10f));
    p.FillRoundBox(box, FieldRadius, Solid(Paper()));
    p.StrokeRoundBox(box, FieldRadius, 1.0f, FieldBorder());
}

FrameSheet DrawBackground(TextFont& title, TextFont& welcome, TextFont& small, TextFont& label) {
    return StackedSheet("background", WindowWidth, WindowHeight, 1, [&](Painter& p, float, int) {
        const float W = WindowWidth, H = WindowHeight;
        // The body: white where the form is, a quiet footer for the notice and the main button.
        p.Clear({0, 0, W, H}, Paper());
        constexpr float FooterTop = 241;
        p.FillRoundBox({0, FooterTop, W, H - FooterTop}, 0,
                       VerticalGradient(FooterTop, Footer(), H, Rgb(0xEBEFF5)));
        p.FillRoundBox({0, FooterTop, W, 1}, 0, Solid(Hairline()));

        // The title band, with two faint discs for depth.
        constexpr float Band = 31;
        p.FillRoundBox({0, 0, W, Band}, 0, HorizontalGradient(0, AccentDeep(), W, Accent()));
        p.FillShape(
            {0, 0, W, Band}, [&](float x, float y) { return std::hypot(x - 330, y + 60) - 110; },
            Solid(Rgb(0xFFFFFF, 0.06f)));
        p.FillShape(
            {0, 0, W, Band}, [&](float x, float y) { return std::hypot(x - 395, y - 40) - 45; },
            Solid(Rgb(0xFFFFFF, 0.05f)));
        p.FillRoundBox({0, Band - 1, W, 1}, 0, Solid(Rgb(0x000000, 0.10f)));
        DrawEmblem(p, 11, 7, 16, Rgb(0xFFFFFF, 0.95f));
        title.Draw(p, 34, std::floor(title.BaselineFor(15.5f)), ProductName, Rgb(0xFFFFFF));

        // Behind the banner (a web page covers it when one is shown): a soft welcome panel.
        const Box banner{6, 31, 386, 70};
        p.FillRoundBox(banner, 0, VerticalGradient(banner.y, Rgb(0xEAF1FD), banner.Bottom(), Rgb(0xF7FAFF)));
        struct Glow {
            float cx, cy, r, a;
        };
        for (const Glow& g :
             {Glow{340.f, 62.f, 42.f, 0.10f}, Glow{372.f, 92.f, 30.f, 0.08f}, Glow{296.f, 96.f, 18.f, 0.07f}})
            p.FillShape(
                banner, [&](float x, float y) { return std::hypot(x - g.cx, y - g.cy) - g.r; },
                Solid(WithAlpha(AccentLight(), g.a)));
        welcome.Draw(p, 22, 61, "Welcome back", AccentDeep());
        small.Draw(p, 22, 81, "Sign in to continue.", Muted());
        p.FillRoundBox({banner.x, banner.Bottom() - 1, banner.w, 1}, 0, Solid(Hairline()));

        // The two fields: the account combo box covers its own, the password field is ours.
        DrawField(p, AccountField);
        DrawField(p, PasswordField);
        // Right-aligned to end where the window's own "Account" caption (at x 53) ends.
        label.Draw(p, static_cast<float>(96 - label.Width("Password")), PasswordField.y + 16, "Password",
                   Ink());
    });
}

// An indeterminate sweep under the banner: frame 0 is the quiet track, the others move a soft-ended
// bar across it.
FrameSheet DrawBusy() {
    constexpr int W = 386, H = 16, Frames = 12;
    return StackedSheet("busy", W, H, Frames, [&](Painter& p, float top, int frame) {
        const Box track{0, top, W, 2};
        p.FillRoundBox(track, 0, Solid(Hairline()));
        if (frame == 0)
            return;
        constexpr float Bar = 130;
        const float centre = -Bar / 2 + (W + Bar) * static_cast<float>(frame - 1) / (Frames - 2);
        const Box bar{centre - Bar / 2, top, Bar, 3};
        p.FillShape(
            bar, [&](float x, float y) { return RoundBoxDistance(bar, 1.5f, x, y); },
            [&](float x, float) {
                const float t = std::clamp((x - bar.x) / Bar, 0.0f, 1.0f);
                // Strongest in the middle, fading at both ends.
                const float strength = std::sin(t * 3.14159265f);
                return WithAlpha(Mix(AccentLight(), Accent(), t), 0.25f + 0.75f * strength);
            });
    });
}

FrameSheet DrawClose() {
    return StackedSheet("close", 20, 20, ButtonFrames, [&](Painter& p, float top, int frame) {
        const Box plate{1, top + 1, 18, 18};
        if (frame == Hover)
            p.FillRoundBox(plate, 5, Solid(Rgb(0xFFFFFF, 0.18f)));
        else if (frame == Pressed)
            p.FillRoundBox(plate, 5, Solid(Rgb(0x000000, 0.16f)));
        const float alpha = frame == Disabled ? 0.4f : frame == Normal ? 0.88f : 1.0f;
        const Colour ink = Rgb(0xFFFFFF, alpha);
        p.Line(6.5f, top + 6.5f, 13.5f, top + 13.5f, 1.6f, ink);
        p.Line(13.5f, top + 6.5f, 6.5f, top + 13.5f, 1.6f, ink);
    });
}

FrameSheet DrawPrimaryButton(const char* name, const char* text, TextFont& font) {
    return StackedSheet(name, 84, 30, ButtonFrames, [&](Painter& p, float top, int frame) {
        const Box body{0.5f, top + 0.5f + (frame == Pressed ? 1.0f : 0.0f), 83, 27};
        Colour upper = AccentLight(), lower = Accent();
        if (frame == Hover) {
            upper = Rgb(0x5A93F5);
            lower = Rgb(0x3877E6);
        } else if (frame == Pressed) {
            upper = Rgb(0x2A5FCB);
            lower = AccentDeep();
        } else if (frame == Disabled) {
            upper = lower = Rgb(0xC4CDD9);
        }
        if (frame == Normal || frame == Hover)
            p.SoftRoundBox(body.Moved(0, 1.5f).Inset(1), ButtonRadius, 1.6f, Rgb(0x2251B8, 0.35f));
        p.FillRoundBox(body, ButtonRadius, VerticalGradient(body.y, upper, body.Bottom(), lower));
        if (frame != Disabled)
            p.StrokeRoundBox(body, ButtonRadius, 1.0f, Rgb(0x1B46A3, 0.35f));
        font.DrawCentred(p, body, text, Rgb(0xFFFFFF, frame == Disabled ? 0.95f : 1.0f));
    });
}

FrameSheet DrawSecondaryButton(const char* name, const char* text, TextFont& font) {
    return StackedSheet(name, 84, 30, ButtonFrames, [&](Painter& p, float top, int frame) {
        const Box body{0.5f, top + 0.5f + (frame == Pressed ? 1.0f : 0.0f), 83, 27};
        const Colour fill = frame == Hover ? Rgb(0xF4F7FB) : frame == Pressed ? Rgb(0xE6EBF2) : Paper();
        if (frame != Pressed && frame != Disabled)
            p.SoftRoundBox(body.Moved(0, 1.0f).Inset(1), ButtonRadius, 1.4f, Shadow(0.14f));
        p.FillRoundBox(body, ButtonRadius, Solid(fill));
        p.StrokeRoundBox(body, ButtonRadius, 1.0f, frame == Disabled ? Hairline() : FieldBorder());
        font.DrawCentred(p, body, text, frame == Disabled ? Faint() : InkSoft());
    });
}

FrameSheet DrawLink(const char* name, const char* text, TextFont& font) {
    return StackedSheet(name, 70, 18, ButtonFrames, [&](Painter& p, float top, int frame) {
        const Colour ink = frame == Hover      ? AccentDeep()
                           : frame == Pressed  ? Rgb(0x1A3F91)
                           : frame == Disabled ? Faint()
                                               : Accent();
        // Low in the picture: the link sits 4 pixels above the field it belongs to.
        const float baseline = std::floor(font.BaselineFor(top + 11));
        font.Draw(p, 1, baseline, text, ink);
        if (frame == Hover || frame == Pressed)
            p.FillRoundBox({1, baseline + 2, static_cast<float>(font.Width(text)), 1}, 0, Solid(ink));
    });
}

// The box of a check box: 14 x 14 with its top-left corner at (x, y).
void DrawCheckBox(Painter& p, float x, float y, bool checked) {
    const Box box{x + 0.5f, y + 0.5f, 13, 13};
    if (checked) {
        p.FillRoundBox(box, BoxRadius, VerticalGradient(box.y, AccentLight(), box.Bottom(), Accent()));
        const float tick[] = {x + 3.6f, y + 7.2f, x + 6.0f, y + 9.6f, x + 10.6f, y + 4.6f};
        p.Polyline(tick, 3, 1.7f, Paper());
    } else {
        p.FillRoundBox(box, BoxRadius, Solid(Paper()));
        p.StrokeRoundBox(box, BoxRadius, 1.0f, ControlBorder());
    }
}

void DrawRadio(Painter& p, float x, float y, bool checked) {
    const float cx = x + 7, cy = y + 7;
    if (checked) {
        p.FillCircle(cx, cy, 6.5f, VerticalGradient(y, AccentLight(), y + 14, Accent()));
        p.FillCircle(cx, cy, 2.6f, Solid(Paper()));
    } else {
        p.FillCircle(cx, cy, 6.5f, Solid(Paper()));
        p.StrokeCircle(cx, cy, 6.5f, 1.0f, ControlBorder());
    }
}

using MarkDrawer = void (*)(Painter&, float, float, bool);

FrameSheet DrawChoice(const char* name, int width, const char* text, TextFont& font, MarkDrawer mark) {
    return StackedSheet(name, width, 16, CheckFrames, [&](Painter& p, float top, int frame) {
        mark(p, 0, top + 1, frame == 1);
        font.Draw(p, 19, std::floor(font.BaselineFor(top + 8)), text, InkSoft());
    });
}

// The hover ring of the password field, in nine pieces of a 12 x 12 picture: 4 x 4 corners, edges
// and an empty centre, so the text under it stays visible.
FrameSheet DrawPasswordFrame() {
    FrameSheet sheet = StackedSheet("password_frame", 12, 12, 1, [&](Painter& p, float, int) {
        const Box box{0, 0, 12, 12};
        p.StrokeRoundBox(box, FieldRadius, 1.0f, Accent());
        p.StrokeRoundBox(box.Inset(1), FieldRadius - 1, 1.0f, WithAlpha(AccentLight(), 0.28f));
    });
    sheet.width = 194;
    sheet.height = 22;
    sheet.frames.clear();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            sheet.frames.push_back({column * 4, row * 4, 4, 4});
    return sheet;
}

// Shown over the password field while a login runs: an accent bar with diagonal stripes.
FrameSheet DrawProgress() {
    return StackedSheet("progress", 192, 20, 1, [&](Painter& p, float, int) {
        const Box bar{0, 0, 192, 20};
        p.FillRoundBox(bar, FieldRadius - 1, VerticalGradient(0, AccentLight(), 20, Accent()));
        p.FillShape(
            bar,
            [&](float x, float y) {
                const float stripe = std::fmod(x + y + 400.0f, 16.0f) - 8.0f; // 8 of every 16
                return std::max(RoundBoxDistance(bar, FieldRadius - 1, x, y), std::fabs(stripe) - 4.0f);
            },
            Solid(Rgb(0xFFFFFF, 0.16f)));
        p.FillRoundBox({2, 1, 188, 1}, 0.5f, Solid(Rgb(0xFFFFFF, 0.25f)));
    });
}

} // namespace

std::vector<FrameSheet> DrawLoginSheets() {
    auto title = TextFont::Open(Face, 14, true);
    auto welcome = TextFont::Open(Face, 15, true);
    auto small = TextFont::Open(Face, 11, false);
    auto label = TextFont::Open(Face, 10, false);
    auto button = TextFont::Open(Face, 12, true);
    auto cancel = TextFont::Open(Face, 12, false);
    // One size for every link and one for every choice, the largest that fits the narrowest of them.
    auto link = FitFont(CondensedFace, 12, false, "Lost password", 68);
    auto choice = FitFont(Face, 11, false, "Remember", 78 - 19);
    if (choice && choice->Width("I accept the terms") > 130 - 19)
        choice = FitFont(Face, 11, false, "I accept the terms", 130 - 19);
    if (!title || !welcome || !small || !label || !button || !cancel || !link || !choice)
        return {};
    std::vector<FrameSheet> sheets;
    sheets.push_back(DrawBackground(*title, *welcome, *small, *label));
    sheets.push_back(DrawBusy());
    sheets.push_back(DrawClose());
    sheets.push_back(DrawPrimaryButton("login", "Log in", *button));
    sheets.push_back(DrawSecondaryButton("cancel", "Cancel", *cancel));
    sheets.push_back(DrawLink("account_link", "New account", *link));
    sheets.push_back(DrawLink("password_link", "Lost password", *link));
    sheets.push_back(DrawChoice("remember", 78, "Remember", *choice, DrawCheckBox));
    sheets.push_back(DrawChoice("agreement", 130, "I accept the terms", *choice, DrawCheckBox));
    sheets.push_back(StackedSheet("notice", 14, 14, CheckFrames, [](Painter& p, float top, int frame) {
        DrawCheckBox(p, 0, top, frame == 1);
    }));
    sheets.push_back(DrawChoice("first_radio", 72, "Account", *choice, DrawRadio));
    sheets.push_back(DrawChoice("second_radio", 72, "E-mail", *choice, DrawRadio));
    sheets.push_back(DrawPasswordFrame());
    sheets.push_back(DrawProgress());
    for (const FrameSheet& sheet : sheets)
        if (!sheet.pixels)
            return {};
    return sheets;
}

} // namespace postern::skindraw
