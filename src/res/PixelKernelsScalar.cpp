// The reference arithmetic of the blit modes, one pixel at a time. Shifts divide by 256, not 255,
// and the destination keeps its alpha; the SIMD tables reproduce exactly these results.
#include "res/PixelKernels.h"

namespace postern {

namespace {

// A pixel's top byte is its alpha and its low three bytes are colour, one byte each, reached by
// Channel with shifts 0, 8 and 16.
constexpr uint32_t AlphaMask = 0xFF000000u;
constexpr uint32_t ColourMask = 0x00FFFFFFu;

// Scales a pixel alpha by an opacity of 0 to 255 with a shift instead of a division, adding
// opacity once so that full alpha keeps the opacity exactly: a 255 with opacity 128 gives (32640 +
// 128) >> 8 = 128, and a 0 gives 0.
uint32_t EffectiveAlpha(uint32_t a, uint32_t opacity) {
    return (a * opacity + opacity) >> 8;
}

uint32_t Channel(uint32_t pixel, int shift) {
    return (pixel >> shift) & 0xFF;
}

} // namespace

uint32_t ReferenceBlend(uint32_t dest, uint32_t src, uint32_t alpha) {
    // An opaque source replaces the pixel whole, so alpha 255 is exact despite the divide by 256.
    if (alpha == 255)
        return src;
    uint32_t result = dest & AlphaMask;
    for (int shift = 0; shift < 24; shift += 8) {
        // The weights sum to 255 but the shift divides by 256, so a blend lands slightly low: src
        // 255, dest 0 and alpha 128 give 32640 >> 8 = 127.
        uint32_t mixed = (Channel(src, shift) * alpha + Channel(dest, shift) * (255 - alpha)) >> 8;
        result |= mixed << shift;
    }
    return result;
}

uint32_t ReferenceAdd(uint32_t dest, uint32_t src, uint32_t alpha) {
    uint32_t result = dest & AlphaMask;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t sum = Channel(dest, shift) + ((Channel(src, shift) * alpha) >> 8);
        // The weighted source adds at most 254, so a channel sum can reach 509 and is clamped to
        // 255.
        result |= (sum > 255 ? 255 : sum) << shift;
    }
    return result;
}

uint32_t ReferenceSubtract(uint32_t dest, uint32_t src, uint32_t alpha) {
    uint32_t result = dest & AlphaMask;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t d = Channel(dest, shift);
        uint32_t s = (Channel(src, shift) * alpha) >> 8;
        // Clamped at 0 per channel instead of wrapping below it.
        result |= (d > s ? d - s : 0) << shift;
    }
    return result;
}

void ScalarBlendRow(uint32_t* dest, const uint32_t* src, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t a = src[i] >> 24;
        // Fully transparent source pixels are skipped: blending them with alpha 0 would still
        // scale dest by 255/256, turning 255 into 254.
        if (a != 0)
            dest[i] = ReferenceBlend(dest[i], src[i], a);
    }
}

void ScalarBlendOpacityRow(uint32_t* dest, const uint32_t* src, int n, uint32_t opacity) {
    for (int i = 0; i < n; ++i) {
        uint32_t a = src[i] >> 24;
        if (a != 0)
            dest[i] = ReferenceBlend(dest[i], src[i], EffectiveAlpha(a, opacity));
    }
}

void ScalarTintRow(uint32_t* dest, const uint32_t* src, int n, uint32_t colour) {
    // The top byte of colour is the opacity and its low bytes are the tint; the source keeps only
    // its alpha, as coverage.
    uint32_t opacity = colour >> 24;
    for (int i = 0; i < n; ++i) {
        uint32_t a = src[i] >> 24;
        if (a != 0)
            dest[i] = ReferenceBlend(dest[i], (src[i] & AlphaMask) | (colour & ColourMask),
                                     EffectiveAlpha(a, opacity));
    }
}

void ScalarAddRow(uint32_t* dest, const uint32_t* src, int n, uint32_t opacity) {
    for (int i = 0; i < n; ++i) {
        uint32_t a = src[i] >> 24;
        if (a != 0)
            dest[i] = ReferenceAdd(dest[i], src[i], EffectiveAlpha(a, opacity));
    }
}

void ScalarAddTintedRow(uint32_t* dest, const uint32_t* src, int n, uint32_t colour) {
    uint32_t opacity = colour >> 24;
    for (int i = 0; i < n; ++i) {
        uint32_t a = src[i] >> 24;
        // The source supplies only coverage here; the low bytes of colour are what gets added.
        if (a != 0)
            dest[i] = ReferenceAdd(dest[i], colour, EffectiveAlpha(a, opacity));
    }
}

void ScalarSubtractRow(uint32_t* dest, const uint32_t* src, int n, uint32_t opacity) {
    for (int i = 0; i < n; ++i) {
        uint32_t a = src[i] >> 24;
        if (a != 0)
            dest[i] = ReferenceSubtract(dest[i], src[i], EffectiveAlpha(a, opacity));
    }
}

void ScalarSubtractTintedRow(uint32_t* dest, const uint32_t* src, int n, uint32_t colour) {
    uint32_t opacity = colour >> 24;
    for (int i = 0; i < n; ++i) {
        uint32_t a = src[i] >> 24;
        if (a != 0)
            dest[i] = ReferenceSubtract(dest[i], colour, EffectiveAlpha(a, opacity));
    }
}

uint32_t ReferencePremultiply(uint32_t pixel) {
    uint32_t a = pixel >> 24;
    uint32_t result = pixel & AlphaMask;
    for (int shift = 0; shift < 24; shift += 8) {
        // Rounded division by 255 without dividing; exact for every product of two bytes.
        uint32_t t = Channel(pixel, shift) * a + 128;
        // For 255 * 255: t = 65153, t >> 8 = 254, and (65153 + 254) >> 8 = 255.
        result |= ((t + (t >> 8)) >> 8) << shift;
    }
    return result;
}

void ScalarPremultiplyRow(uint32_t* dest, const uint32_t* src, int n) {
    for (int i = 0; i < n; ++i)
        dest[i] = ReferencePremultiply(src[i]);
}

const PixelKernels& ScalarPixelKernels() {
    // Built once on first call; its entries follow the same order as the SSE2 table.
    static const PixelKernels kernels{
        "scalar",           ScalarBlendRow,    ScalarBlendOpacityRow,   ScalarTintRow,       ScalarAddRow,
        ScalarAddTintedRow, ScalarSubtractRow, ScalarSubtractTintedRow, ScalarPremultiplyRow};
    return kernels;
}

} // namespace postern
