/*
 * Saves screenshots through the image layer. SaveScreenCapture wraps the display's captured pixels
 * in a PixelBuffer view. SaveScreenshot writes a picture to the given path, or to the path
 * ReserveScreenshotPath claims by creating the first unused numbered file.
 */
#include "res/Screenshot.h"

#include "platform/window/DisplayBackend.h"
#include "res/ImageFile.h"
#include "res/Paths.h"
#include "support/Logger.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace postern {

namespace {

constexpr const char* ScreenshotNamePattern = "screenshot%04d.%s";
// Far more than anyone takes; the search ends there rather than looping for ever on a folder that
// refuses every name.
constexpr int MaxScreenshotNumber = 100000;

} // namespace

const char* ScreenshotExtension(int format) {
    switch (format) {
    case ImageFileBmp:
        return "bmp";
    case ImageFilePng:
        return "png";
    case ImageFileJpeg:
        return "jpg";
    case ImageFileTga:
        return "tga";
    default:
        return "ZQJ";
    }
}

std::string ReserveScreenshotPath(int format) {
    char name[64];
    // Names run screenshot0000.png, screenshot0001.png and so on from 0. Past 9999 the %04d field
    // widens to five digits.
    for (int n = 0; n < MaxScreenshotNumber; ++n) {
        std::snprintf(name, sizeof name, ScreenshotNamePattern, n, ScreenshotExtension(format));
        std::string path = ResolvePath(name);
        // With O_EXCL, open fails with EEXIST when the name is taken, so checking and claiming are
        // one step. The empty file stays for SaveImage to fill.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) {
            LogMessage(Trace, "Cannot create screenshot %s", path.c_str());
            return {};
        }
    }
    LogMessage(Trace, "No free screenshot number left");
    return {};
}

bool SaveScreenshot(const PixelBuffer& picture, const char* path, int format) {
    std::string chosen = path != nullptr ? std::string(path) : ReserveScreenshotPath(format);
    if (chosen.empty())
        return false;
    if (!SaveImage(picture, chosen.c_str(), format)) {
        LogMessage(Trace, "Cannot save screenshot %s", chosen.c_str());
        return false;
    }
    return true;
}

bool SaveScreenCapture(const char* path, int format) {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!platform::GetDisplayBackend().CaptureScreen(pixels, width, height))
        return false;
    std::unique_ptr<PixelBuffer> view = PixelBuffer::Wrap(width, height, pixels.data(), width);
    return view && SaveScreenshot(*view, path, format);
}

} // namespace postern
