/*
 * Detects an image format from a block's first bytes and passes the block to the matching decoder.
 * DecodeImage with size 0 treats the pointer as a path, loads the file through LoadFile (disk
 * first, then packages) and decodes that. A process-wide decode budget lives in an atomic;
 * decoders call FitsDecodeBudget with the header's size and their own extra memory, so an
 * oversized picture is refused before allocation.
 */
#include "res/ImageFile.h"

#include "res/ImageDecoders.h"
#include "res/PackFileSystem.h"

#include <atomic>
#include <cstring>

namespace postern {

namespace {

std::atomic<size_t> decodeBudget{DefaultImageDecodeBudget};

const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const uint8_t TgaStart[4] = {0x00, 0x00, 0x02, 0x00};

} // namespace

void SetImageDecodeBudget(size_t bytes) {
    // Passing 0 stores the default, so the budget is never zero. Relaxed order is enough because
    // only this one value is shared.
    decodeBudget.store(bytes == 0 ? DefaultImageDecodeBudget : bytes, std::memory_order_relaxed);
}

size_t ImageDecodeBudget() {
    return decodeBudget.load(std::memory_order_relaxed);
}

bool FitsDecodeBudget(long long width, long long height, unsigned long long extraBytes) {
    // Bounding both sides first keeps the int cast for StrideFor exact and the product small.
    if (width <= 0 || height <= 0 || width > MaxImageDimension || height > MaxImageDimension)
        return false;
    // At most about 2^30 bytes for the pixels: no overflow below.
    auto pixelBytes = static_cast<unsigned long long>(PixelBuffer::StrideFor(static_cast<int>(width))) *
                      static_cast<unsigned long long>(height) * 4;
    unsigned long long budget = ImageDecodeBudget();
    // The subtraction form cannot wrap the way pixelBytes + extraBytes could. With a 128 MiB
    // budget and 100 MiB of pixels, up to 28 MiB of extra bytes pass, while 30 MiB is refused.
    return pixelBytes <= budget && extraBytes <= budget - pixelBytes;
}

ImageFormat DetectImageFormat(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Eight bytes are required, which also keeps the 8-byte memcmp and ReadLe32 inside the block.
    if (bytes == nullptr || size < 8)
        return ImageFormat::None;
    // The first test that matches wins, so the two-byte JPEG and BMP tests come only after the
    // full signatures.
    if (ReadLe32(bytes) == ZqjSignature)
        return ImageFormat::Zqj;
    if (std::memcmp(bytes, PngSignature, 8) == 0)
        return ImageFormat::Png;
    if (bytes[0] == 0xFF && bytes[1] == 0xD8)
        return ImageFormat::Jpeg;
    if (bytes[0] == 'B' && bytes[1] == 'M')
        return ImageFormat::Bmp;
    if (std::memcmp(bytes, TgaStart, 4) == 0)
        return ImageFormat::Tga;
    return ImageFormat::None;
}

const char* ImageFormatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::Png:
        return "png";
    case ImageFormat::Jpeg:
        return "jpeg";
    case ImageFormat::Bmp:
        return "bmp";
    case ImageFormat::Tga:
        return "tga";
    case ImageFormat::Zqj:
        return "zqj";
    case ImageFormat::None:
        break;
    }
    return "";
}

// An unrecognised block gives nullptr without calling any decoder.
static std::unique_ptr<PixelBuffer> DecodeBlock(const uint8_t* data, size_t size) {
    switch (DetectImageFormat(data, size)) {
    case ImageFormat::Zqj:
        return DecodeZqj(data, size);
    case ImageFormat::Png:
        return DecodePng(data, size);
    case ImageFormat::Jpeg:
        return DecodeJpeg(data, size);
    case ImageFormat::Bmp:
        return DecodeBmp(data, size);
    case ImageFormat::Tga:
        return DecodeTga(data, size);
    case ImageFormat::None:
        break;
    }
    return nullptr;
}

std::unique_ptr<PixelBuffer> DecodeImage(const void* data, size_t size) {
    if (data == nullptr)
        return nullptr;
    // A nonzero size means the block is the caller's and is decoded in place.
    if (size != 0)
        return DecodeBlock(static_cast<const uint8_t*>(data), size);
    size_t fileSize = 0;
    // diskOnly is false, so a path missing on disk is looked up in the registered packages.
    FileData file(LoadFile(static_cast<const char*>(data), &fileSize, false));
    // A missing or unreadable file, or an empty path, gives nullptr.
    if (!file)
        return nullptr;
    return DecodeBlock(file.get(), fileSize);
}

} // namespace postern
