// The formats read without a library: BMP, TGA and the system's own. Sizes are checked against the
// block before the picture is allocated, so no row is read past the end.
#include "res/ImageDecoders.h"
#include "res/ImageFile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace postern {

namespace {

constexpr size_t BmpFileHeaderSize = 14;
constexpr size_t BmpInfoHeaderSize = 40;
constexpr size_t TgaHeaderSize = 18;
constexpr uint8_t TgaTopLeftOrigin = 0x20;

bool DimensionsAllowed(long long width, long long height) {
    return FitsDecodeBudget(width, height);
}

} // namespace

void ClearSparePixels(PixelBuffer& buffer) {
    for (int y = 0; y < buffer.height(); ++y)
        std::fill(buffer.Row(y) + buffer.width(), buffer.Row(y) + buffer.stride(), 0u);
}

std::unique_ptr<PixelBuffer> DecodeBmp(const uint8_t* data, size_t size) {
    if (size < BmpFileHeaderSize + BmpInfoHeaderSize || data[0] != 'B' || data[1] != 'M')
        return nullptr;
    const uint8_t* info = data + BmpFileHeaderSize;
    uint32_t dataOffset = ReadLe32(data + 10);
    long long width = static_cast<int32_t>(ReadLe32(info + 4));
    long long heightField = static_cast<int32_t>(ReadLe32(info + 8));
    int bitsPerPixel = ReadLe16(info + 14);
    uint32_t imageSize = ReadLe32(info + 20);
    // The pixel data must be exactly what the header says is left after the offset (an image size
    // of 0 is refused that way too).
    if (dataOffset > size || size - dataOffset != imageSize)
        return nullptr;
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return nullptr;
    long long height = heightField < 0 ? -heightField : heightField;
    if (!DimensionsAllowed(width, height))
        return nullptr;
    long long rowBytes = ((bitsPerPixel * width + 31) / 32) * 4;
    if (rowBytes * height > imageSize)
        return nullptr;
    auto buffer = PixelBuffer::CreateUninitialised(static_cast<int>(width), static_cast<int>(height));
    if (!buffer || !buffer->CopyPixels(data + dataOffset, static_cast<int>(rowBytes), static_cast<int>(width),
                                       static_cast<int>(height), bitsPerPixel, heightField > 0))
        return nullptr;
    ClearSparePixels(*buffer);
    return buffer;
}

std::unique_ptr<PixelBuffer> DecodeTga(const uint8_t* data, size_t size) {
    if (size < TgaHeaderSize || data[2] != 2 || data[16] != 32)
        return nullptr;
    int width = ReadLe16(data + 12);
    int height = ReadLe16(data + 14);
    if (!DimensionsAllowed(width, height))
        return nullptr;
    size_t rowBytes = static_cast<size_t>(width) * 4;
    if ((size - TgaHeaderSize) / rowBytes < static_cast<size_t>(height))
        return nullptr;
    auto buffer = PixelBuffer::CreateUninitialised(width, height);
    if (!buffer)
        return nullptr;
    // Data offset 18: the identifier and colour map are empty in the variant that is recognised.
    const uint8_t* rows = data + TgaHeaderSize;
    bool topDown = (data[17] & TgaTopLeftOrigin) != 0;
    for (int y = 0; y < height; ++y)
        std::memcpy(buffer->Row(topDown ? y : height - 1 - y), rows + y * rowBytes, rowBytes);
    ClearSparePixels(*buffer);
    return buffer;
}

std::unique_ptr<PixelBuffer> DecodeZqj(const uint8_t* data, size_t size) {
    if (size <= ZqjHeaderSize || ReadLe32(data) != ZqjSignature || ReadLe32(data + 4) != ZqjVersion ||
        ReadLe32(data + 8) != 1 || ReadLe32(data + 16) != ZqjHeaderSize)
        return nullptr;
    uint32_t width = ReadLe32(data + 20);
    uint32_t height = ReadLe32(data + 24);
    uint32_t strideField = ReadLe32(data + 28);
    uint8_t compression = data[34];
    uint32_t dataSize = ReadLe32(data + 36);
    if (!DimensionsAllowed(width, height) || strideField < width || dataSize > size - ZqjHeaderSize)
        return nullptr;
    auto buffer = PixelBuffer::CreateUninitialised(static_cast<int>(width), static_cast<int>(height));
    if (!buffer)
        return nullptr;
    // The data fills the pixel memory with this buffer's own stride, spare pixels included; whatever
    // it does not cover stays 0.
    auto* pixels = reinterpret_cast<uint8_t*>(buffer->pixels());
    size_t capacity = buffer->ValueCount() * 4;
    size_t filled = 0;
    const uint8_t* payload = data + ZqjHeaderSize;
    if (compression == 1) {
        uLongf produced = capacity;
        if (uncompress(pixels, &produced, payload, dataSize) != Z_OK)
            return nullptr;
        filled = produced;
    } else if (compression != 2) {
        filled = std::min<size_t>(dataSize, capacity);
        std::memcpy(pixels, payload, filled);
    }
    std::memset(pixels + filled, 0, capacity - filled);
    return buffer;
}

} // namespace postern
