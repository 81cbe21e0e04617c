/*
 * Defines FrameBox's class record, chained to SlicedPanel's, and a creation call that accepts only
 * frames of three or nine pieces.
 */
#include "app/FrameBox.h"

namespace postern {

const WidgetClassInfo FrameBox::ClassInfo{"FrameBox", 0, &SlicedPanel::ClassInfo};

// Any other count is refused before the image is touched.
bool FrameBox::CreateFramed(const char* name, const char* imagePath, int pieceCount) {
    if (pieceCount != 3 && pieceCount != 9)
        return false;
    return CreateWithImage(name, imagePath, 0, 0, nullptr);
}

} // namespace postern
