// The static text control. Text is laid out by lines; '&' is shown as it is.
#include "native/ControlSupport.h"
#include "native/NativeControls.h"

namespace postern::native::detail {

namespace {

using namespace platform;

struct StaticState {
    FontHandle font = FontHandle::None;
};

// Paints the window's text over the background colour the parent supplies, greyed out when the
// window is disabled.
void Paint(WindowHandle w, const StaticState& s, DrawingContext& dc, const Rect& client) {
    auto style = static_cast<uint32_t>(GetWindowLongPtr(w, GWL_STYLE));
    FillBackground(w, dc, client, RequestColours(w, WM_CTLCOLORSTATIC, dc));
    if (!IsWindowEnabled(w))
        dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
    dc.SelectFont(EffectiveFont(s.font));
    dc.SetBkMode(TRANSPARENT);
    unsigned format = DT_NOPREFIX;
    // The low two style bits hold the alignment; any value other than centre or right leaves the
    // text left-aligned.
    if ((style & 0x3) == SS_CENTER)
        format |= DT_CENTER;
    else if ((style & 0x3) == SS_RIGHT)
        format |= DT_RIGHT;
    // With SS_CENTERIMAGE the text is drawn as a single vertically centred line, so any line
    // breaks in it are not honoured.
    if (style & SS_CENTERIMAGE)
        format |= DT_SINGLELINE | DT_VCENTER;
    Rect area = client;
    dc.DrawText(GetWindowText(w), &area, format);
}

} // namespace

LResult StaticProc(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
    LResult answer = 0;
    // A null state ends the message with whatever ControlState left in answer.
    StaticState* s = ControlState<StaticState>(w, message, wParam, lParam, Paint, &answer);
    if (!s)
        return answer;
    switch (message) {
    // The default procedure stores the text; the invalidation then makes Paint draw the new value.
    case WM_SETTEXT: {
        LResult result = DefWindowProc(w, message, wParam, lParam);
        InvalidateRect(w, nullptr, true);
        return result;
    }
    // Paint reads the font recorded here through EffectiveFont.
    case WM_SETFONT:
        TakeFont(w, &s->font, wParam, lParam);
        return 0;
    // Clicks reach the parent only when the SS_NOTIFY style is set; either way they are not passed
    // to DefWindowProc.
    case WM_LBUTTONDOWN:
        if (GetWindowLongPtr(w, GWL_STYLE) & SS_NOTIFY)
            NotifyParent(w, STN_CLICKED);
        return 0;
    // Paint picks the text colour from the enabled state, so a change of state needs a repaint.
    case WM_ENABLE:
        InvalidateRect(w, nullptr, true);
        return 0;
    default:
        return DefWindowProc(w, message, wParam, lParam);
    }
}

} // namespace postern::native::detail
