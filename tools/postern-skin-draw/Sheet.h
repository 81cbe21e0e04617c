#pragma once
// What the generator draws: sheets of frames for the login window's animations, and slice sheets for
// the native skin files.
#include "res/PixelBuffer.h"

#include <memory>
#include <string>
#include <vector>

namespace postern::skindraw {

// One picture holding every frame of one animation, stacked top to bottom (or pieces anywhere).
struct FrameSheet {
    std::string name; // the animation's and the image's name within the group
    std::unique_ptr<PixelBuffer> pixels;
    std::vector<PixelRect> frames;
    int width = 0; // the animation's frame size
    int height = 0;
};

struct Slice {
    std::string name;
    PixelRect rect;
};

// One picture with its named slices, for a native skin file.
struct SliceSheet {
    std::string name; // the skin file's image name: slices are found as NAME.SLICE
    std::unique_ptr<PixelBuffer> pixels;
    std::vector<Slice> slices;
    const Slice* Find(const std::string& slice) const {
        for (const Slice& s : slices)
            if (s.name == slice)
                return &s;
        return nullptr;
    }
};

} // namespace postern::skindraw
