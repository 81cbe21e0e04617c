// Every image decoder on arbitrary bytes, through DecodeImage from memory.
#include "res/ImageFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Size 0 would make DecodeImage take the bytes for a path.
    if (size == 0)
        return 0;
    auto buffer = postern::DecodeImage(data, size);
    postern::ImageFormat format = postern::DetectImageFormat(data, size);
    if (!buffer)
        return 0;
    if (format == postern::ImageFormat::None)
        __builtin_trap(); // a picture from bytes that announce no format
    if (buffer->width() <= 0 || buffer->height() <= 0 || buffer->width() > postern::MaxImageDimension ||
        buffer->height() > postern::MaxImageDimension ||
        buffer->stride() != postern::PixelBuffer::StrideFor(buffer->width()))
        __builtin_trap();
    // Every value is read once, so a sanitizer sees any pixel memory that is not there; the spare
    // pixels are 0 except in the private format, which stores them.
    uint32_t seen = 0;
    for (int y = 0; y < buffer->height(); ++y)
        for (int x = 0; x < buffer->stride(); ++x) {
            uint32_t value = buffer->At(x, y);
            seen ^= value;
            if (x >= buffer->width() && value != 0 && format != postern::ImageFormat::Zqj)
                __builtin_trap();
        }
    if (format == postern::ImageFormat::Jpeg) // JPEG pictures are opaque
        for (int x = 0; x < buffer->width(); ++x)
            if ((buffer->At(x, 0) >> 24) != 0xFF)
                __builtin_trap();
    return static_cast<int>(seen & 0);
}
