#pragma once
// The decoders behind DecodeImage, one per format; each expects the format already recognised.
#include "res/PixelBuffer.h"
#include "support/LittleEndian.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace postern {

std::unique_ptr<PixelBuffer> DecodePng(const uint8_t* data, size_t size);
std::unique_ptr<PixelBuffer> DecodeJpeg(const uint8_t* data, size_t size);
std::unique_ptr<PixelBuffer> DecodeBmp(const uint8_t* data, size_t size);
std::unique_ptr<PixelBuffer> DecodeTga(const uint8_t* data, size_t size);
std::unique_ptr<PixelBuffer> DecodeZqj(const uint8_t* data, size_t size);

// Whether a width x height picture (as PixelBuffer lays it out) and extraBytes more fit the decode
// budget. Sizes that are not positive never fit.
bool FitsDecodeBudget(long long width, long long height, unsigned long long extraBytes = 0);

// Clears the spare pixels of every row (a decoder's buffer starts uninitialised).
void ClearSparePixels(PixelBuffer& buffer);

} // namespace postern
