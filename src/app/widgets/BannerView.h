#pragma once
// A sliced panel that owns a native child window in which a web view shows a page, kept one pixel
// inside the panel's frame. Without a web view (headless), or before a page is asked for, the child
// window is not shown: the banner stays empty and what lies under it shows.
#include "platform/window/Window.h"
#include "ui/controls/SlicedPanel.h"
#include "ui/controls/WebBrowserHost.h"

namespace postern {

class BannerView : public BrowserListener, public SlicedPanel {
public:
    static const WidgetClassInfo ClassInfo;
    static constexpr const char* WindowClassName = "PosternBanner";

    ~BannerView() override;

    const WidgetClassInfo* GetClassInfo() const override { return &ClassInfo; }

    // False for a null or empty address.
    bool Navigate(const char* url);
    // Places the child window and the view one pixel inside the widget; the login window calls it
    // after every layout.
    bool UpdateBounds();

    // Creates the child window and its view once, when the banner is first attached.
    bool OnInit(int width, int height) override;
    void OnShow(bool visible) override;

    platform::WindowHandle childWindow() const { return childWindow_; }
    WebBrowserHost* view() const { return view_; }

private:
    platform::WindowHandle childWindow_ = platform::WindowHandle::None;
    WebBrowserHost* view_ = nullptr; // owned by the registry
    bool hasPage_ = false;           // a page was asked for
};

} // namespace postern
