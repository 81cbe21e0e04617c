/*
 * Keeps the web browser hosts in one function-local static vector of unique_ptr, so the vector
 * owns every host and a host is deleted when it is erased. CreateView appends. Every other call
 * finds a host by a linear search for the first one whose parent window matches. Raw pointers
 * handed out, such as BannerView's view_, stay valid until RemoveView erases that host.
 */
#include "app/widgets/BrowserViewRegistry.h"

#include "ui/controls/WebBrowserHost.h"
#include "ui/controls/WebView.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace postern {

namespace {

// Built on first use, so the list exists before any caller needs it.
std::vector<std::unique_ptr<WebBrowserHost>>& Views() {
    static std::vector<std::unique_ptr<WebBrowserHost>> views;
    return views;
}

} // namespace

bool CreateView(platform::WindowHandle window, BrowserListener* listener, WebBrowserHost** view) {
    // nothrow new gives null instead of throwing; a host whose Create fails is deleted by the
    // unique_ptr on return, leaving the list unchanged.
    std::unique_ptr<WebBrowserHost> host(new (std::nothrow) WebBrowserHost());
    if (!host || !host->Create(window, listener))
        return false;
    // The caller's pointer stays valid after the move, because the vector moves only the
    // unique_ptr, never the host.
    if (view != nullptr)
        *view = host.get();
    Views().push_back(std::move(host));
    return true;
}

// With two hosts on one window, the one created first is found.
WebBrowserHost* FindView(platform::WindowHandle window) {
    for (const auto& view : Views())
        if (view->GetParentWindow() == window)
            return view.get();
    return nullptr;
}

bool NavigateView(platform::WindowHandle window, const char* url, bool scroll, bool silentOff) {
    WebBrowserHost* view = FindView(window);
    if (view == nullptr)
        return false;
    // scroll picks the flag set with scroll bars; silentOff is inverted for the Silent option, so
    // passing false keeps script error dialogs suppressed.
    view->SetHostFlags(scroll ? ViewFlagsScrolling : ViewFlagsNoScrolling);
    view->SetOption(static_cast<int>(WebViewOption::Silent), !silentOff);
    view->Navigate(url);
    return true;
}

bool SetViewBounds(platform::WindowHandle window, int x, int y, int width, int height) {
    WebBrowserHost* view = FindView(window);
    if (view == nullptr)
        return false;
    view->SetBounds(x, y, width, height);
    return true;
}

bool RemoveView(platform::WindowHandle window) {
    auto& views = Views();
    auto it = std::find_if(views.begin(), views.end(),
                           [window](const auto& view) { return view->GetParentWindow() == window; });
    if (it == views.end())
        return false;
    (*it)->Destroy();
    views.erase(it);
    return true;
}

size_t ViewCount() {
    return Views().size();
}

} // namespace postern
