/*
 * Gives the banner a native child window that holds a registered web view. OnInit registers the
 * window class if it is missing, creates the window and registers a view for it. Navigate loads a
 * page and reveals the window. UpdateBounds and OnShow keep the window's place and visibility in
 * step with the widget, and the destructor removes the view before destroying its window. Every
 * registry call passes childWindow_, because the registry finds views by their parent window.
 */
#include "app/widgets/BannerView.h"

#include "app/widgets/BrowserViewRegistry.h"
#include "platform/window/WindowConstants.h"

namespace postern {

const WidgetClassInfo BannerView::ClassInfo{"BannerView", 0, &SlicedPanel::ClassInfo};

namespace {

// The class is registered only when GetClassInfo does not find it, so later banners reuse the
// first registration; false only when registering fails, and then OnInit makes no window.
bool EnsureWindowClass() {
    platform::WindowClass existing;
    if (platform::GetClassInfo(nullptr, BannerView::WindowClassName, &existing))
        return true;
    platform::WindowClass windowClass;
    windowClass.proc = platform::DefWindowProc;
    windowClass.className = BannerView::WindowClassName;
    return platform::RegisterClass(windowClass) != 0;
}

} // namespace

// The view leaves the registry before its parent window is destroyed, since RemoveView finds it by
// that handle.
BannerView::~BannerView() {
    if (childWindow_ != platform::WindowHandle::None) {
        RemoveView(childWindow_);
        platform::DestroyWindow(childWindow_);
    }
}

// Always reports success, even with no window or view; once the window exists a second call does
// nothing.
bool BannerView::OnInit(int, int) {
    if (childWindow_ != platform::WindowHandle::None || !EnsureWindowClass())
        return true;
    childWindow_ =
        platform::CreateWindowEx(0, WindowClassName, GetName(), platform::WS_CHILD | platform::WS_VISIBLE, 0,
                                 0, 10, 10, GetHostWindow(), 0, nullptr, nullptr);
    // Without a view the banner simply stays empty. Its window stays out of sight until a page is asked
    // for: it exists only to hold the view, and shown empty it would cover what lies under the banner
    // with blank pixels.
    if (childWindow_ != platform::WindowHandle::None) {
        // When CreateView fails, view_ stays null, so Navigate and OnShow keep the window hidden.
        CreateView(childWindow_, this, &view_);
        platform::ShowWindow(childWindow_, platform::SW_HIDE);
    }
    return true;
}

bool BannerView::Navigate(const char* url) {
    if (url == nullptr || *url == '\0')
        return false;
    if (childWindow_ != platform::WindowHandle::None) {
        // No scroll bars, and script error dialogs stay suppressed; hasPage_ is set even when no
        // view is registered, and then view_ being null still keeps the window hidden.
        NavigateView(childWindow_, url, false, false);
        hasPage_ = true;
        if (view_ != nullptr && IsVisible())
            platform::ShowWindow(childWindow_, platform::SW_SHOW);
    }
    Resize(0, 0);
    return true;
}

bool BannerView::UpdateBounds() {
    if (childWindow_ != platform::WindowHandle::None) {
        int x = GetAbsX(), y = GetAbsY(), w = GetWidth(), h = GetHeight();
        // One pixel in on every side: a 100x40 widget at (20,30) puts the window at (21,31),
        // 98x38, and the view fills it from the window's own origin.
        platform::SetWindowPos(childWindow_, platform::WindowHandle::None, x + 1, y + 1, w - 2, h - 2, 0);
        SetViewBounds(childWindow_, 0, 0, w - 2, h - 2);
    }
    return true;
}

void BannerView::OnShow(bool visible) {
    // Shown only when the widget is visible, a view exists and a page was asked for.
    if (childWindow_ != platform::WindowHandle::None)
        platform::ShowWindow(childWindow_,
                             visible && view_ != nullptr && hasPage_ ? platform::SW_SHOW : platform::SW_HIDE);
    SlicedPanel::OnShow(visible);
}

} // namespace postern
