#pragma once
// CRC-32 (the zip and zlib polynomial), with a carry-less-multiply path for long buffers: checking
// the CRC of a large stored member is otherwise slower than reading it.
#include <cstddef>
#include <cstdint>

namespace postern {

// Same results as zlib's crc32(crc, data, size), by the fastest path the processor offers and the
// environment variable POSTERN_SIMD allows (unset: any; "avx512": any; "avx2": the 128-bit path;
// anything else, such as "off": the plain one).
uint32_t Crc32(uint32_t crc, const unsigned char* data, size_t size);

// The paths one by one, for checking the fast ones against the plain one. A path the processor lacks
// falls back to the next slower one.
enum class CrcPath { Plain, Fold128, Fold512 };
bool CrcPathSupported(CrcPath path);
uint32_t Crc32Using(CrcPath path, uint32_t crc, const unsigned char* data, size_t size);

} // namespace postern
