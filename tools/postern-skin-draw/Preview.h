#pragma once
// A picture for judging the skin by eye: the login window as its layout composes the images (idle,
// with its initial check states, cut to its round corners), and below it every frame of every image
// and the native pop-ups as they are drawn from their slices.
#include "SkinPackage.h"

#include <memory>

namespace postern::skindraw {

std::unique_ptr<PixelBuffer> ComposePreview(const DrawnSkin& skin);

} // namespace postern::skindraw
