#pragma once
// The process-wide map from window handle to the host that owns the window. User-interface thread.
#include "platform/os/Types.h"

#include <map>

namespace postern {

class WidgetHost;

class HostRegistry {
public:
    // False when the handle already maps to a host.
    static bool Insert(platform::WindowHandle window, WidgetHost* host);
    static WidgetHost* Find(platform::WindowHandle window);
    static void Erase(platform::WindowHandle window);
    // A copy, so that callers may destroy hosts while walking it.
    static std::map<platform::WindowHandle, WidgetHost*> All();
};

} // namespace postern
