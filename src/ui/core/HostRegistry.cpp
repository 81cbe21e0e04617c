/*
 * Keeps the window-to-host map in a function-local static, so it is built on first use, and checks
 * the user-interface thread on every call before touching it.
 */
#include "ui/core/HostRegistry.h"

#include "ui/core/OwnerThread.h"

namespace postern {

namespace {

std::map<platform::WindowHandle, WidgetHost*>& Map() {
    static std::map<platform::WindowHandle, WidgetHost*> map;
    return map;
}

} // namespace

bool HostRegistry::Insert(platform::WindowHandle window, WidgetHost* host) {
    CheckUiThread();
    // operator[] adds a null slot for an unknown handle, so a null slot counts as free; a handle
    // already mapped keeps its host.
    WidgetHost*& slot = Map()[window];
    if (slot != nullptr)
        return false;
    slot = host;
    return true;
}

WidgetHost* HostRegistry::Find(platform::WindowHandle window) {
    CheckUiThread();
    auto it = Map().find(window);
    return it != Map().end() ? it->second : nullptr;
}

void HostRegistry::Erase(platform::WindowHandle window) {
    CheckUiThread();
    Map().erase(window);
}

std::map<platform::WindowHandle, WidgetHost*> HostRegistry::All() {
    CheckUiThread();
    return Map();
}

} // namespace postern
