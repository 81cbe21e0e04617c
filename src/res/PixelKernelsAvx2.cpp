// AVX2 row kernels, eight pixels per step. This file alone is compiled with -mavx2; nothing here
// runs unless the processor reports AVX2 (Avx2PixelKernels checks).
#include "res/PixelKernels.h"

#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>

namespace postern {

namespace {

struct V {
    using R = __m256i;
    static constexpr int N = 8;
    static R Load(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(uint32_t* p, R v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static R Zero() { return _mm256_setzero_si256(); }
    static R Set1(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    static R And(R a, R b) { return _mm256_and_si256(a, b); }
    static R AndNot(R mask, R b) { return _mm256_andnot_si256(mask, b); }
    static R Or(R a, R b) { return _mm256_or_si256(a, b); }
    static R Srli32(R v, int n) { return _mm256_srli_epi32(v, n); }
    static R Slli32(R v, int n) { return _mm256_slli_epi32(v, n); }
    static R CmpEq32(R a, R b) { return _mm256_cmpeq_epi32(a, b); }
    static int MoveMask32(R v) { return _mm256_movemask_ps(_mm256_castsi256_ps(v)); }
    static R Mullo16(R a, R b) { return _mm256_mullo_epi16(a, b); }
    static R Add16(R a, R b) { return _mm256_add_epi16(a, b); }
    static R Sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
    static R Srli16(R v, int n) { return _mm256_srli_epi16(v, n); }
    static R AddsU8(R a, R b) { return _mm256_adds_epu8(a, b); }
    static R SubsU8(R a, R b) { return _mm256_subs_epu8(a, b); }
    static R MulHiU16(R a, R b) { return _mm256_mulhi_epu16(a, b); }
    // Each pixel's alpha in the high byte of both its 16-bit lanes: one byte shuffle.
    static R AlphaHigh16(R v) {
        const R order = _mm256_setr_epi8(-1, 3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3,
                                         -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15);
        return _mm256_shuffle_epi8(v, order);
    }
};

#include "res/PixelKernelsSimd.inc"

} // namespace

// The processor check lives with the dispatcher, in code built for the baseline.
const PixelKernels* Avx2PixelKernelsUnchecked() {
    static const PixelKernels kernels{"avx2",       BlendRow,    BlendOpacityRow,   TintRow,       AddRow,
                                      AddTintedRow, SubtractRow, SubtractTintedRow, PremultiplyRow};
    return &kernels;
}

} // namespace postern

#else

namespace postern {
const PixelKernels* Avx2PixelKernelsUnchecked() {
    return nullptr;
}
} // namespace postern

#endif
