#pragma once
// The pictures of the login window's native pop-ups: the balloon tip (four tail directions, drawn as a
// nine-grid with margins 37, 17, 37, 17) and the skinned combo box (face, arrow, list row parts).
#include "Sheet.h"

namespace postern::skindraw {

// Slices up_left, up_right, down_left, down_right.
SliceSheet DrawBalloonSheet();
// Slices face_left, face_middle, face_right, disabled, arrow_1, arrow_2, item_highlight, item_icon,
// delete_1, delete_3.
SliceSheet DrawComboSheet();

} // namespace postern::skindraw
