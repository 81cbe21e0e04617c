#pragma once
// Pictures of what the user sees, saved through the image layer: a canvas surface, or the screen.
#include "res/PixelBuffer.h"

#include <string>

namespace postern {

// The file extension of a SaveImage format code ("ZQJ", the system's own format, for unknown codes).
const char* ScreenshotExtension(int format);

// Creates the first free numbered screenshot file in the base folder (numbers from 0 up, so a gap left
// by a deleted file is filled) and returns its path; the file is created exclusively, so an existing
// picture is never overwritten. Empty on failure.
std::string ReserveScreenshotPath(int format);

// Saves a picture; path nullptr reserves the next numbered name. False when it cannot be written.
bool SaveScreenshot(const PixelBuffer& picture, const char* path, int format);

// Saves what the display shows; false when the display cannot capture its screen.
bool SaveScreenCapture(const char* path, int format);

} // namespace postern
