#include "res/PixelKernels.h"

namespace postern {

// TODO: AVX2 row kernels.
const PixelKernels* Avx2PixelKernels() {
    return nullptr;
}

} // namespace postern
