/*
 * Hosts a web view, made by a registered factory, inside a native parent window and relays between
 * the two. The application's calls are converted from the code page to UTF-8 and forwarded to the
 * view. The view's events come back converted to the code page and go to an optional listener
 * whose default handlers do nothing. Most calls do nothing until Create succeeds, and Destroy
 * drops the listener and the view and forgets the application's page. Navigate and ShowHtml record
 * that page, either as an origin or as inline HTML. OnBeforeNavigate checks this record and posts
 * a command link to the parent only when a top-level page the application opened sends it.
 */
#include "ui/controls/WebBrowserHost.h"

#include "platform/text/CodePage.h"
#include "platform/window/WindowConstants.h"
#include "support/Logger.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <strings.h>

namespace postern {

namespace {

std::string ToAnsi(const std::string& utf8) {
    std::string out;
    platform::Utf8ToAnsi(utf8, out);
    return out;
}

std::string ToUtf8(const char* ansi) {
    std::string out;
    platform::AnsiToUtf8(ansi, out);
    return out;
}

// A kind from the caller is range-checked against WebViewOptionCount before it is cast to the
// enum.
bool ValidKind(int kind) {
    return kind >= 0 && kind < WebViewOptionCount;
}

} // namespace

// The prefix matches case-insensitively, then spaces and tabs are skipped and decimal digits are
// read. A prefix with no digits still succeeds with number 0, and text after the digits is
// ignored.
bool ParseCommandLink(const std::string& url, uint32_t* number) {
    const size_t prefix = std::char_traits<char>::length(WebBrowserHost::CommandPrefix);
    if (url.size() < prefix || strncasecmp(url.c_str(), WebBrowserHost::CommandPrefix, prefix) != 0)
        return false;
    size_t i = prefix;
    while (i < url.size() && (url[i] == ' ' || url[i] == '\t'))
        ++i;
    uint64_t value = 0;
    // Clamped at each step, so the 64-bit value never overflows however many digits follow: eleven
    // nines give 4294967295.
    for (; i < url.size() && url[i] >= '0' && url[i] <= '9'; ++i)
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(url[i] - '0'),
                                   std::numeric_limits<uint32_t>::max());
    if (number != nullptr)
        *number = static_cast<uint32_t>(value);
    return true;
}

std::string UrlOrigin(const std::string& url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos || scheme == 0)
        return {};
    size_t end = url.find_first_of("/?#", scheme + 3);
    std::string origin = url.substr(0, end);
    // Credentials before the host do not make another origin.
    size_t at = origin.rfind('@');
    // Only an '@' after the scheme counts. Erasing from scheme + 3 for at - scheme - 2 characters
    // removes everything up to and including the '@'.
    if (at != std::string::npos && at > scheme)
        origin.erase(scheme + 3, at - scheme - 2);
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return origin;
}

// ---- BrowserListener defaults ----------------------------------------------------------------------

void BrowserListener::BeforeNavigate(const char*, int, const char*, const uint8_t*, size_t, const char*,
                                     int*) {}
void BrowserListener::OnProgress(long, long) {}
void BrowserListener::OnDownloadBegin() {}
void BrowserListener::OnDownloadComplete() {}
void BrowserListener::OnTitleChange(const char*) {}
void BrowserListener::OnDocumentComplete(const char*) {}
void BrowserListener::QueryContextMenu(int*) {}
void BrowserListener::OnNewWindow(const char*, int*) {}
void BrowserListener::OnNavigateError(const char*) {}

// ---- WebBrowserHost --------------------------------------------------------------------------------

WebBrowserHost::~WebBrowserHost() {
    Destroy();
}

bool WebBrowserHost::Create(platform::WindowHandle parent, BrowserListener* listener) {
    // Refuses an invalid parent, a missing factory, or a second Create while a view exists. On
    // failure no member changes.
    if (!platform::IsWindow(parent) || view_ != nullptr || !GetWebViewFactory())
        return false;
    std::unique_ptr<WebView> view = GetWebViewFactory()(parent, this);
    if (!view)
        return false;
    view_ = std::move(view);
    parent_ = parent;
    platform::Rect client;
    // The view first covers the parent's client area, and the listener is set only once the view
    // exists.
    if (platform::GetClientRect(parent, &client))
        view_->SetBounds(0, 0, client.right, client.bottom);
    listener_ = listener;
    return true;
}

