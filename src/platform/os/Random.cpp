/*
 * Fills the whole buffer from the kernel's getrandom, calling again because one call may return
 * fewer bytes than asked.
 */
#include "platform/os/Random.h"

#include <cerrno>
#include <cstdint>
#include <sys/random.h>

namespace postern::platform {

bool FillRandom(void* buffer, size_t length) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t filled = 0;
    while (filled < length) {
        ssize_t n = getrandom(out + filled, length - filled, 0);
        if (n < 0) {
            // A signal interrupted the call, so it is retried.
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<size_t>(n);
    }
    return true;
}

} // namespace postern::platform
