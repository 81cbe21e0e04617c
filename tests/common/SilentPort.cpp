/*
 * Owns a listening loopback socket; Close() sets fd_ to -1, so the destructor never closes it
 * twice.
 */
#include "common/SilentPort.h"

#include "common/RefusingPort.h"

#include <unistd.h>

namespace testing_support {

SilentPort::SilentPort() {
    fd_ = BindLoopbackSocket(true, port_);
}

SilentPort::~SilentPort() {
    Close();
}

void SilentPort::Close() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

} // namespace testing_support
