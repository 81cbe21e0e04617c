#pragma once
// Hosts a web view in a native child window that the application supplies and reports the view's
// events to the application's BrowserListener, with texts in the active code page.
//
// Command links: a link whose address starts with CommandPrefix ("cmd:", any letter case) is not
// followed; the decimal number behind it is posted to the parent window as WM_APP with that number
// in wParam. Only the application's own pages may send commands: the navigation must be a top-level
// one, started from a document of the same origin (scheme, host and port) as the address last given
// to Navigate, or from the HTML last supplied with ShowHtml. A command link from a sub-frame or from
// any other page is refused: it is neither followed nor posted.
//
// For the thread of the parent window only.
#include "platform/window/Window.h"
#include "ui/controls/WebView.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace postern {

// Implemented by the application; every text is in the active code page and valid during the call.
class BrowserListener {
public:
    virtual ~BrowserListener() = default;
    // Set *cancel to non-zero to stop the navigation. Only top-level navigations are reported.
    virtual void BeforeNavigate(const char* url, int flags, const char* targetFrame, const uint8_t* postData,
                                size_t postLength, const char* headers, int* cancel);
    virtual void OnProgress(long progress, long maximum);
    virtual void OnDownloadBegin();
    virtual void OnDownloadComplete();
    virtual void OnTitleChange(const char* title);
    virtual void OnDocumentComplete(const char* url);
    // *allow starts at 1. Clearing it lets the view show its own menu; leaving it set posts
    // WM_CONTEXTMENU with the cursor's screen position to the parent window instead.
    virtual void QueryContextMenu(int* allow);
    // url is the address of the window asked for; set *result to non-zero to cancel it.
    virtual void OnNewWindow(const char* url, int* result);
    // A top-level load of url failed; no document completes for it.
    virtual void OnNavigateError(const char* url);
};

class WebBrowserHost final : private WebViewEvents {
public:
    static constexpr const char* CommandPrefix = "cmd:";
    static constexpr size_t MaxUrlBytes = 4095;
    // The address the HTML of ShowHtml is shown under.
    static constexpr const char* HtmlPageAddress = "about:blank";

    WebBrowserHost() = default;
    ~WebBrowserHost() override;
    WebBrowserHost(const WebBrowserHost&) = delete;
    WebBrowserHost& operator=(const WebBrowserHost&) = delete;

    // False unless parent is a window, the host is not created yet and a view can be made there.
    bool Create(platform::WindowHandle parent, BrowserListener* listener);
    // Safe to call twice.
    bool Destroy();
    bool IsCreated() const { return view_ != nullptr; }

    bool SetBounds(int x, int y, int width, int height);
    bool Navigate(const char* url);
    // Loads the HTML directly (no waiting loop: nothing is re-entered).
    bool ShowHtml(const char* html);
    bool WriteHtml(const char* html, bool close);
    bool OpenBlankDocument();
    // A negative coordinate scrolls to that end of the content.
    bool ScrollTo(int x, int y);
    bool GetContentSize(int* width, int* height);
    // Kinds 0..7 (WebViewOption); others are refused.
    bool SetOption(int kind, bool value);
    bool GetOption(int kind, bool* value);
    uint32_t SetHostFlags(uint32_t flags);
    uint32_t GetHostFlags() const { return hostFlags_; }
    platform::WindowHandle GetParentWindow() const { return parent_; }
    void GoBack();
    void GoForward();
    void GoHome();
    void GoSearch();
    void Refresh();
    void Stop();

    // The last address seen by a navigation (in the active code page, at most MaxUrlBytes).
    const std::string& lastUrl() const { return lastUrl_; }
    // During BeforeNavigate: the address of the document that asked for the navigation, empty when
    // the user or the application did (or the view cannot tell).
    const std::string& navigationSource() const { return navigationSource_; }

private:
    bool OnBeforeNavigate(const NavigationRequest& request) override;
    void OnProgress(long progress, long maximum) override;
    void OnDownloadBegin() override;
    void OnDownloadComplete() override;
    void OnTitleChange(const std::string& title) override;
    void OnDocumentComplete(const std::string& url, bool topLevel) override;
    bool OnContextMenu() override;
    bool OnNewWindow(const std::string& url) override;
    void OnRefused(const std::string& what) override;
    void OnNavigateError(const std::string& url, const std::string& why) override;

    bool FromApplication(const NavigationRequest& request) const;

    std::unique_ptr<WebView> view_;
    platform::WindowHandle parent_ = platform::WindowHandle::None;
    BrowserListener* listener_ = nullptr;
    uint32_t hostFlags_ = 0;
    std::string lastUrl_;
    std::string navigationSource_;
    // What the application itself loaded last: the origin of a Navigate address, or its own HTML.
    std::string appOrigin_;
    bool appHtml_ = false;
};

// True when url starts with the command prefix; number receives the value behind it (spaces and tabs
// skipped, digits up to the first other character, 0 when there are none; saturates).
bool ParseCommandLink(const std::string& url, uint32_t* number);
// scheme://host[:port] in lower case; empty for an address without a scheme and host.
std::string UrlOrigin(const std::string& url);

} // namespace postern
