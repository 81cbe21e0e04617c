#pragma once
// The web view seam, offered by the platform layer (a display backend installs the way of making
// views), under the names the controls use.
#include "platform/window/WebView.h"

namespace postern {

using platform::GetWebViewFactory;
using platform::NavigationRequest;
using platform::SetWebViewFactory;
using platform::WebView;
using platform::WebViewEvents;
using platform::WebViewFactory;
using platform::WebViewOption;
using platform::WebViewOptionCount;

} // namespace postern
