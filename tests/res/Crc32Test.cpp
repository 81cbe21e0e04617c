#include "res/Crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The fast path against the plain one over seeded random buffers: every length up to a few blocks,
// odd start addresses, chained calls and long buffers.
TEST(Crc32, MatchesTheReference) {
    const uint32_t seed = 77;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 generator(seed);
    std::vector<unsigned char> bytes(1 << 20);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(generator());
    for (size_t size = 0; size <= 300; ++size)
        for (size_t start : {0, 1, 7}) {
            uint32_t previous = generator();
            ASSERT_EQ(postern::Crc32Reference(previous, bytes.data() + start, size),
                      postern::Crc32(previous, bytes.data() + start, size))
                << "size " << size << " start " << start;
        }
    for (size_t size : {size_t{4096}, size_t{65537}, bytes.size() - 3})
        EXPECT_EQ(postern::Crc32Reference(0, bytes.data() + 3, size), postern::Crc32(0, bytes.data() + 3, size));
    uint32_t chained = postern::Crc32(0, bytes.data(), 1000);
    chained = postern::Crc32(chained, bytes.data() + 1000, 5000);
    EXPECT_EQ(postern::Crc32Reference(0, bytes.data(), 6000), chained);
    EXPECT_EQ(0xCBF43926u, postern::Crc32(0, reinterpret_cast<const unsigned char*>("123456789"), 9));
}

} // namespace
