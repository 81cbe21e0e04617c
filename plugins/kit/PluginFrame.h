#pragma once
// The content of every plug-in window: the login window's frame around the plug-in's own widgets —
// a blue title band with the window's title and a close button (the skin's close picture when the
// catalogue has it, drawn otherwise), a white body, a grey footer band for the buttons, corners cut
// by the window region. It holds the keys (focus role) and turns clicks and keys into the hooks a
// plug-in overrides.
#include "ui/core/Widget.h"

#include <memory>
#include <string>

namespace postern {
class GlyphFont;
}

namespace postern::plugins {

class PlainButton;
class TextBlock;

class PluginFrame : public Widget {
public:
    static const WidgetClassInfo ClassInfo;
    static constexpr const char* ClosePicture = "login.close";

    explicit PluginFrame(std::string title);
    ~PluginFrame() override;

    const WidgetClassInfo* GetClassInfo() const override { return &ClassInfo; }

    GlyphFont* textFont() const { return textFont_.get(); }
    GlyphFont* titleFont() const { return titleFont_.get(); }
    void SetTitle(std::string title);
    const std::string& title() const { return title_; }
    // With a footer band (the buttons' place) or without.
    void SetFooter(bool footer);
    Widget* closeButton() const { return close_; }

    // Children made with the window's fonts and added at (0, 0); null when they cannot be added.
    PlainButton* AddButton(int id, const char* caption, bool primary);
    TextBlock* AddTextBlock(const char* name);
    // Places buttons right-aligned in the footer band, in the order given (the last at the right).
    void PlaceButtons(std::initializer_list<PlainButton*> buttons);

    // ---- what a plug-in overrides ----
    virtual void OnButton(int) {}
    // The close button and Escape.
    virtual void OnCancel() {}
    // Enter.
    virtual void OnAccept() {}
    // Lays out the plug-in's widgets for the window's size.
    virtual void Layout(int, int) {}

    bool OnInit(int width, int height) override;
    bool OnFrame(float frameTime) override;
    bool OnPaint(int absX, int absY, int width, int height) override;
    void OnHostResized(int width, int height) override;
    void OnKey(unsigned virtualKey, platform::LParam keyData, bool down) override;
    void OnLeftButton(int x, int y, MouseAction action) override;
    platform::LResult OnNotify(Widget* sender, unsigned code, platform::WParam wParam,
                               platform::LParam lParam) override;

private:
    std::string title_;
    std::unique_ptr<GlyphFont> textFont_;
    std::unique_ptr<GlyphFont> titleFont_;
    Widget* close_ = nullptr;
    bool footer_ = true;
};

} // namespace postern::plugins
