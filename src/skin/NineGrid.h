#pragma once
// A stretchable frame of slices: three parts in a row or a column, or nine (corners at their own
// size, edges and centre stretched).
#include "skin/ImageSlice.h"

#include "platform/window/Window.h"

#include <array>

namespace postern::skin {

class PaintBuffer;

class NineGrid {
public:
    enum Mode : int { Horizontal = 0, Vertical = 1, Full = 3, Frame = 4 };
    enum Part : int {
        TopLeft,
        Top,
        TopRight,
        Left,
        Centre,
        Right,
        BottomLeft,
        Bottom,
        BottomRight,
        PartCount
    };

    void Set(Part part, const ImageSlice* slice) { parts_[part] = slice; }
    void SetMode(int mode) { mode_ = mode; }
    int mode() const { return mode_; }
    // Draws into the rectangle; any other mode than the four draws nothing.
    void Draw(PaintBuffer& buffer, const platform::Rect& rect) const;

private:
    const ImageSlice* Get(Part part) const { return parts_[part]; }
    void DrawFull(PaintBuffer& buffer, const platform::Rect& rect, bool centre) const;

    std::array<const ImageSlice*, PartCount> parts_{};
    int mode_ = Full;
};

} // namespace postern::skin
