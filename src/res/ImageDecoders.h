#pragma once
// The decoders behind DecodeImage, one per format; each expects the format already recognised.
#include "res/PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace postern {

std::unique_ptr<PixelBuffer> DecodePng(const uint8_t* data, size_t size);
std::unique_ptr<PixelBuffer> DecodeJpeg(const uint8_t* data, size_t size);
std::unique_ptr<PixelBuffer> DecodeBmp(const uint8_t* data, size_t size);
std::unique_ptr<PixelBuffer> DecodeTga(const uint8_t* data, size_t size);
std::unique_ptr<PixelBuffer> DecodeZqj(const uint8_t* data, size_t size);

// Clears the spare pixels of every row (a decoder's buffer starts uninitialised).
void ClearSparePixels(PixelBuffer& buffer);

inline uint16_t ReadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace postern
