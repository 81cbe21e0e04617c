// SSE2 row kernels: the x86-64 baseline, four pixels per step.
#include "res/PixelKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

namespace postern {

namespace {

// Register traits for the included SIMD body: each operation wraps one SSE2 intrinsic, and N is
// how many 32-bit pixels a register holds.
struct V {
    using R = __m128i;
    static constexpr int N = 4;
    // Unaligned loads and stores, so rows need no particular alignment.
    static R Load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(uint32_t* p, R v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static R Zero() { return _mm_setzero_si128(); }
    static R Set1(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
    static R And(R a, R b) { return _mm_and_si128(a, b); }
    static R AndNot(R mask, R b) { return _mm_andnot_si128(mask, b); }
    static R Or(R a, R b) { return _mm_or_si128(a, b); }
    static R Srli32(R v, int n) { return _mm_srli_epi32(v, n); }
    static R Slli32(R v, int n) { return _mm_slli_epi32(v, n); }
    static R CmpEq32(R a, R b) { return _mm_cmpeq_epi32(a, b); }
    // One bit per 32-bit lane, taken from each lane's top bit, giving a value from 0 to 15.
    static int MoveMask32(R v) { return _mm_movemask_ps(_mm_castsi128_ps(v)); }
    static R Mullo16(R a, R b) { return _mm_mullo_epi16(a, b); }
    static R Add16(R a, R b) { return _mm_add_epi16(a, b); }
    static R Sub16(R a, R b) { return _mm_sub_epi16(a, b); }
    static R Srli16(R v, int n) { return _mm_srli_epi16(v, n); }
    // The saturating byte add and subtract clamp at 255 and 0, as ReferenceAdd and
    // ReferenceSubtract do per channel.
    static R AddsU8(R a, R b) { return _mm_adds_epu8(a, b); }
    static R SubsU8(R a, R b) { return _mm_subs_epu8(a, b); }
    static R MulHiU16(R a, R b) { return _mm_mulhi_epu16(a, b); }
    // Each pixel's alpha in the high byte of both its 16-bit lanes.
    static R AlphaHigh16(R v) {
        R alpha = _mm_and_si128(v, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
        // Shifting the masked alpha down by 16 copies it into bits 8 to 15, so 0x80112233 becomes
        // 0x80008000.
        return _mm_or_si128(alpha, _mm_srli_epi32(alpha, 16));
    }
};

#include "res/PixelKernelsSimd.inc"

} // namespace

const PixelKernels* Sse2PixelKernels() {
    static const PixelKernels kernels{"sse2",       BlendRow,    BlendOpacityRow,   TintRow,       AddRow,
                                      AddTintedRow, SubtractRow, SubtractTintedRow, PremultiplyRow};
    return &kernels;
}

} // namespace postern

#else

namespace postern {
// Without x86 there is no SSE2 table, and the result is null.
const PixelKernels* Sse2PixelKernels() {
    return nullptr;
}
} // namespace postern

#endif
