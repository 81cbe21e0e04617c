#pragma once
// Internal to the native controls: per-window state, notifications, colour requests and painting.
#include "native/ControlConstants.h"
#include "native/DrawingContext.h"

#include <functional>
#include <string_view>

namespace postern::native::detail {

// A control's state lives behind the first pointer of its window's extra bytes from WM_NCCREATE to
// WM_NCDESTROY.
constexpr int StateOffset = 0;

template <typename T> T* StateOf(WindowHandle window) {
    return reinterpret_cast<T*>(platform::GetWindowLongPtr(window, StateOffset));
}
template <typename T> T* AttachState(WindowHandle window) {
    T* state = new T();
    platform::SetWindowLongPtr(window, StateOffset, reinterpret_cast<intptr_t>(state));
    return state;
}
template <typename T> void DetachState(WindowHandle window) {
    delete StateOf<T>(window);
    platform::SetWindowLongPtr(window, StateOffset, 0);
}

// What every control's procedure does alike: its state's life from WM_NCCREATE to WM_NCDESTROY,
// WM_GETFONT, and no separate erasing (painting fills the background). True when the message was one
// of these; the answer is in *result. T has a `font` field.
template <typename T>
bool CommonMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam, LResult* result) {
    switch (message) {
    case platform::WM_NCCREATE:
        AttachState<T>(window);
        *result = platform::DefWindowProc(window, message, wParam, lParam);
        return true;
    case platform::WM_NCDESTROY:
        DetachState<T>(window);
        *result = 0;
        return true;
    case platform::WM_GETFONT:
        *result = StateOf<T>(window) ? static_cast<LResult>(StateOf<T>(window)->font) : 0;
        return true;
    case platform::WM_ERASEBKGND:
        *result = 1;
        return true;
    default:
        return false;
    }
}

// WM_SETFONT: keeps the handle and repaints when the low word of lParam asks.
void TakeFont(WindowHandle window, FontHandle* font, WParam wParam, LParam lParam);

unsigned ControlId(WindowHandle window);
// A window handle in a message parameter.
inline LParam HandleParam(WindowHandle window) {
    return static_cast<LParam>(static_cast<uintptr_t>(window));
}
// WM_COMMAND with (id, code) and the control to its parent.
void NotifyParent(WindowHandle control, unsigned code);
// Sends a colour request to the window that answers for the control (its parent unless given) and
// returns the brush to fill with; with no answer, sets the system colours and returns their brush.
BrushHandle RequestColours(WindowHandle control, unsigned message, DrawingContext& dc,
                           WindowHandle answering = WindowHandle::None);
// Fills the control's background with the brush. A hollow brush paints nothing, so what lies under the
// control in its parent shows through (each window keeps its own pixels, so they are copied in).
void FillBackground(WindowHandle control, DrawingContext& dc, const platform::Rect& client,
                    BrushHandle brush);
// Paints through BeginPaint with a window context that shows the result in one copy.
void PaintWith(WindowHandle window, const std::function<void(DrawingContext&, const platform::Rect&)>& draw);
// Answers what every control answers alike (CommonMessage, then WM_PAINT through `paint`) and
// otherwise hands back the control's state for its own procedure. Null when the message is answered,
// the answer in *result: also for a window that has no state, which DefWindowProc answers.
template <typename T, typename Painter>
T* ControlState(WindowHandle window, unsigned message, WParam wParam, LParam lParam, Painter paint,
                LResult* result) {
    if (CommonMessage<T>(window, message, wParam, lParam, result))
        return nullptr;
    T* state = StateOf<T>(window);
    if (!state) {
        *result = platform::DefWindowProc(window, message, wParam, lParam);
        return nullptr;
    }
    if (message != platform::WM_PAINT)
        return state;
    PaintWith(window,
              [&](DrawingContext& dc, const platform::Rect& client) { paint(window, *state, dc, client); });
    *result = 0;
    return nullptr;
}

// The font a control draws with: the one it was given, else the stock font.
FontHandle EffectiveFont(FontHandle font);
int LineHeight(FontHandle font);
int TextWidth(FontHandle font, std::string_view text);
// Case-insensitive comparison of ANSI texts (only single-byte letters fold). Prefix: a starts with b.
bool EqualNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
int CompareNoCase(std::string_view a, std::string_view b);

LResult EditProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
LResult ListBoxProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
LResult ComboBoxProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
LResult StaticProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);

// What a combo box's list tells the combo box.
void ComboListChose(WindowHandle combo, int index);
void ComboListCancelled(WindowHandle combo);

} // namespace postern::native::detail
