#pragma once
// CRC-32 (the zip and zlib polynomial), with a carry-less-multiply path for long buffers: checking
// the CRC of a large stored member is otherwise slower than reading it.
#include <cstddef>
#include <cstdint>

namespace postern {

// Same results as zlib's crc32(crc, data, size). The fast path is used when the processor has it and
// the environment variable POSTERN_NO_SIMD is not set.
uint32_t Crc32(uint32_t crc, const unsigned char* data, size_t size);

// The plain path alone, for checking the fast one.
uint32_t Crc32Reference(uint32_t crc, const unsigned char* data, size_t size);

} // namespace postern
