// The pop-up browser: the account pages in a window of the login window's look, over the controls
// layer's web host (a WebKitGTK view under the gtk display). Without a web view (headless) the page
// is reported unavailable in the window's status line and nothing else happens.
//
// Page events: a page asks the login window for something with a link (top-level) to "event:"
// followed by a query string ("event:?" is the same); the link is never followed, and the query goes
// to the listener with the address of the document that sent it (empty when the view cannot tell),
// and the listener decides whether it trusts that page.
#include "kit/PlainButton.h"
#include "kit/PluginLook.h"
#include "kit/TextBlock.h"
#include "kit/WindowedPlugin.h"
#include "platform/window/WindowConstants.h"
#include "ui/controls/WebBrowserHost.h"

#include <strings.h>

#include <string>

namespace postern::plugins {
namespace {

namespace text {
constexpr const char* Title = "Account";
constexpr const char* Loading = "Loading...";
constexpr const char* Done = "Done";
constexpr const char* Unavailable = "The page is unavailable.";
constexpr const char* Close = "Close";
} // namespace text

constexpr const char* EventPrefix = "event:";
constexpr const char* ViewWindowClass = "PosternPageView";
constexpr int Width = 491;
constexpr int Height = 440;
constexpr int CloseId = 1;

bool EnsureViewClass() {
    platform::WindowClass existing;
    if (platform::GetClassInfo(nullptr, ViewWindowClass, &existing))
        return true;
    platform::WindowClass windowClass;
    windowClass.proc = platform::DefWindowProc;
    windowClass.className = ViewWindowClass;
    return platform::RegisterClass(windowClass) != 0;
}

class BrowserWindow;

class BrowserFrame final : public PluginFrame {
public:
    explicit BrowserFrame(BrowserWindow& owner) : PluginFrame(text::Title), owner_(owner) {}

    bool OnInit(int width, int height) override {
        PluginFrame::OnInit(width, height);
        status_ = AddTextBlock("statusLine");
        close_ = AddButton(CloseId, text::Close, false);
        if (status_ != nullptr)
            status_->SetTextColour(look::Muted);
        return status_ != nullptr && close_ != nullptr;
    }
    void Layout(int width, int height) override;
    void OnButton(int) override { OnCancel(); }
    void OnCancel() override;

    void SetStatus(const char* line) { status_->SetText(line); }
    const std::string& status() const { return status_->text(); }

private:
    BrowserWindow& owner_;
    TextBlock* status_ = nullptr;
    PlainButton* close_ = nullptr;
};

class BrowserWindow final : public WindowedPlugin<BrowserPlugin>, private BrowserListener {
public:
    int32_t OpenAddress(const char* windowName, const char* address, int32_t width, int32_t height, int32_t,
                        PageEventListener* listener) override {
        BrowserFrame* frame = Frame();
        if (frame == nullptr)
            return 0;
        listener_ = listener;
        if (windowName != nullptr)
            platform::SetWindowText(window_.window(), windowName);
        platform::Rect rect;
        if (width > 0 && height > 0 && platform::GetWindowRect(window_.window(), &rect) &&
            (rect.Width() != width || rect.Height() != height))
            window_.Place(rect.left, rect.top, width, height);
        bool opened = view_.IsCreated() && address != nullptr && view_.Navigate(address);
        frame->SetStatus(opened ? text::Loading : text::Unavailable);
        window_.Show(true);
        return opened ? 1 : 0;
    }
    // Escape closes the page window while the page window has the keys.
    int32_t OfferMessage(const platform::Msg* message) override {
        if (message == nullptr || !window_.IsShown() || message->message != platform::WM_KEYDOWN ||
            message->wParam != platform::VK_ESCAPE)
            return 0;
        if (message->hwnd != window_.window() && !platform::IsChild(window_.window(), message->hwnd))
            return 0;
        Close();
        return 1;
    }
    int32_t Enable(int32_t flag) override {
        enabled_ = flag != 0;
        if (window_.window() != platform::WindowHandle::None)
            platform::EnableWindow(window_.window(), enabled_);
        return 1;
    }

