#pragma once
// Comparing pictures of the screen in tests, pixel by pixel. On a mismatch a difference picture
// (<name>_err.png: matching pixels dimmed, differing ones red) is written to the build folder's
// screenshots/ and its path is in the failure message. Stored reference pictures live in
// tests/data/screenshots/ and are only ever rewritten when POSTERN_TEST_UPDATE_SCREENSHOTS=1 is set.
//
// Header only: the test programs that include it link the resource layer.
#include "res/ImageFile.h"
#include "res/PixelBuffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace postern::testing {

inline std::string ScreenshotOutputDir() {
    std::string dir = std::string(POSTERN_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string ReferencePicturePath(const std::string& name) {
    return std::string(POSTERN_SOURCE_DIR) + "/tests/data/screenshots/" + name + ".png";
}

// Pixels compare with their alpha unless ignoreAlpha (a screen has no alpha of its own).
inline ::testing::AssertionResult PicturesMatch(const PixelBuffer& actual, const PixelBuffer& expected,
                                                const std::string& name, bool ignoreAlpha = false) {
    if (actual.width() != expected.width() || actual.height() != expected.height())
        return ::testing::AssertionFailure() << name << ": size " << actual.width() << "x" << actual.height()
                                             << ", expected " << expected.width() << "x" << expected.height();
    uint32_t mask = ignoreAlpha ? 0x00FFFFFFu : 0xFFFFFFFFu;
    auto difference = PixelBuffer::Create(actual.width(), actual.height(), 0);
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            uint32_t a = actual.At(x, y), e = expected.At(x, y);
            bool same = (a & mask) == (e & mask);
            if (!same && differing++ == 0) {
                firstX = x;
                firstY = y;
            }
            uint32_t dim = ((a >> 2) & 0x3F3F3Fu) | 0xFF000000u;
            difference->At(x, y) = same ? dim : 0xFFFF0000u;
        }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    std::string errPath = ScreenshotOutputDir() + "/" + name + "_err.png";
    SaveImage(*difference, errPath.c_str(), ImageFilePng);
    char pixels[64];
    std::snprintf(pixels, sizeof pixels, "%08X instead of %08X", actual.At(firstX, firstY),
                  expected.At(firstX, firstY));
    return ::testing::AssertionFailure()
           << name << ": " << differing << " pixels differ, the first at (" << firstX << ", " << firstY
           << "): " << pixels << "; see " << errPath;
}

// Against the stored reference picture of that name; POSTERN_TEST_UPDATE_SCREENSHOTS=1 stores the actual
// picture as the new reference instead (and the test fails, so that nobody forgets it is set).
inline ::testing::AssertionResult MatchesReferencePicture(const PixelBuffer& actual,
                                                          const std::string& name) {
    std::string path = ReferencePicturePath(name);
    const char* update = std::getenv("POSTERN_TEST_UPDATE_SCREENSHOTS");
    if (update != nullptr && std::string(update) == "1") {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        SaveImage(actual, path.c_str(), ImageFilePng);
        return ::testing::AssertionFailure() << name << ": reference regenerated at " << path;
    }
    std::unique_ptr<PixelBuffer> expected = DecodeImage(path.c_str());
    if (!expected)
        return ::testing::AssertionFailure() << name << ": no reference picture at " << path
                                             << " (POSTERN_TEST_UPDATE_SCREENSHOTS=1 makes one)";
    return PicturesMatch(actual, *expected, name);
}

// A part of a picture as a picture of its own (copied).
inline std::unique_ptr<PixelBuffer> CropPicture(const PixelBuffer& source, int x, int y, int w, int h) {
    auto out = PixelBuffer::Create(w, h, 0);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            out->At(col, row) = source.At(x + col, y + row);
    return out;
}

} // namespace postern::testing
