#include "platform/window/DisplayBackend.h"

#include "platform/window/WindowState.h"
#include "platform/headless/HeadlessScreen.h"

#include <cstdlib>
#include <cstring>

namespace postern::platform {

namespace {

std::mutex backendLock;
// Never destroyed: windows of threads that end during process exit still report to it.
DisplayBackend* backend = nullptr;

std::unique_ptr<DisplayBackend> CreateBackendByName(const char* name) {
    // TODO: the GTK backend; until it is built every name gives the headless one.
    (void)name;
    return headless::CreateHeadlessBackend();
}

} // namespace

DisplayBackend& GetDisplayBackend() {
    std::lock_guard lock(backendLock);
    if (!backend)
        backend = CreateBackendByName(std::getenv("POSTERN_PLATFORM")).release();
    return *backend;
}

bool SetDisplayBackend(std::unique_ptr<DisplayBackend> replacement) {
    {
        detail::State& s = detail::GetState();
        std::lock_guard lock(s.lock);
        if (s.windowCount != 0)
            return false;
    }
    std::lock_guard lock(backendLock);
    delete backend;
    backend = replacement.release();
    return backend != nullptr;
}

} // namespace postern::platform