bool WebBrowserHost::Destroy() {
    listener_ = nullptr;
    view_.reset();
    parent_ = platform::WindowHandle::None;
    appOrigin_.clear();
    appHtml_ = false;
    return true;
}

bool WebBrowserHost::SetBounds(int x, int y, int width, int height) {
    if (view_ == nullptr)
        return false;
    view_->SetBounds(x, y, width, height);
    return true;
}

bool WebBrowserHost::Navigate(const char* url) {
    if (view_ == nullptr || url == nullptr)
        return false;
    std::string address = ToUtf8(url);
    // Each navigation by the application replaces the recorded origin. A URL without a scheme
    // records an empty origin, which FromApplication never accepts.
    appOrigin_ = UrlOrigin(address);
    appHtml_ = false;
    return view_->Navigate(address);
}

bool WebBrowserHost::ShowHtml(const char* html) {
    if (view_ == nullptr || html == nullptr)
        return false;
    appOrigin_.clear();
    // Inline HTML has no origin, so it is recognised by the fixed page address it is loaded under.
    appHtml_ = true;
    return view_->LoadHtml(ToUtf8(html), HtmlPageAddress);
}

bool WebBrowserHost::WriteHtml(const char* html, bool close) {
    return view_ != nullptr && html != nullptr && view_->WriteHtml(ToUtf8(html), close);
}

bool WebBrowserHost::OpenBlankDocument() {
    if (view_ != nullptr)
        view_->OpenBlankDocument();
    return true;
}

bool WebBrowserHost::ScrollTo(int x, int y) {
    if (view_ == nullptr)
        return false;
    // A negative coordinate means the end of the content: with content of 800 by 3000, ScrollTo(0,
    // -1) scrolls to (0, 3000).
    if (x < 0 || y < 0) {
        int width = 0, height = 0;
        if (!view_->GetContentSize(&width, &height))
            return false;
        if (x < 0)
            x = width;
        if (y < 0)
            y = height;
    }
    return view_->ScrollTo(x, y);
}

bool WebBrowserHost::GetContentSize(int* width, int* height) {
    return view_ != nullptr && width != nullptr && height != nullptr && view_->GetContentSize(width, height);
}

bool WebBrowserHost::SetOption(int kind, bool value) {
    return view_ != nullptr && ValidKind(kind) && view_->SetOption(static_cast<WebViewOption>(kind), value);
}

bool WebBrowserHost::GetOption(int kind, bool* value) {
    return view_ != nullptr && value != nullptr && ValidKind(kind) &&
           view_->GetOption(static_cast<WebViewOption>(kind), value);
}

uint32_t WebBrowserHost::SetHostFlags(uint32_t flags) {
    // The flags are stored even without a view; the previous value is returned.
    uint32_t previous = hostFlags_;
    hostFlags_ = flags;
    if (view_ != nullptr)
        view_->SetHostFlags(flags);
    return previous;
}

void WebBrowserHost::GoBack() {
    if (view_ != nullptr)
        view_->GoBack();
}

void WebBrowserHost::GoForward() {
    if (view_ != nullptr)
        view_->GoForward();
}

void WebBrowserHost::GoHome() {
    if (view_ != nullptr)
        view_->GoHome();
}

void WebBrowserHost::GoSearch() {
    if (view_ != nullptr)
        view_->GoSearch();
}

void WebBrowserHost::Refresh() {
    if (view_ != nullptr)
        view_->Refresh();
}

void WebBrowserHost::Stop() {
    if (view_ != nullptr)
        view_->Stop();
}

// ---- events ------------------------------------------------------------------------------------------

