#pragma once
// The narrow seam between the web browser host (ui/controls) and a web view that lives in a native
// child window. A view speaks UTF-8; the host converts for the application. The process has at most
// one way of making views, installed by the display backend that has one (gtk); headless there is
// none, and creating a browser host fails.
#include "platform/window/Window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace postern::platform {

// Properties a view can be asked to set or report (the numbering is the host's option kinds).
enum class WebViewOption : int {
    Offline = 0,
    Silent = 1,
    MenuBar = 2,
    ToolBar = 3,
    StatusBar = 4,
    AddressBar = 5,
    FullScreen = 6,
    Resizable = 7,
};
constexpr int WebViewOptionCount = 8;

// A navigation the view is about to start.
struct NavigationRequest {
    std::string url;
    std::string targetFrame;
    std::vector<uint8_t> postData;
    std::string headers;
    // False for a navigation inside a sub-frame.
    bool topLevel = true;
    // The address of the document that asked for it (empty when the user or the application did).
    std::string sourceUrl;
};

// What a view reports to its host, on the thread of the parent window.
class WebViewEvents {
public:
    virtual ~WebViewEvents() = default;
    // True cancels the navigation.
    virtual bool OnBeforeNavigate(const NavigationRequest& request) = 0;
    virtual void OnProgress(long progress, long maximum) = 0;
    virtual void OnDownloadBegin() = 0;
    virtual void OnDownloadComplete() = 0;
    virtual void OnTitleChange(const std::string& title) = 0;
    virtual void OnDocumentComplete(const std::string& url, bool topLevel) = 0;
    // True: the view shows its own context menu; false: it shows nothing.
    virtual bool OnContextMenu() = 0;
    // The page asks for a new window at url; true cancels it.
    virtual bool OnNewWindow(const std::string& url) = 0;
    // Something the view refused or could not have (a download, the web process's sandbox): one line
    // for the trace log.
    virtual void OnRefused(const std::string& what) { (void)what; }
    // A top-level load failed (no connection, a certificate that does not check out, ...); the view
    // shows no error page of its own and reports no document for it.
    virtual void OnNavigateError(const std::string& url, const std::string& why) {
        (void)url;
        (void)why;
    }
};

class WebView {
public:
    virtual ~WebView() = default;
    virtual void SetBounds(int x, int y, int width, int height) = 0;
    virtual bool Navigate(const std::string& url) = 0;
    // Shows html as a document of its own, with baseUrl as its address.
    virtual bool LoadHtml(const std::string& html, const std::string& baseUrl) = 0;
    // Appends to the current document and, with close, finishes it. False without a document.
    virtual bool WriteHtml(const std::string& html, bool close) = 0;
    virtual bool OpenBlankDocument() = 0;
    virtual bool ScrollTo(int x, int y) = 0;
    virtual bool GetContentSize(int* width, int* height) = 0;
    virtual bool SetOption(WebViewOption option, bool value) = 0;
    virtual bool GetOption(WebViewOption option, bool* value) = 0;
    // The document-host flags (no 3-D border, no scroll bars, ...).
    virtual void SetHostFlags(uint32_t flags) = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void GoHome() = 0;
    virtual void GoSearch() = 0;
    virtual void Refresh() = 0;
    virtual void Stop() = 0;
};

// Makes a view inside parent that reports to events; nullptr when it cannot.
using WebViewFactory = std::function<std::unique_ptr<WebView>(WindowHandle parent, WebViewEvents* events)>;

// Installs (or, with an empty function, removes) the process's way of making views. Returns the
// previous one.
WebViewFactory SetWebViewFactory(WebViewFactory factory);
const WebViewFactory& GetWebViewFactory();

} // namespace postern::platform
