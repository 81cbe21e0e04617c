#pragma once
// Decoding the image files of skins (PNG, JPEG, BMP, TGA and the system's own format) into
// PixelBuffers, and writing PixelBuffers back. Every decoder works on a memory block, never reads
// past it and returns nullptr for anything it cannot take, without logging.
#include "res/PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace postern {

// Pictures wider or taller than this are refused before any pixel memory is allocated, whatever
// their format says (16384 x 16384 x 4 bytes is 1 GiB).
constexpr int MaxImageDimension = 16384;

// The memory one decode may take: the picture's pixel memory (spare pixels included) plus what the
// decoder holds besides (a progressive JPEG keeps every coefficient of the picture). A picture that
// would need more is refused from its header, before anything is allocated for it. The default holds
// a 4096 x 4096 picture with room to spare, far more than any skin draws.
constexpr size_t DefaultImageDecodeBudget = size_t{128} << 20;
static_assert(DefaultImageDecodeBudget < (size_t{1} << 30), "a budget far below a gigabyte");
// The budget for every later decode, on any thread; 0 restores the default.
void SetImageDecodeBudget(size_t bytes);
size_t ImageDecodeBudget();

enum class ImageFormat { None, Png, Jpeg, Bmp, Tga, Zqj };

// Format codes of SaveImage; any other code writes the system's own format (zlib-compressed).
enum ImageFileCode : int { ImageFileBmp = 19, ImageFilePng = 20, ImageFileJpeg = 21, ImageFileTga = 22 };

// The format the first bytes announce (None for fewer than 8 bytes).
ImageFormat DetectImageFormat(const void* data, size_t size);
// "png", "jpeg", "bmp", "tga", "zqj"; "" for None.
const char* ImageFormatName(ImageFormat format);

// Decodes a block the caller keeps. With size 0, data is a path instead: the file is read whole
// (packages searched too), decoded and freed.
std::unique_ptr<PixelBuffer> DecodeImage(const void* data, size_t size);
inline std::unique_ptr<PixelBuffer> DecodeImage(const char* path) {
    return DecodeImage(static_cast<const void*>(path), 0);
}

// Writes the picture (width x height pixels, top-down) to path in the format of the code. False when
// the file cannot be written or the format cannot hold the picture.
bool SaveImage(const PixelBuffer& buffer, const char* path, int formatCode);

// The system's own format, for the writer and the tools.
constexpr uint32_t ZqjSignature = 0x4A515A89;
constexpr uint32_t ZqjVersion = 0x020004B8;
constexpr uint32_t ZqjHeaderSize = 48;

} // namespace postern
