#pragma once
// The web view of the GTK display: a WebKitGTK view embedded over its parent child window (see
// Embedding.h). Installed as the process's way of making web views when the GTK display starts.
namespace postern::platform::gtk {

// Called by the display on the user-interface thread; views can then be made on that thread only.
void InstallWebViewFactory();

} // namespace postern::platform::gtk
