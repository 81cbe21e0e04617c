/*
 * Makes offscreen surfaces of bounded size and fills them with premultiplied pixels, either from a
 * straight-alpha buffer or from a PNG file. LoadPng checks the header before decoding, so it
 * decodes only 8-bit RGBA images; any other file, a failed read or a failed decode gives nullptr.
 */
#include "skin/DibSurface.h"

#include "res/ImageDecoders.h"
#include "res/ImageFile.h"
#include "res/PackFileSystem.h"

#include <cstring>

namespace postern::skin {

namespace {

// The header chunk follows the 8-byte signature: length, "IHDR", width, height, bit depth, colour type.
constexpr size_t IhdrDepthOffset = 24;
constexpr size_t IhdrColourTypeOffset = 25;
constexpr uint8_t RgbaColourType = 6;

// size > 25 makes bytes 12..15 and 24..25 readable; data + 12 skips the 8-byte signature and the
// 4-byte chunk length.
bool IsRgba8Png(const uint8_t* data, size_t size) {
    return size > IhdrColourTypeOffset && std::memcmp(data + 12, "IHDR", 4) == 0 &&
           data[IhdrDepthOffset] == 8 && data[IhdrColourTypeOffset] == RgbaColourType;
}

} // namespace

DibSurface::DibSurface(int width, int height, std::unique_ptr<native::DrawingContext> dc)
    : width_(width), height_(height), dc_(std::move(dc)) {}

std::unique_ptr<DibSurface> DibSurface::Create(int width, int height) {
    // Zero, negative or over-MaxImageDimension sizes fail before any context is made.
    if (width <= 0 || height <= 0 || width > MaxImageDimension || height > MaxImageDimension)
        return nullptr;
    auto dc = native::DrawingContext::CreateOffscreen(width, height);
    if (!dc)
        return nullptr;
    return std::unique_ptr<DibSurface>(new DibSurface(width, height, std::move(dc)));
}

std::unique_ptr<DibSurface> DibSurface::FromStraight(const PixelBuffer& straight) {
    auto surface = Create(straight.width(), straight.height());
    if (!surface)
        return nullptr;
    PixelBuffer& target = surface->dc().target();
    for (int y = 0; y < straight.height(); ++y) {
        const uint32_t* in = straight.Row(y);
        uint32_t* out = target.Row(y);
        for (int x = 0; x < straight.width(); ++x)
            out[x] = PremultiplyPixel(in[x]);
    }
    return surface;
}

std::unique_ptr<DibSurface> DibSurface::LoadPng(const char* path) {
    size_t size = 0;
    unsigned char* data = LoadFile(path, &size);
    if (data == nullptr)
        return nullptr;
    std::unique_ptr<PixelBuffer> straight;
    // The image decoder refuses oversized pictures before it allocates any pixel memory.
    if (IsRgba8Png(data, size))
        straight = DecodePng(data, size);
    // The file bytes are freed once decoding is done, whatever its result, before conversion
    // allocates the surface.
    FreeFileData(data);
    return straight ? FromStraight(*straight) : nullptr;
}

} // namespace postern::skin
