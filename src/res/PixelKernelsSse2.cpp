#include "res/PixelKernels.h"

namespace postern {

// TODO: SSE2 row kernels.
const PixelKernels* Sse2PixelKernels() {
    return nullptr;
}

} // namespace postern
