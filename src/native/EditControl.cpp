// The single-line edit control. Positions are byte offsets into the ANSI text that always fall on
// character boundaries; the limit counts bytes, as the ANSI messages do.
#include "native/ControlSupport.h"
#include "native/NativeControls.h"
#include "platform/text/CodePage.h"

#include <algorithm>
#include <string>

namespace postern::native::detail {

namespace {

using namespace platform;

constexpr int Margin = 1;

struct EditState {
    std::string text;
    size_t anchor = 0;
    size_t caret = 0;
    size_t limit = EditDefaultLimit;
    int scroll = 0; // pixels of text hidden on the left
    FontHandle font = FontHandle::None;
    bool focused = false;
    bool capturing = false;
    int pendingLead = -1; // the lead byte of a double-byte character typed one byte at a time

    size_t SelStart() const { return std::min(anchor, caret); }
    size_t SelEnd() const { return std::max(anchor, caret); }
};

uint32_t Style(WindowHandle w) {
    return static_cast<uint32_t>(GetWindowLongPtr(w, GWL_STYLE));
}

// Returns the offset just past the character at pos, or text.size() at or past the end. It always
// moves at least one byte, even when ReadCharCode reports no length, so the loops that walk the
// text always finish. The result is clamped, so a lead byte cut off at the end still stops at
// text.size().
size_t NextBoundary(const std::string& text, size_t pos) {
    if (pos >= text.size())
        return text.size();
    size_t length = 0;
    ReadCharCode(text.data() + pos, text.size() - pos, &length);
    return std::min(text.size(), pos + std::max<size_t>(length, 1));
}

// Double-byte trail bytes cannot be told apart when walking backwards, so this walks forward from
// 0 and keeps the last boundary before pos. It returns 0 for pos 0. Example: "a" followed by a
// two-byte character, pos 3: at goes 0, 1, 3, giving 1.
size_t PreviousBoundary(const std::string& text, size_t pos) {
    size_t at = 0, previous = 0;
    while (at < pos && at < text.size()) {
        previous = at;
        at = NextBoundary(text, at);
    }
    return previous;
}

// The character boundary at or before pos.
size_t SnapToBoundary(const std::string& text, size_t pos) {
    pos = std::min(pos, text.size());
    size_t at = 0;
    while (at < text.size()) {
        size_t next = NextBoundary(text, at);
        // A pos inside a two-byte character returns that character's start: with "a" and a pair,
        // pos 2 returns 1. A pos at text.size() falls through to the final return.
        if (next > pos)
            return at;
        at = next;
    }
    return text.size();
}

// What is shown: the text, or one star per character of a password.
std::string Shown(WindowHandle w, const EditState& s, size_t end) {
    // end is a byte offset, but a password shows one star per character. A double-byte character
    // therefore becomes a single star, and XOf measures the stars that are actually drawn.
    if (!(Style(w) & ES_PASSWORD))
        return s.text.substr(0, end);
    std::string stars;
    for (size_t at = 0; at < end; at = NextBoundary(s.text, at))
        stars.push_back('*');
    return stars;
}

// The pixel x of a position is measured from the start of the unscrolled text, as the width of the
// shown prefix. Each call measures that prefix again.
int XOf(WindowHandle w, const EditState& s, size_t pos) {
    return TextWidth(s.font, Shown(w, s, pos));
}

// Client x becomes a text x by taking off the margin and adding the scroll. The result is the
// boundary before the first character whose midpoint the point does not reach. Example: a
// character spanning 10..17 has midpoint (10+17+1)/2 = 14, so target 13 gives its left boundary
// and 14 its right.
size_t PositionAt(WindowHandle w, const EditState& s, int x) {
    int target = x - Margin + s.scroll;
    size_t best = 0;
    for (size_t at = 0;;) {
        size_t next = NextBoundary(s.text, at);
        // Only empty text gets here, giving 0.
        if (next == at)
            return at;
        int left = XOf(w, s, at), right = XOf(w, s, next);
        if (target < (left + right + 1) / 2)
            return at;
        best = next;
        at = next;
        if (at >= s.text.size())
            return best;
    }
}

void ScrollToCaret(WindowHandle w, EditState& s) {
    Rect client;
    GetClientRect(w, &client);
    // visible is at least 1, so a zero-width client still has a caret column.
    int visible = std::max(1, client.Width() - 2 * Margin);
    int x = XOf(w, s, s.caret);
    if (x < s.scroll)
        s.scroll = x;
    else if (x >= s.scroll + visible)
        s.scroll = x - visible + 1;
    // The scroll is clamped to 0..(text width - visible + 1), which leaves one pixel past the text
    // for the caret. Example: visible 50, caret x 80 gives scroll 31; text width 90 caps it at 41,
    // so it stays 31.
    s.scroll = std::max(0, std::min(s.scroll, std::max(0, XOf(w, s, s.text.size()) - visible + 1)));
}

void StoreText(WindowHandle w, EditState& s) {
    // The text is also given to the default window procedure, which keeps the window's own copy in
    // step with the state. The control is then redrawn with its background erased.
    DefWindowProc(w, WM_SETTEXT, 0, reinterpret_cast<LParam>(s.text.c_str()));
    InvalidateRect(w, nullptr, true);
}

void Changed(WindowHandle w) {
    // EN_UPDATE always goes before EN_CHANGE.
    NotifyParent(w, EN_UPDATE);
    NotifyParent(w, EN_CHANGE);
}

// Replaces the selection with as much of the insert as the limit allows.
void ReplaceSelection(WindowHandle w, EditState& s, std::string_view insert) {
    // end never exceeds the size, so kept cannot underflow. When WM_SETTEXT has left more text
    // than the limit, kept is over the limit and room is 0.
    size_t start = s.SelStart(), end = s.SelEnd();
    size_t kept = s.text.size() - (end - start);
    size_t room = s.limit > kept ? s.limit - kept : 0;
    // Only the part before the first CR or LF is inserted, because the control holds a single
    // line.
    std::string piece(insert.substr(0, insert.find_first_of("\r\n")));
    bool cut = piece.size() > room;
    if (cut)
        piece = piece.substr(0, SnapToBoundary(piece, room));
    // When nothing changes there are no change notifications; EN_MAXTEXT is still sent if the
    // limit blocked the insert.
    if (piece.empty() && start == end) {
        if (cut)
            NotifyParent(w, EN_MAXTEXT);
        return;
    }
    s.text.replace(start, end - start, piece);
    s.anchor = s.caret = start + piece.size();
    // The scroll is set before the repaint is requested, and the text is stored before the parent
    // is told of the change. EN_MAXTEXT comes after the change notifications.
    ScrollToCaret(w, s);
    StoreText(w, s);
    Changed(w);
    if (cut)
        NotifyParent(w, EN_MAXTEXT);
}

void Copy(WindowHandle w, const EditState& s) {
    // A password never leaves its control.
    if ((Style(w) & ES_PASSWORD) || s.SelStart() == s.SelEnd())
        return;
    SetClipboardText(std::string_view(s.text).substr(s.SelStart(), s.SelEnd() - s.SelStart()));
}

bool ReadOnly(WindowHandle w) {
    return (Style(w) & ES_READONLY) != 0;
}

// With extend the anchor stays, so the selection grows; without it the selection collapses at the
// caret. Only moving the caret repaints without erasing.
void MoveCaret(WindowHandle w, EditState& s, size_t to, bool extend) {
    s.caret = to;
    if (!extend)
        s.anchor = to;
    ScrollToCaret(w, s);
    InvalidateRect(w, nullptr, false);
}

void OnChar(WindowHandle w, EditState& s, unsigned code) {
    // Only the low byte of the character code is used.
    uint8_t byte = static_cast<uint8_t>(code & 0xFF);
    if (s.pendingLead >= 0) {
        char both[2] = {static_cast<char>(s.pendingLead), static_cast<char>(byte)};
        s.pendingLead = -1;
        // A valid pair is consumed even in a read-only control, where it is simply not inserted.
        if (IsDoubleByteChar(static_cast<uint8_t>(both[0]), byte)) {
            if (!ReadOnly(w))
                ReplaceSelection(w, s, std::string_view(both, 2));
            return;
        }
        // No trail byte: the lead byte alone is dropped (stored, it would pair with whatever follows)
        // and this byte counts on its own.
    }
    switch (byte) {
    case 0x03: // Ctrl+C
        Copy(w, s);
        return;
    case 0x16: // Ctrl+V
        SendMessage(w, WM_PASTE, 0, 0);
        return;
    case 0x18: // Ctrl+X
        SendMessage(w, WM_CUT, 0, 0);
        return;
    case VK_BACK:
        if (ReadOnly(w))
            return;
        // With no selection, the character before the caret is selected and then deleted through
        // ReplaceSelection. At offset 0 that selection is empty and nothing happens.
        if (s.SelStart() == s.SelEnd() && s.caret > 0)
            s.anchor = PreviousBoundary(s.text, s.caret);
        ReplaceSelection(w, s, {});
        return;
    default:
        break;
    }
    // The remaining control bytes and DEL are dropped. In a read-only control a lead byte is never
    // held.
    if (byte < 0x20 || byte == 0x7F || ReadOnly(w))
        return;
    // A lead byte waits for the next WM_CHAR and is dropped on WM_KILLFOCUS.
    if (IsDBCSLeadByte(byte)) {
        s.pendingLead = byte;
        return;
    }
    char one = static_cast<char>(byte);
    ReplaceSelection(w, s, std::string_view(&one, 1));
}

void OnKeyDown(WindowHandle w, EditState& s, unsigned key) {
    // GetKeyState marks a held key with its high bit, so the value is negative while Shift is
    // down.
    bool shift = GetKeyState(VK_SHIFT) < 0;
    // The edit part of a combo box leaves the list keys to its combo box (choosing, opening, closing).
    if (key == VK_UP || key == VK_DOWN || key == VK_F4 || key == VK_ESCAPE) {
        WindowHandle parent = GetParent(w);
        if (parent != WindowHandle::None && GetClassName(parent) == ComboBoxClass)
            SendMessage(parent, WM_KEYDOWN, key, 0);
        // These keys are swallowed even with no combo box parent.
        return;
    }
    switch (key) {
    case VK_LEFT:
        // Without Shift, an existing selection collapses to the end the arrow points at rather
        // than moving a further character.
        if (!shift && s.anchor != s.caret)
            MoveCaret(w, s, s.SelStart(), false);
        else
            MoveCaret(w, s, PreviousBoundary(s.text, s.caret), shift);
        break;
    case VK_RIGHT:
        if (!shift && s.anchor != s.caret)
            MoveCaret(w, s, s.SelEnd(), false);
        else
            MoveCaret(w, s, NextBoundary(s.text, s.caret), shift);
        break;
    case VK_HOME:
        MoveCaret(w, s, 0, shift);
        break;
    case VK_END:
        MoveCaret(w, s, s.text.size(), shift);
        break;
    case VK_DELETE:
        if (ReadOnly(w))
            break;
        // The anchor stays, so the next character becomes the selection and is deleted. At the end
        // NextBoundary returns the size, the selection is empty and nothing is removed.
        if (s.SelStart() == s.SelEnd())
            s.caret = NextBoundary(s.text, s.caret);
        ReplaceSelection(w, s, {});
        break;
    default:
        break;
    }
}

void Paint(WindowHandle w, EditState& s, DrawingContext& dc, const Rect& client) {
    bool enabled = IsWindowEnabled(w);
    // A disabled or read-only control asks its parent for the static colours instead of the edit
    // colours.
    BrushHandle brush = RequestColours(w, enabled && !ReadOnly(w) ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC, dc);
    FillBackground(w, dc, client, brush);
    if (!enabled)
        dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
    dc.SelectFont(EffectiveFont(s.font));
    dc.SetBkMode(TRANSPARENT);
    const int line = LineHeight(s.font);
    // The line is centred vertically but never placed above the top.
    const int top = std::max(0, (client.Height() - line) / 2);
    const int left = Margin - s.scroll;
    const std::string shown = Shown(w, s, s.text.size());
    Rect area{Margin, 0, client.right - Margin, client.bottom};
    dc.IntersectClipRect(area.left, area.top, area.right, area.bottom);
    dc.TextOut(left, top, shown);
    // Selected text is drawn a second time, clipped to the selection, over the highlight fill and
    // in the highlight colour. RestoreDC then brings back the earlier clip and text colour, and
    // the caret takes that colour.
    if (s.focused && s.SelStart() != s.SelEnd()) {
        Rect selected{left + XOf(w, s, s.SelStart()), top, left + XOf(w, s, s.SelEnd()), top + line};
        int level = dc.SaveDC();
        dc.IntersectClipRect(selected.left, selected.top, selected.right, selected.bottom);
        dc.FillSolidRect(selected, GetSysColor(COLOR_HIGHLIGHT));
        dc.SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
        dc.TextOut(left, top, shown);
        dc.RestoreDC(level);
    }
    if (s.focused) {
        int x = left + XOf(w, s, s.caret);
        dc.FillSolidRect(Rect{x, top, x + 1, top + line}, dc.GetTextColor());
    }
}

} // namespace

LResult EditProc(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
    LResult answer = 0;
    // When ControlState gives no state, the message is finished and answer holds its result.
    EditState* s = ControlState<EditState>(w, message, wParam, lParam, Paint, &answer);
    if (!s)
        return answer;
    switch (message) {
    case WM_CREATE:
        s->text = GetWindowText(w);
        return 0;
    case WM_SETTEXT:
        // Text set by a program is not held to the limit.
        s->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        s->text = s->text.substr(0, s->text.find_first_of("\r\n"));
        // A new text collapses the selection to 0 and resets the scroll; the parent gets EN_UPDATE
        // and EN_CHANGE.
        s->anchor = s->caret = 0;
        s->scroll = 0;
        StoreText(w, *s);
        Changed(w);
        return 1;
    case WM_SETFONT:
        TakeFont(w, &s->font, wParam, lParam);
        return 0;
    case EM_GETSEL: {
        auto start = static_cast<uint32_t>(s->SelStart()), end = static_cast<uint32_t>(s->SelEnd());
        // The full 32-bit offsets go through whichever pointers are given. The result packs start
        // into the low word and end into the high word, or is -1 when either exceeds 0xFFFF.
        if (wParam)
            *reinterpret_cast<uint32_t*>(wParam) = start;
        if (lParam)
            *reinterpret_cast<uint32_t*>(lParam) = end;
        return (start > 0xFFFF || end > 0xFFFF)
                   ? -1
                   : static_cast<LResult>(MakeLParam(static_cast<int>(start), static_cast<int>(end)) &
                                          0xFFFFFFFF);
    }
    case EM_SETSEL: {
        // Both values are read as signed 32-bit, so a -1 passed in a wide word is still
        // recognised.
        auto start = static_cast<long long>(static_cast<int32_t>(wParam));
        auto end = static_cast<long long>(static_cast<int32_t>(lParam));
        const auto length = static_cast<long long>(s->text.size());
        if (start == -1) {
            s->anchor = s->caret; // removes the selection, the caret stays
        } else {
            // Any other negative or too-large value means the end. Example: length 5 and (2, -1)
            // selects 2..5. The anchor takes start and the caret end, so the caret may lie before
            // the anchor; nothing scrolls.
            if (start < 0 || start > length)
                start = length;
            if (end < 0 || end > length)
                end = length;
            s->anchor = SnapToBoundary(s->text, static_cast<size_t>(start));
            s->caret = SnapToBoundary(s->text, static_cast<size_t>(end));
        }
        InvalidateRect(w, nullptr, false);
        return 0;
    }
    case EM_REPLACESEL:
        if (lParam)
            ReplaceSelection(w, *s, reinterpret_cast<const char*>(lParam));
        return 0;
    case EM_LIMITTEXT:
        // 0 asks for the largest limit. The text already held is not shortened.
        s->limit = wParam == 0 ? static_cast<size_t>(EditLargestLimit)
                               : std::min<size_t>(wParam, static_cast<size_t>(EditLargestLimit));
        return 0;
    case EM_GETLIMITTEXT:
        return static_cast<LResult>(s->limit);
    case EM_SCROLLCARET:
        ScrollToCaret(w, *s);
        InvalidateRect(w, nullptr, false);
        return 1;
    case EM_SETREADONLY: {
        uint32_t style = Style(w);
        // Only the style bit changes; the next paint picks the static or edit colours from it.
        SetWindowLongPtr(w, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
        InvalidateRect(w, nullptr, true);
        return 1;
    }
    case WM_COPY:
        Copy(w, *s);
        return 0;
    case WM_CUT:
        // A cut needs an editable control, no password style and a non-empty selection.
        if (!ReadOnly(w) && !(Style(w) & ES_PASSWORD) && s->SelStart() != s->SelEnd()) {
            Copy(w, *s);
            ReplaceSelection(w, *s, {});
        }
        return 0;
    case WM_CLEAR:
        if (!ReadOnly(w) && s->SelStart() != s->SelEnd())
            ReplaceSelection(w, *s, {});
        return 0;
    case WM_PASTE:
        if (!ReadOnly(w))
            ReplaceSelection(w, *s, GetClipboardText());
        return 0;
    case WM_CHAR:
        OnChar(w, *s, static_cast<unsigned>(wParam));
        return 0;
    case WM_UNICHAR:
        // Characters come only as ANSI bytes through WM_CHAR. A WM_UNICHAR character is never
        // inserted, and an editable control sends EN_CHARREFUSED instead.
        if (!ReadOnly(w))
            NotifyParent(w, EN_CHARREFUSED);
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(w, *s, static_cast<unsigned>(wParam));
        return 0;
    case WM_LBUTTONDOWN: {
        SetFocus(w);
        s = StateOf<EditState>(w); // the focus change may have run other code
        if (!s)
            return 0;
        // Shift-click extends from the existing anchor. The capture keeps a drag going outside the
        // control.
        size_t at = PositionAt(w, *s, GetXParam(lParam));
        MoveCaret(w, *s, at, (wParam & MK_SHIFT) != 0);
        SetCapture(w);
        s->capturing = true;
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->capturing)
            MoveCaret(w, *s, PositionAt(w, *s, GetXParam(lParam)), true);
        return 0;
    case WM_LBUTTONUP:
        // Capture is released only while this control holds it; the drag flag clears either way.
        if (s->capturing && GetCapture() == w)
            ReleaseCapture();
        s->capturing = false;
        return 0;
    case WM_CAPTURECHANGED:
        s->capturing = false;
        return 0;
    case WM_SETFOCUS:
        s->focused = true;
        InvalidateRect(w, nullptr, false);
        NotifyParent(w, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        // A pending lead byte is dropped, so it cannot pair with a byte typed after focus returns.
        s->pendingLead = -1;
        InvalidateRect(w, nullptr, false);
        NotifyParent(w, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        InvalidateRect(w, nullptr, true);
        return 0;
    default:
        return DefWindowProc(w, message, wParam, lParam);
    }
}

} // namespace postern::native::detail
