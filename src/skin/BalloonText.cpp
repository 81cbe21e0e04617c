/*
 * A white, non-activating tool pop-up that hosts one centred static control with its own font. The
 * text is kept in text_, so text set before CreateText becomes the control's first text, and
 * WM_SIZE keeps the control covering the whole window.
 */
#include "skin/BalloonText.h"

#include "native/DrawingContext.h"
#include "native/NativeControls.h"

#include <cstdio>

namespace postern::skin {

BalloonText::BalloonText() {
    root().SetBackgroundFill(true, 0xFFFFFF);
}

BalloonText::~BalloonText() {
    // The host window and its control go before the font that was handed to the control through
    // WM_SETFONT is deleted.
    DestroyHost();
    if (font_ != native::FontHandle::None)
        native::DeleteFont(font_);
}

bool BalloonText::CreateText(platform::WindowHandle owner, const platform::Rect& rect) {
    if (!native::RegisterNativeControls() ||
        !CreateHost(platform::WS_EX_TOOLWINDOW | platform::WS_EX_NOACTIVATE,
                    platform::WS_POPUP | platform::WS_VISIBLE, rect, owner))
        return false;
    platform::LogFont logFont;
    logFont.height = FontHeight;
    std::snprintf(logFont.faceName, sizeof logFont.faceName, "%s", platform::DefaultFaceName);
    // A font that cannot be made is not an error: the control is still created with its default
    // font, and TextWidth then returns 0.
    font_ = native::CreateFontIndirect(logFont);
    control_ = platform::CreateWindowEx(
        0, native::StaticClass, text_,
        platform::WS_CHILD | platform::WS_VISIBLE | native::SS_CENTER | native::SS_CENTERIMAGE, 0, 0,
        rect.Width(), rect.Height(), window(), TextControlId, nullptr, nullptr);
    if (control_ != platform::WindowHandle::None && font_ != native::FontHandle::None)
        platform::SendMessage(control_, platform::WM_SETFONT, static_cast<platform::WParam>(font_), 0);
    // Success rests on the control alone.
    return control_ != platform::WindowHandle::None;
}

int BalloonText::TextWidth(std::string_view text) const {
    if (font_ == native::FontHandle::None)
        return 0;
    // Measuring only needs a context with the font selected, so a 1×1 offscreen context is enough;
    // 0 comes back when it cannot be made or the extent call fails.
    std::unique_ptr<native::DrawingContext> context = native::DrawingContext::CreateOffscreen(1, 1);
    if (!context)
        return 0;
    context->SelectFont(font_);
    TextSize size{};
    return context->GetTextExtent(text, &size) ? size.width : 0;
}

void BalloonText::SetText(const std::string& text) {
    text_ = text;
    if (control_ != platform::WindowHandle::None)
        platform::SetWindowText(control_, text);
}

platform::LResult BalloonText::HandleMessage(unsigned message, platform::WParam wParam,
                                             platform::LParam lParam) {
    // The text stays centred in the whole window whatever size the balloon gives it.
    if (message == platform::WM_SIZE && control_ != platform::WindowHandle::None)
        platform::MoveWindow(control_, 0, 0,
                             static_cast<int>(platform::LoWord(static_cast<uintptr_t>(lParam))),
                             static_cast<int>(platform::HiWord(static_cast<uintptr_t>(lParam))), true);
    return ElementHostWnd::HandleMessage(message, wParam, lParam);
}

} // namespace postern::skin