    void PlaceView(int x, int y, int width, int height) {
        if (viewWindow_ == platform::WindowHandle::None)
            return;
        platform::SetWindowPos(viewWindow_, platform::WindowHandle::None, x, y, width, height, 0);
        view_.SetBounds(0, 0, width, height);
    }
    void Close() { window_.Show(false); }

private:
    ~BrowserWindow() override {
        view_.Destroy();
        if (viewWindow_ != platform::WindowHandle::None && platform::IsWindow(viewWindow_))
            platform::DestroyWindow(viewWindow_);
    }

    BrowserFrame* Frame() { return static_cast<BrowserFrame*>(window_.frame()); }
    std::unique_ptr<PluginFrame> MakeFrame() override { return std::make_unique<BrowserFrame>(*this); }
    int DefaultWidth() const override { return Width; }
    int DefaultHeight() const override { return Height; }

    void OnWindowCreated() override {
        platform::EnableWindow(window_.window(), enabled_);
        if (!EnsureViewClass())
            return;
        viewWindow_ = platform::CreateWindowEx(0, ViewWindowClass, "pageView", platform::WS_CHILD, 0, 0, 10,
                                               10, window_.window(), 0, nullptr, nullptr);
        // Headless there is no view: the child window stays hidden and the status line tells.
        if (viewWindow_ != platform::WindowHandle::None && view_.Create(viewWindow_, this))
            platform::ShowWindow(viewWindow_, platform::SW_SHOW);
        if (BrowserFrame* frame = Frame())
            frame->Layout(frame->GetWidth(), frame->GetHeight());
    }

    // ---- the view's events ----
    void BeforeNavigate(const char* url, int, const char*, const uint8_t*, size_t, const char*,
                        int* cancel) override {
        if (url == nullptr || strncasecmp(url, EventPrefix, std::char_traits<char>::length(EventPrefix)) != 0)
            return;
        *cancel = 1; // never followed
        std::string query = url + std::char_traits<char>::length(EventPrefix);
        if (!query.empty() && query.front() == '?')
            query.erase(0, 1);
        // The sender is the document that asked for the navigation, not the one shown: a frame of
        // another site inside the page may navigate the whole window too.
        if (listener_ != nullptr)
            listener_->OnPageEvent(view_.navigationSource().c_str(), query.c_str());
    }
    void OnDocumentComplete(const char*) override {
        if (BrowserFrame* frame = Frame())
            frame->SetStatus(text::Done);
    }
    void OnNavigateError(const char*) override {
        if (BrowserFrame* frame = Frame())
            frame->SetStatus(text::Unavailable);
    }
    void OnTitleChange(const char* title) override {
        if (BrowserFrame* frame = Frame(); frame != nullptr && title != nullptr && *title != '\0')
            frame->SetTitle(title);
    }
    // Pages ask for no other windows: the pop-up stays the one window of the account pages.
    void OnNewWindow(const char*, int* result) override { *result = 1; }

    WebBrowserHost view_;
    platform::WindowHandle viewWindow_ = platform::WindowHandle::None;
    PageEventListener* listener_ = nullptr;
    bool enabled_ = true;
};

void BrowserFrame::Layout(int width, int height) {
    status_->MoveTo(look::Margin, height - (look::FooterBand + status_->lineHeight()) / 2 + 2);
    status_->Resize(width - 2 * look::Margin - look::ButtonWidth - look::ButtonGap, status_->lineHeight());
    PlaceButtons({close_});
    owner_.PlaceView(1, look::TitleBand, width - 2, height - look::TitleBand - look::FooterBand);
}

void BrowserFrame::OnCancel() {
    owner_.Close();
}

} // namespace
} // namespace postern::plugins

POSTERN_PLUGIN_MODULE(postern::plugins::BrowserWindow)
