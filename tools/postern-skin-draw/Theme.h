#pragma once
// The default skin's palette and type: one calm light theme shared by every image, so the window,
// its buttons and the native pop-ups read as one piece.
#include "Painter.h"

namespace postern::skindraw::theme {

// The face every text is drawn in; fontconfig maps it to the installed sans-serif (DejaVu Sans here).
constexpr const char* Face = "DejaVu Sans";
// For the short links beside the fields, where the regular width would need a smaller size.
constexpr const char* CondensedFace = "DejaVu Sans Condensed";
constexpr const char* ProductName = "Postern";

inline Colour Accent() {
    return Rgb(0x2F6BDE);
}
inline Colour AccentLight() {
    return Rgb(0x4C88F2);
}
inline Colour AccentDeep() {
    return Rgb(0x2251B8);
}
inline Colour AccentTint() {
    return Rgb(0xE8F0FE);
}
inline Colour Ink() {
    return Rgb(0x1E2A3A);
}
inline Colour InkSoft() {
    return Rgb(0x3A4656);
}
inline Colour Muted() {
    return Rgb(0x6B7889);
}
inline Colour Faint() {
    return Rgb(0xA9B3C1);
}
inline Colour FieldBorder() {
    return Rgb(0xC6D0DC);
}
inline Colour ControlBorder() {
    return Rgb(0xA8B4C4);
}
inline Colour Hairline() {
    return Rgb(0xE2E8F0);
}
inline Colour Paper() {
    return Rgb(0xFFFFFF);
}
inline Colour Footer() {
    return Rgb(0xF2F5F9);
}
inline Colour Danger() {
    return Rgb(0xE0484E);
}
inline Colour Shadow(float alpha) {
    return Rgb(0x1C3461, alpha);
}

// Radii: fields and list rows are squarer than buttons.
constexpr float FieldRadius = 4.0f;
constexpr float ButtonRadius = 6.0f;
constexpr float BoxRadius = 3.0f;

} // namespace postern::skindraw::theme