bool WebBrowserHost::FromApplication(const NavigationRequest& request) const {
    // Only top-level navigations can speak for the application. Inline HTML counts only when the
    // request comes from its fixed page address.
    if (!request.topLevel)
        return false;
    if (appHtml_)
        return request.sourceUrl == HtmlPageAddress;
    // A page fetched in the clear could be anyone's on the way: only a page the application opened
    // over https speaks for it.
    std::string origin = UrlOrigin(request.sourceUrl);
    return !origin.empty() && origin == appOrigin_ && origin.rfind("https://", 0) == 0;
}

bool WebBrowserHost::OnBeforeNavigate(const NavigationRequest& request) {
    // Recorded for every navigation, command links included, and cut to MaxUrlBytes bytes.
    lastUrl_ = ToAnsi(request.url);
    if (lastUrl_.size() > MaxUrlBytes)
        lastUrl_.resize(MaxUrlBytes);
    uint32_t number = 0;
    if (ParseCommandLink(request.url, &number)) {
        // Never followed; only the application's own pages get to send the command.
        if (FromApplication(request))
            platform::PostMessage(parent_, platform::WM_APP, number, 0);
        // A true result cancels the navigation. Command links are always cancelled; other
        // navigations are cancelled only when the listener sets cancel.
        return true;
    }
    // Navigations inside frames, and any navigation while there is no listener, go ahead without
    // asking.
    if (!request.topLevel || listener_ == nullptr)
        return false;
    std::string frame = ToAnsi(request.targetFrame);
    std::string headers = ToAnsi(request.headers);
    int cancel = 0;
    navigationSource_ = ToAnsi(request.sourceUrl);
    // Empty post data is passed as a null pointer with size 0.
    listener_->BeforeNavigate(lastUrl_.c_str(), 0, frame.c_str(),
                              request.postData.empty() ? nullptr : request.postData.data(),
                              request.postData.size(), headers.c_str(), &cancel);
    return cancel != 0;
}

void WebBrowserHost::OnProgress(long progress, long maximum) {
    if (listener_ != nullptr)
        listener_->OnProgress(progress, maximum);
}

void WebBrowserHost::OnDownloadBegin() {
    if (listener_ != nullptr)
        listener_->OnDownloadBegin();
}

void WebBrowserHost::OnDownloadComplete() {
    if (listener_ != nullptr)
        listener_->OnDownloadComplete();
}

void WebBrowserHost::OnTitleChange(const std::string& title) {
    if (listener_ != nullptr)
        listener_->OnTitleChange(ToAnsi(title).c_str());
}

void WebBrowserHost::OnDocumentComplete(const std::string& url, bool topLevel) {
    // Completions inside frames are not reported.
    if (listener_ != nullptr && topLevel)
        listener_->OnDocumentComplete(ToAnsi(url).c_str());
}

bool WebBrowserHost::OnContextMenu() {
    // The listener may set allow to 0 to suppress the menu, and true is then returned. Otherwise
    // the parent is posted WM_CONTEXTMENU with the cursor's x in wParam and y in lParam, and false
    // is returned.
    int allow = 1;
    if (listener_ != nullptr)
        listener_->QueryContextMenu(&allow);
    if (allow == 0)
        return true;
    platform::Point cursor{};
    platform::GetCursorPos(&cursor);
    platform::PostMessage(parent_, platform::WM_CONTEXTMENU, static_cast<platform::WParam>(cursor.x),
                          static_cast<platform::LParam>(cursor.y));
    return false;
}

bool WebBrowserHost::OnNewWindow(const std::string& url) {
    if (listener_ == nullptr)
        return false;
    // A nonzero result from the listener gives true; with no listener the answer is false.
    int result = 0;
    std::string address = ToAnsi(url);
    listener_->OnNewWindow(address.c_str(), &result);
    return result != 0;
}

void WebBrowserHost::OnNavigateError(const std::string& url, const std::string& why) {
    // The log gets the UTF-8 strings; the listener gets only the URL, converted to the code page.
    LogMessage(Trace, "web view: %s not loaded: %s", url.c_str(), why.c_str());
    if (listener_ != nullptr)
        listener_->OnNavigateError(ToAnsi(url).c_str());
}

void WebBrowserHost::OnRefused(const std::string& what) {
    // Refusals are only logged and never reach the listener.
    LogMessage(Trace, "web view: %s", what.c_str());
}

} // namespace postern
