#pragma once
// A named rectangle of a skin surface: everything a skinned window draws is a slice.
#include "skin/DibSurface.h"

#include <string>

namespace postern::skin {

class ImageSlice {
public:
    ImageSlice() = default;
    // The rectangle is clipped to the surface; a slice with nothing left has no surface and draws
    // nothing (skin files are outside input and may name any rectangle).
    ImageSlice(std::string name, DibSurface* surface, int x, int y, int width, int height);
    virtual ~ImageSlice() = default;

    // Points the slice at a rectangle of a surface, clipped as above.
    void Assign(DibSurface* surface, int x, int y, int width, int height);

    const std::string& name() const { return name_; }
    int x() const { return x_; }
    int y() const { return y_; }
    int width() const { return width_; }
    int height() const { return height_; }
    DibSurface* surface() const { return surface_; }
    bool IsDrawable() const { return surface_ != nullptr; }

private:
    std::string name_;
    int x_ = 0;
    int y_ = 0;
    int width_ = 0;
    int height_ = 0;
    DibSurface* surface_ = nullptr; // not owned
};

} // namespace postern::skin
