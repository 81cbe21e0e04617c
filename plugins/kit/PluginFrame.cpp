/*
 * The frame widget of a plug-in window. It makes its two fonts at construction and adds the close
 * button in OnInit, trying the skin picture first and a drawn cross otherwise. Buttons and text
 * blocks are created on request with the text font. OnHostResized resizes the frame, places the
 * close button, calls the plug-in's Layout hook and cuts the rounded window region. Clicks and
 * keys arrive through OnNotify and OnKey and are turned into OnButton, OnAccept and OnCancel,
 * while OnFrame reclaims the focus role on each tick.
 */
#include "PluginFrame.h"

#include "PlainButton.h"
#include "PluginLook.h"
#include "TextBlock.h"
#include "app/widgets/ImageButton.h"
#include "platform/window/WindowConstants.h"
#include "res/Canvas.h"
#include "res/GlyphFont.h"
#include "ui/controls/ControlDrawing.h"

#include <utility>

namespace postern::plugins {

using namespace platform;

const WidgetClassInfo PluginFrame::ClassInfo{"PluginFrame", 0, &Widget::ClassInfo};

namespace {

// The close button where the skin has no picture for it: a white cross on the title band, a light
// plate under the mouse.
class CloseMark final : public Widget {
public:
    bool OnPaint(int absX, int absY, int width, int height) override {
        Canvas* canvas = GetCanvas();
        Rect area{absX, absY, absX + width, absY + height};
        if (canvas == nullptr || !UpdateScreenRect(area, false))
            return true;
        if (hover_)
            FillSoftBox(*canvas, absX, absY, width, height, pressed_ ? 0x40000000u : 0x33FFFFFFu);
        // Nine 2-by-2 squares along each diagonal form the cross. Step 0 places squares at (5,5)
        // and (5,13); step 8 places them at (13,13) and (13,5). The cross therefore spans 5 to 15
        // inside the 20-pixel box.
        for (int step = 0; step < 9; ++step) {
            int x = absX + 5 + step;
            canvas->FillRect({x, absY + 5 + step, x + 2, absY + 7 + step}, look::White);
            canvas->FillRect({x, absY + 13 - step, x + 2, absY + 15 - step}, look::White);
        }
        return true;
    }
    void OnMouseEnter() override {
        hover_ = true;
        Invalidate(false);
    }
    void OnMouseLeave() override {
        hover_ = false;
        Invalidate(false);
    }
    void OnLeftButton(int, int, MouseAction action) override {
        // pressed_ holds only from a MouseDown until the next action of any kind.
        pressed_ = action == MouseDown;
        if (action == MouseClick)
            NotifyOwner(NotifyPlainButtonClicked, 0, 0);
        Invalidate(false);
    }

private:
    bool hover_ = false;
    bool pressed_ = false;
};

} // namespace

PluginFrame::PluginFrame(std::string title)
    : title_(std::move(title)), textFont_(CreateGlyphFont(look::FontFace, look::TextHeight)),
      titleFont_(CreateGlyphFont(look::FontFace, look::TitleHeight)) {
    // Either font may be null if creation failed; every use below checks for that.
    if (titleFont_)
        titleFont_->InitGlyphFont(nullptr, GlyphStyleBold);
    for (GlyphFont* font : {textFont_.get(), titleFont_.get()})
        if (font)
            font->FollowSystemEdges();
}

// The children go with the Widget base, after the fonts they point to: none of them draws then.
PluginFrame::~PluginFrame() = default;

void PluginFrame::SetTitle(std::string title) {
    title_ = std::move(title);
    Invalidate(false);
}

void PluginFrame::SetFooter(bool footer) {
    footer_ = footer;
    Invalidate(false);
}

bool PluginFrame::OnInit(int, int) {
    auto skinned = std::make_unique<ImageButton>();
    // Create fails when the skin has no close picture, and the drawn cross takes its place. If
    // both fail, close_ stays null, and OnHostResized and OnNotify check for that.
    if (skinned->Create("closeButton", ClosePicture, this)) {
        close_ = AddChild(std::move(skinned), 0, 0);
    } else {
        auto drawn = std::make_unique<CloseMark>();
        if (drawn->Create("closeButton", look::CloseSize, look::CloseSize, this))
            close_ = AddChild(std::move(drawn), 0, 0);
    }
    if (close_ != nullptr)
        close_->SetEnabled(true);
    // Ticking is what makes OnFrame run and keep the focus role.
    SetTicking(true);
    return true;
}

bool PluginFrame::OnFrame(float) {
    // A click on a button takes the keys from a text field and gives them to nobody: the window
    // takes them back, so that Enter and Escape keep working.
    if (GetRole(FocusRole) == nullptr)
        SetRole(FocusRole);
    return true;
}

PlainButton* PluginFrame::AddButton(int id, const char* caption, bool primary) {
    auto button = std::make_unique<PlainButton>(id, caption, primary, textFont_.get());
    // The caption doubles as the widget's name. On failure the button is destroyed and null is
    // returned.
    if (!button->Create(caption, look::ButtonWidth, look::ButtonHeight, this))
        return nullptr;
    button->SetEnabled(true);
    return static_cast<PlainButton*>(AddChild(std::move(button), 0, 0));
}

TextBlock* PluginFrame::AddTextBlock(const char* name) {
    auto block = std::make_unique<TextBlock>(textFont_.get());
    // The block is made 1 by 1 pixel; the caller must size it, and its OnSized then rewraps the
    // text.
    if (!block->Create(name, 1, 1, this))
        return nullptr;
    block->SetTextColour(look::Ink);
    return static_cast<TextBlock*>(AddChild(std::move(block), 0, 0));
}

void PluginFrame::PlaceButtons(std::initializer_list<PlainButton*> buttons) {
    // Buttons are placed right to left, starting from the right margin, with y centring them in
    // the footer band. For a width of 400 and two 84-pixel buttons, the last lands at x 300 and
    // the first at 206. Null or hidden entries take no space.
    int x = GetWidth() - look::Margin;
    const int y = GetHeight() - (look::FooterBand + look::ButtonHeight) / 2;
    for (auto it = std::rbegin(buttons); it != std::rend(buttons); ++it) {
        if (*it == nullptr || !(*it)->IsVisible())
            continue;
        x -= (*it)->GetWidth();
        (*it)->MoveTo(x, y);
        x -= look::ButtonGap;
    }
}

bool PluginFrame::OnPaint(int absX, int absY, int width, int height) {
    Canvas* canvas = GetCanvas();
    Rect area{absX, absY, absX + width, absY + height};
    if (canvas == nullptr || !UpdateScreenRect(area, false))
        return true;
    canvas->FillRect(area, look::Paper);
    // The title band's gradient from the deep to the plain accent, in narrow columns.
    constexpr int Column = 4;
    for (int x = 0; x < width; x += Column) {
        // t runs from 0 to 255 across the band, and each channel is (deep*(256-t) + accent*t) >>
        // 8. At x 0 the colour is exactly AccentDeep; at x 200 of 400, t is 128 and the colour
        // lies halfway.
        uint32_t t = static_cast<uint32_t>(x * 256 / (width > 0 ? width : 1));
        auto mix = [t](uint32_t a, uint32_t b, int shift) {
            uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
            return ((ca * (256 - t) + cb * t) >> 8) << shift;
        };
        // Alpha is forced opaque, and the red, green and blue bytes are mixed separately at shifts
        // 16, 8 and 0.
        uint32_t colour = 0xFF000000u | mix(look::AccentDeep, look::Accent, 16) |
                          mix(look::AccentDeep, look::Accent, 8) | mix(look::AccentDeep, look::Accent, 0);
        canvas->FillRect({absX + x, absY, absX + x + Column, absY + look::TitleBand}, colour);
    }
    // A one-pixel line along the bottom row of the title band.
    canvas->FillRect({absX, absY + look::TitleBand - 1, absX + width, absY + look::TitleBand}, 0x1A000000u);
    if (titleFont_) {
        int textHeight = MeasureGlyphFontText(titleFont_.get(), title_).height;
        // The clip ends 30 pixels short of the right edge, so the title never runs under the close
        // button, which is placed 26 pixels in for a 20-pixel button.
        DrawClippedText(*canvas, titleFont_.get(), absX + look::Margin,
                        absY + (look::TitleBand - textHeight) / 2, title_, look::White,
                        Rect{absX, absY, absX + width - 30, absY + look::TitleBand});
    }
    // The footer band is painted over the body, with a hairline along its top row.
    if (footer_) {
        int top = absY + height - look::FooterBand;
        canvas->FillRect({absX, top, absX + width, absY + height}, look::Footer);
        canvas->FillRect({absX, top, absX + width, top + 1}, look::Hairline);
    }
    return true;
}

void PluginFrame::OnHostResized(int width, int height) {
    Resize(width, height);
    if (close_ != nullptr)
        close_->MoveTo(width - close_->GetWidth() - 6, (look::TitleBand - close_->GetHeight()) / 2);
    Layout(width, height);
    // The ellipse's width and height are both 20, which gives corners of radius 10. The region is
    // rebuilt at every resize, so the corners follow the new size.
    Region region = CreateRoundRectRgn(0, 0, width, height, look::CornerEllipse, look::CornerEllipse);
    SetWindowRgn(GetHostWindow(), &region, true);
    Invalidate(true);
}

void PluginFrame::OnKey(unsigned virtualKey, LParam, bool down) {
    // Only key-down acts, so releasing Enter or Escape does not fire a second time.
    if (!down)
        return;
    if (virtualKey == VK_RETURN)
        OnAccept();
    else if (virtualKey == VK_ESCAPE)
        OnCancel();
}

void PluginFrame::OnLeftButton(int, int y, MouseAction action) {
    // The title band moves the window, as the login window's does.
    if (action == MouseDown && y < look::TitleBand)
        BeginWindowDrag();
}

LResult PluginFrame::OnNotify(Widget* sender, unsigned code, WParam wParam, LParam) {
    // Other notification codes return 0, unhandled.
    if (code != NotifyPlainButtonClicked)
        return 0;
    // The close button is tested first, by identity, because it sends the same code but need not
    // be a PlainButton. Other senders must be PlainButtons, whose wParam carries their id.
    if (sender != nullptr && sender == close_)
        OnCancel();
    else if (sender != nullptr && sender->IsKindOf(&PlainButton::ClassInfo))
        OnButton(static_cast<int>(wParam));
    return 1;
}

} // namespace postern::plugins
