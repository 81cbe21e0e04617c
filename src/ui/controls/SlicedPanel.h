#pragma once
// A widget whose background image is a set of pieces laid around and across its rectangle, so that
// one small skin image serves panels of any size. The image's frame count picks the layout: 2 or 3
// pieces in a row (or a column), 4 corners, an 8-piece frame without centre, or a 9-piece grid. Any
// other count is drawn as an ordinary background.
#include "ui/core/Widget.h"

#include <cstdint>

namespace postern {

class SlicedPanel : public Widget {
public:
    static const WidgetClassInfo ClassInfo;

    const WidgetClassInfo* GetClassInfo() const override { return &ClassInfo; }
    bool OnPaint(int absX, int absY, int width, int height) override;

    // For two and three pieces: top to bottom instead of left to right.
    bool vertical = false;
};

} // namespace postern
