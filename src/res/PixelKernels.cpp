#include "res/PixelKernels.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace postern {

namespace {

// The environment variable that limits the instruction set, for comparing and for ruling a fast
// path out when it is suspected.
constexpr const char* SimdVariable = "POSTERN_SIMD";

const PixelKernels* Lookup(const char* level) {
    if (std::strcmp(level, "off") == 0 || std::strcmp(level, "scalar") == 0)
        return &ScalarPixelKernels();
    if (std::strcmp(level, "sse2") == 0)
        return Sse2PixelKernels();
    if (std::strcmp(level, "avx2") == 0)
        return Avx2PixelKernels();
    return nullptr;
}

const PixelKernels* Best() {
    if (const PixelKernels* avx2 = Avx2PixelKernels())
        return avx2;
    if (const PixelKernels* sse2 = Sse2PixelKernels())
        return sse2;
    return &ScalarPixelKernels();
}

const PixelKernels* Initial() {
    const PixelKernels* best = Best();
    const char* wanted = std::getenv(SimdVariable);
    if (wanted == nullptr || *wanted == '\0')
        return best;
    const PixelKernels* chosen = Lookup(wanted);
    // An unknown or unavailable level falls back to the scalar table: whoever set the variable wanted
    // less than the best, and the scalar table is always right.
    return chosen != nullptr ? chosen : &ScalarPixelKernels();
}

std::atomic<const PixelKernels*>& Active() {
    static std::atomic<const PixelKernels*> active{Initial()};
    return active;
}

} // namespace

const PixelKernels* Avx2PixelKernelsUnchecked();

const PixelKernels* Avx2PixelKernels() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return Avx2PixelKernelsUnchecked();
#endif
    return nullptr;
}

const PixelKernels& ActivePixelKernels() {
    return *Active().load(std::memory_order_relaxed);
}

bool SelectPixelKernels(const char* level) {
    const PixelKernels* chosen = level != nullptr ? Lookup(level) : nullptr;
    if (chosen == nullptr)
        return false;
    Active().store(chosen, std::memory_order_relaxed);
    return true;
}

} // namespace postern
