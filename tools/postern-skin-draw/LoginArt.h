#pragma once
// The images of the login window: its background and every widget's frames, at the sizes its layout
// expects (window 397 x 286, fields at x 102 and 194 wide).
#include "Sheet.h"

#include <vector>

namespace postern::skindraw {

constexpr int WindowWidth = 397;
constexpr int WindowHeight = 286;
constexpr int WindowCornerRadius = 10;
// Where the layout puts the two fields; the background draws their surroundings.
constexpr PixelRect AccountField{102, 154, 194, 22};
constexpr PixelRect PasswordField{102, 185, 194, 22};

// Every animation of the group, in the order the description lists them; nullptr-free, or empty when
// the font cannot be opened.
std::vector<FrameSheet> DrawLoginSheets();

} // namespace postern::skindraw
