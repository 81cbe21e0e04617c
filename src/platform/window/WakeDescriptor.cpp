#include "platform/window/WakeDescriptor.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace postern::platform {

WakeDescriptor::WakeDescriptor() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeDescriptor::~WakeDescriptor() {
    if (fd_ >= 0)
        close(fd_);
}

void WakeDescriptor::Signal() const {
    uint64_t one = 1;
    // A full counter is still signalled; nothing else can go wrong with a valid descriptor.
    if (fd_ >= 0 && write(fd_, &one, sizeof one) < 0) {
    }
}

void WakeDescriptor::Clear() const {
    uint64_t count;
    if (fd_ >= 0 && read(fd_, &count, sizeof count) < 0) {
    }
}

bool WakeDescriptor::Wait(int timeoutMs) const {
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, fd_ >= 0 ? 1 : 0, timeoutMs < 0 ? -1 : timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

} // namespace postern::platform
