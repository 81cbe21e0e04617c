#pragma once
// Row kernels of the blit modes, one table per instruction set. The plain scalar table is the
// reference every other table must match bit for bit. POSTERN_SIMD=off (or scalar, sse2, avx2)
// limits the table chosen at start-up; the default is the best the processor runs.
//
// Files that define a table for an extended instruction set are compiled with that set's flags, so
// this header declares functions only: an inline function compiled there could be shared with code
// that runs on processors without those instructions.
#include <cstdint>

namespace postern {

// n pixels of row src over n pixels of row dest. opacity and the colour's alpha are 0..255; the
// tinted kernels take the colour as 0xAARRGGBB.
struct PixelKernels {
    const char* name;
    void (*blend)(uint32_t* dest, const uint32_t* src, int n);
    void (*blendOpacity)(uint32_t* dest, const uint32_t* src, int n, uint32_t opacity);
    void (*tint)(uint32_t* dest, const uint32_t* src, int n, uint32_t colour);
    void (*add)(uint32_t* dest, const uint32_t* src, int n, uint32_t opacity);
    void (*addTinted)(uint32_t* dest, const uint32_t* src, int n, uint32_t colour);
    void (*subtract)(uint32_t* dest, const uint32_t* src, int n, uint32_t opacity);
    void (*subtractTinted)(uint32_t* dest, const uint32_t* src, int n, uint32_t colour);
    // Straight alpha to premultiplied (what a layered window shows), alpha kept; dest may be src.
    void (*premultiply)(uint32_t* dest, const uint32_t* src, int n);
};

const PixelKernels& ScalarPixelKernels();
// nullptr where the build or the processor lacks the instruction set.
const PixelKernels* Sse2PixelKernels();
const PixelKernels* Avx2PixelKernels();

// The table the pixel operations use.
const PixelKernels& ActivePixelKernels();
// "off" or "scalar", "sse2", "avx2": makes that table active when it is available; false otherwise
// (nothing changes). Reads of the active table are not synchronised with this: call it before
// drawing starts (tests and benchmarks compare the tables this way).
bool SelectPixelKernels(const char* level);

// The scalar reference for one pixel; the SIMD tables use them for row tails. a is the source
// alpha, alpha the effective alpha ((a * o + o) >> 8 with an opacity, a without).
uint32_t ReferenceBlend(uint32_t dest, uint32_t src, uint32_t alpha);
uint32_t ReferenceAdd(uint32_t dest, uint32_t src, uint32_t alpha);
uint32_t ReferenceSubtract(uint32_t dest, uint32_t src, uint32_t alpha);
// Each colour channel times alpha / 255, rounded to nearest.
uint32_t ReferencePremultiply(uint32_t pixel);

// Scalar row kernels, for tails of the SIMD tables.
void ScalarBlendRow(uint32_t* dest, const uint32_t* src, int n);
void ScalarBlendOpacityRow(uint32_t* dest, const uint32_t* src, int n, uint32_t opacity);
void ScalarTintRow(uint32_t* dest, const uint32_t* src, int n, uint32_t colour);
void ScalarAddRow(uint32_t* dest, const uint32_t* src, int n, uint32_t opacity);
void ScalarAddTintedRow(uint32_t* dest, const uint32_t* src, int n, uint32_t colour);
void ScalarSubtractRow(uint32_t* dest, const uint32_t* src, int n, uint32_t opacity);
void ScalarSubtractTintedRow(uint32_t* dest, const uint32_t* src, int n, uint32_t colour);
void ScalarPremultiplyRow(uint32_t* dest, const uint32_t* src, int n);

} // namespace postern
