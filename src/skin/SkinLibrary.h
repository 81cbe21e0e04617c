#pragma once
// The process-wide cache of skin images and their slices. A skin file is a small XML document: one
// image element whose file attribute names a PNG and whose children name rectangles of it:
//
//   <image name="balloon" file="balloon.png" samefolder="1">
//     <slice name="up_left" x="0" y="0" width="60" height="40"/>
//   </image>
//
// Each slice is kept as "image.slice". An image file is decoded once, however many skin files name it.
#include "skin/ImageSlice.h"

#include <map>
#include <memory>
#include <string>

namespace postern::skin {

class SkinLibrary {
public:
    static SkinLibrary& Instance();

    // Loads a skin file; false when it cannot be parsed or its image cannot be decoded. Slices of
    // earlier loads stay valid either way; a name already known keeps its first slice.
    bool LoadSkin(const char* path);
    // Exact lookup; null for an unknown name.
    ImageSlice* FindSlice(const std::string& name) const;
    // The name under which a skin file's slice is kept.
    static std::string SliceName(const std::string& image, const std::string& slice);

    // How many image files have been decoded (each once).
    size_t SurfaceCount() const { return surfaces_.size(); }
    // Forgets everything (tests start from an empty cache).
    void Clear();

private:
    SkinLibrary() = default;
    std::map<std::string, std::unique_ptr<DibSurface>> surfaces_;
    std::map<std::string, std::unique_ptr<ImageSlice>> slices_;
};

} // namespace postern::skin
