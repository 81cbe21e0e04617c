#include "res/Crc32.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace postern {

namespace {

#if defined(__x86_64__)

// Carry-less folding in the bit-reflected domain of the zip polynomial: each 128-bit lane is
// multiplied forward by x^(distance) mod P and added to the data that far ahead, then the last lane
// is reduced to 32 bits (Barrett). The constants are x^(d+32) and x^(d-32) mod P, reflected and
// shifted, for a distance d of 512 bits (k1k2), 128 bits (k3k4) and 2048 bits (the wide path).
constexpr uint64_t K1 = 0x0154442bd4, K2 = 0x01c6e41596; // 512 bits
constexpr uint64_t K3 = 0x01751997d0, K4 = 0x00ccaa009e; // 128 bits
constexpr uint64_t K5 = 0x0163cd6124;
constexpr uint64_t Polynomial = 0x01db710641, Mu = 0x01f7011641;
constexpr uint64_t KWide1 = 0x011542778a, KWide2 = 0x01322d1430; // 2048 bits

// Four consecutive lanes (64 bytes) into one, the remaining 16-byte blocks, then 32 bits.
__attribute__((target("pclmul,sse4.1"))) inline uint32_t
FoldTail(__m128i x1, __m128i x2, __m128i x3, __m128i x4, const unsigned char* buf, size_t len) {
    __m128i x0 = _mm_set_epi64x(K4, K3);
    for (__m128i next : {x2, x3, x4}) {
        __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, next), x5);
    }
    while (len >= 16) {
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf));
        __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, y), x5);
        buf += 16;
        len -= 16;
    }

    // 128 bits to 64.
    const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i t = _mm_clmulepi64_si128(x1, x0, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    x0 = _mm_set_epi64x(0, K5);
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, mask);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(x1, t);

    // Barrett reduction to 32 bits.
    x0 = _mm_set_epi64x(Mu, Polynomial);
    t = _mm_and_si128(x1, mask);
    t = _mm_clmulepi64_si128(t, x0, 0x10);
    t = _mm_and_si128(t, mask);
    t = _mm_clmulepi64_si128(t, x0, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// 128-bit lanes, four at a time. Takes and returns the CRC register without the final inversion;
// len is a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse4.1"))) uint32_t Fold128(const unsigned char* buf, size_t len,
                                                          uint32_t crc) {
    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    const __m128i x0 = _mm_set_epi64x(K2, K1);
    buf += 64;
    len -= 64;
    while (len >= 64) {
        __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        __m128i x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
        __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
        __m128i x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
        x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
        x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30)));
        buf += 64;
        len -= 64;
    }
    return FoldTail(x1, x2, x3, x4, buf, len);
}

// GCC 12's AVX-512 headers build some results from a deliberately undefined register and then warn
// about it in every caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define POSTERN_WIDE_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1")))

POSTERN_WIDE_TARGET inline __m512i FoldWide(__m512i x, __m512i k, __m512i next) {
    // 0x96: the exclusive or of all three.
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00),
                                     _mm512_clmulepi64_epi128(x, k, 0x11), next, 0x96);
}

// The same folding with four 512-bit registers (256 bytes per round); len is a multiple of 16 and
// at least 256.
POSTERN_WIDE_TARGET uint32_t Fold512(const unsigned char* buf, size_t len, uint32_t crc) {
    const __m512i kWide = _mm512_broadcast_i32x4(_mm_set_epi64x(KWide2, KWide1));
    const __m512i k512 = _mm512_broadcast_i32x4(_mm_set_epi64x(K2, K1));
    __m512i z0 = _mm512_loadu_si512(buf);
    __m512i z1 = _mm512_loadu_si512(buf + 64);
    __m512i z2 = _mm512_loadu_si512(buf + 128);
    __m512i z3 = _mm512_loadu_si512(buf + 192);
    z0 = _mm512_xor_si512(z0, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    buf += 256;
    len -= 256;
    while (len >= 256) {
        z0 = FoldWide(z0, kWide, _mm512_loadu_si512(buf));
        z1 = FoldWide(z1, kWide, _mm512_loadu_si512(buf + 64));
        z2 = FoldWide(z2, kWide, _mm512_loadu_si512(buf + 128));
        z3 = FoldWide(z3, kWide, _mm512_loadu_si512(buf + 192));
        buf += 256;
        len -= 256;
    }
    z1 = FoldWide(z0, k512, z1);
    z2 = FoldWide(z1, k512, z2);
    z3 = FoldWide(z2, k512, z3);
    while (len >= 64) {
        z3 = FoldWide(z3, k512, _mm512_loadu_si512(buf));
        buf += 64;
        len -= 64;
    }
    return FoldTail(_mm512_extracti32x4_epi32(z3, 0), _mm512_extracti32x4_epi32(z3, 1),
                    _mm512_extracti32x4_epi32(z3, 2), _mm512_extracti32x4_epi32(z3, 3), buf, len);
}

#pragma GCC diagnostic pop

bool Supported(CrcPath path) {
    switch (path) {
    case CrcPath::Plain:
        return true;
    case CrcPath::Fold128:
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    case CrcPath::Fold512:
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1") &&
               __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
    }
    return false;
}

#else

bool Supported(CrcPath path) {
    return path == CrcPath::Plain;
}

#endif

CrcPath BestPath() {
    // POSTERN_SIMD is shared with the pixel kernels: unset means the fastest path; "avx512" allows
    // every path, "avx2" the 128-bit one; any other value ("off", "scalar", "sse2", ...) the plain one.
    static const CrcPath best = [] {
        const char* limit = std::getenv("POSTERN_SIMD");
        CrcPath highest = CrcPath::Fold512;
        if (limit && std::strcmp(limit, "avx512") != 0)
            highest = std::strcmp(limit, "avx2") == 0 ? CrcPath::Fold128 : CrcPath::Plain;
        for (CrcPath path : {CrcPath::Fold512, CrcPath::Fold128})
            if (path <= highest && Supported(path))
                return path;
        return CrcPath::Plain;
    }();
    return best;
}

} // namespace

bool CrcPathSupported(CrcPath path) {
    return Supported(path);
}

uint32_t Crc32Using(CrcPath path, uint32_t crc, const unsigned char* data, size_t size) {
#if defined(__x86_64__)
    if (path == CrcPath::Fold512 && size >= 256 && Supported(path)) {
        size_t bulk = size & ~static_cast<size_t>(15);
        crc = ~Fold512(data, bulk, ~crc);
        data += bulk;
        size -= bulk;
    } else if (path != CrcPath::Plain && size >= 64 && Supported(CrcPath::Fold128)) {
        size_t bulk = size & ~static_cast<size_t>(15);
        crc = ~Fold128(data, bulk, ~crc);
        data += bulk;
        size -= bulk;
    }
#endif
    return static_cast<uint32_t>(crc32_z(crc, data, size));
}

uint32_t Crc32(uint32_t crc, const unsigned char* data, size_t size) {
    return Crc32Using(BestPath(), crc, data, size);
}

} // namespace postern
