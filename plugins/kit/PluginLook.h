#pragma once
// The plug-in windows' look: the default skin's palette, type and proportions, so that a message box
// or a waiting window reads as part of the login window it belongs to.
#include <cstdint>

namespace postern::plugins::look {

// Colours as 0xAARRGGBB, the default skin's palette.
constexpr uint32_t Accent = 0xFF2F6BDEu;
constexpr uint32_t AccentLight = 0xFF4C88F2u;
constexpr uint32_t AccentDeep = 0xFF2251B8u;
constexpr uint32_t AccentTint = 0xFFE8F0FEu;
constexpr uint32_t Ink = 0xFF1E2A3Au;
constexpr uint32_t Muted = 0xFF6B7889u;
constexpr uint32_t Faint = 0xFFA9B3C1u;
constexpr uint32_t ControlBorder = 0xFFA8B4C4u;
constexpr uint32_t FieldBorder = 0xFFC6D0DCu;
constexpr uint32_t Hairline = 0xFFE2E8F0u;
constexpr uint32_t Paper = 0xFFFFFFFFu;
constexpr uint32_t Footer = 0xFFF2F5F9u;
constexpr uint32_t Danger = 0xFFE0484Eu;
constexpr uint32_t White = 0xFFFFFFFFu;

// The login window's text face and sizes.
constexpr const char* FontFace = "Sans";
constexpr int TextHeight = 12;
constexpr int TitleHeight = 14;

// Proportions of the login window: a title band of 31 pixels, corners cut with a radius of 10, and
// a footer band that holds the buttons.
constexpr int TitleBand = 31;
constexpr int CornerEllipse = 20;
constexpr int FooterBand = 46;
constexpr int Margin = 16;
constexpr int ButtonWidth = 84;
constexpr int ButtonHeight = 30;
constexpr int ButtonGap = 10;
constexpr int CloseSize = 20;

} // namespace postern::plugins::look
