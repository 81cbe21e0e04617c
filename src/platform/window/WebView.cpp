/*
 * Keeps the process's single web-view factory in a function-local static, so it exists on first
 * use; setting it returns the one it replaces.
 */
#include "platform/window/WebView.h"

namespace postern::platform {

namespace {

WebViewFactory& Factory() {
    static WebViewFactory factory;
    return factory;
}

} // namespace

WebViewFactory SetWebViewFactory(WebViewFactory factory) {
    WebViewFactory previous = std::move(Factory());
    Factory() = std::move(factory);
    return previous;
}

const WebViewFactory& GetWebViewFactory() {
    return Factory();
}

} // namespace postern::platform
