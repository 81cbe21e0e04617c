#pragma once
// A sliced panel made from one image whose frames are the pieces of a frame: three in a row or a
// nine-piece grid.
#include "ui/controls/SlicedPanel.h"

namespace postern {

class FrameBox : public SlicedPanel {
public:
    static const WidgetClassInfo ClassInfo;

    const WidgetClassInfo* GetClassInfo() const override { return &ClassInfo; }

    // False for a piece count other than 3 or 9, or when the image cannot be loaded.
    bool CreateFramed(const char* name, const char* imagePath, int pieceCount);
};

} // namespace postern
