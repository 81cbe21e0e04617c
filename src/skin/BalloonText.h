#pragma once
// The text half of the balloon: an ordinary white pop-up with a centred static text, kept over the
// balloon's content area (a layered window cannot host the control itself).
#include "skin/ElementHostWnd.h"

#include "native/GdiObjects.h"

#include <string>
#include <string_view>

namespace postern::skin {

class BalloonText final : public ElementHostWnd {
public:
    static constexpr int TextControlId = 1333;
    static constexpr int FontHeight = 12;

    BalloonText();
    ~BalloonText() override;

    // A visible pop-up owned by the balloon.
    bool CreateText(platform::WindowHandle owner, const platform::Rect& rect);
    void SetText(const std::string& text);
    // The width the text takes in this window's font (0 before CreateText).
    int TextWidth(std::string_view text) const;
    const std::string& text() const { return text_; }
    platform::WindowHandle textControl() const { return control_; }

protected:
    platform::LResult HandleMessage(unsigned message, platform::WParam wParam,
                                    platform::LParam lParam) override;

private:
    native::FontHandle font_ = native::FontHandle::None;
    platform::WindowHandle control_ = platform::WindowHandle::None;
    std::string text_;
};

} // namespace postern::skin
