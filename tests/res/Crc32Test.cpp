/*
 * Checks every CRC-32 path the processor supports against zlib's crc32_z over one seeded megabyte
 * of random bytes. The comparison covers every length up to 1100 at aligned and odd start
 * addresses, a few long buffers, and a CRC continued across two calls. The test ends by checking
 * the standard check value through the default entry point.
 */
#include "res/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

using postern::CrcPath;

// zlib returns an unsigned long, so its result is cut to 32 bits to compare with the tested paths.
uint32_t Reference(uint32_t crc, const unsigned char* data, size_t size) {
    return static_cast<uint32_t>(crc32_z(crc, data, size));
}

// Each fast path the processor has against zlib over seeded random buffers: every length across a
// few rounds of each path, odd start addresses, chained calls and long buffers.
TEST(Crc32, EveryPathMatchesZlib) {
    // A fixed seed makes the buffer and the starting CRCs the same on every run, and the trace
    // prints it with any failure.
    const uint32_t seed = 77;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 generator(seed);
    std::vector<unsigned char> bytes(1 << 20);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(generator());
    for (CrcPath path : {CrcPath::Plain, CrcPath::Fold128, CrcPath::Fold512}) {
        SCOPED_TRACE("path " + std::to_string(static_cast<int>(path)));
        // A path the processor lacks is reported and skipped, not failed.
        if (!postern::CrcPathSupported(path)) {
            std::printf("CRC path %d is not available on this processor\n", static_cast<int>(path));
            continue;
        }
        for (size_t size = 0; size <= 1100; ++size)
            for (size_t start : {0, 1, 7}) {
                // A random starting CRC checks that each path continues from a prior value, not
                // only from zero.
                uint32_t previous = generator();
                ASSERT_EQ(Reference(previous, bytes.data() + start, size),
                          postern::Crc32Using(path, previous, bytes.data() + start, size))
                    << "size " << size << " start " << start;
            }
        for (size_t size : {size_t{4096}, size_t{65537}, bytes.size() - 3})
            EXPECT_EQ(Reference(0, bytes.data() + 3, size),
                      postern::Crc32Using(path, 0, bytes.data() + 3, size));
        // Chaining 1000 then 5000 bytes must equal one pass over all 6000.
        uint32_t chained = postern::Crc32Using(path, 0, bytes.data(), 1000);
        chained = postern::Crc32Using(path, chained, bytes.data() + 1000, 5000);
        EXPECT_EQ(Reference(0, bytes.data(), 6000), chained);
    }
    // 0xCBF43926 is the well-known CRC-32 check value of the ASCII digits 1 to 9.
    EXPECT_EQ(0xCBF43926u, postern::Crc32(0, reinterpret_cast<const unsigned char*>("123456789"), 9));
}

} // namespace
