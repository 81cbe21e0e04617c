#pragma once
// The process-wide list of web browser hosts, in creation order, found by their parent window. The
// list owns the hosts. For the user-interface thread only (not locked).
#include "platform/window/Window.h"

#include <cstddef>

namespace postern {

class BrowserListener;
class WebBrowserHost;

// Document-host flags the registry hands to views.
constexpr uint32_t ViewFlagsScrolling = 0x14;   // no 3-D border, scripts off while inactive
constexpr uint32_t ViewFlagsNoScrolling = 0x1C; // the same without scroll bars

// Makes a host in window; false (nothing registered) when it cannot be created there.
bool CreateView(platform::WindowHandle window, BrowserListener* listener, WebBrowserHost** view);
WebBrowserHost* FindView(platform::WindowHandle window);
// Script error dialogs are suppressed unless silentOff is set.
bool NavigateView(platform::WindowHandle window, const char* url, bool scroll, bool silentOff);
bool SetViewBounds(platform::WindowHandle window, int x, int y, int width, int height);
// Destroys and deletes the first host of window.
bool RemoveView(platform::WindowHandle window);
size_t ViewCount();

} // namespace postern
