#pragma once
// A push button drawn in the default skin's manner (the skin's own button pictures carry their
// captions): an accent-blue primary face or a white secondary one, lighter under the mouse, darker
// and one pixel lower while pressed, grey when disabled. A click tells the owner with
// NotifyPlainButtonClicked and the button's id in wParam.
#include "ui/core/Widget.h"

#include <string>

namespace postern {
class Canvas;
class GlyphFont;
} // namespace postern

namespace postern::plugins {

constexpr unsigned NotifyPlainButtonClicked = 0x210;

class PlainButton final : public Widget {
public:
    static const WidgetClassInfo ClassInfo;

    PlainButton(int id, std::string caption, bool primary, GlyphFont* font);

    const WidgetClassInfo* GetClassInfo() const override { return &ClassInfo; }

    int id() const { return id_; }
    const std::string& caption() const { return caption_; }

    bool OnPaint(int absX, int absY, int width, int height) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnLeftButton(int x, int y, MouseAction action) override;

private:
    int id_;
    std::string caption_;
    bool primary_;
    GlyphFont* font_; // the window's, not owned
    bool hover_ = false;
    bool pressed_ = false;
};

// A filled rectangle with its corners cut by two pixels: the buttons' and fields' rounded look at
// the sizes the canvas draws (it has no curves of its own).
void FillSoftBox(Canvas& canvas, int x, int y, int width, int height, uint32_t colour);

} // namespace postern::plugins
