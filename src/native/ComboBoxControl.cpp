// The combo box: a selection field (an edit part for CBS_DROPDOWN, drawn text for CBS_DROPDOWNLIST) and
// a drop-down list in a pop-up window of class ComboLBox. The height a program gives the window is the
// height of the field and the open list together; the window itself keeps the field's height.
#include "native/ControlSupport.h"
#include "native/NativeControls.h"

#include <algorithm>
#include <string>

namespace postern::native::detail {

namespace {

using namespace platform;

// Child id given to the edit part when it is created.
constexpr uintptr_t EditId = 1001;
// Child id given to the drop-down list when it is created.
constexpr uintptr_t ListId = 1000;
// Pixels added to the font's line height: a 13-pixel line gives a 19-pixel field, and with 2-pixel
// edges a 23-pixel window.
constexpr int FieldPadding = 6;

// Per-window state of one combo box. After any call that can send messages back into this window,
// the code looks it up again with StateOf instead of reusing the old reference, and touches
// nothing when it is gone.
struct ComboState {
    WindowHandle edit = WindowHandle::None;
    WindowHandle list = WindowHandle::None;
    bool dropped = false;
    bool focused = false;
    bool programmatic = false; // the edit part's text is being set by the combo box itself
    // Set while the combo box resizes itself, so the nested WM_SIZE does not take the new small
    // height for a drop height.
    bool resizing = false;
    // Set once CB_SETITEMHEIGHT fixes the field; from then on a new font no longer changes the
    // field height.
    bool fieldHeightSet = false;
    int fieldHeight = 0;
    int dropHeight = 0; // the height given by the program: field plus open list
    FontHandle font = FontHandle::None;
};

uint32_t Style(WindowHandle w) {
    return static_cast<uint32_t>(GetWindowLongPtr(w, GWL_STYLE));
}
uint32_t Kind(WindowHandle w) {
    // The low two style bits give the kind; CBS_DROPDOWNLIST has no edit part.
    return Style(w) & 0x3;
}

int Edge() {
    return GetSystemMetrics(SM_CYEDGE);
}

// Field plus one edge above and one below.
int WindowHeight(const ComboState& s) {
    return s.fieldHeight + 2 * Edge();
}

// Splits the client area into the field (item) and the arrow button at its right, both inset by
// the edge; the max calls stop a small client from giving inverted rectangles: client 10 wide,
// edge 2, arrow 17 puts the button at 2..8 and leaves the item 0 wide.
void Parts(WindowHandle w, Rect* item, Rect* button) {
    Rect client;
    GetClientRect(w, &client);
    int edge = Edge(), arrow = GetSystemMetrics(SM_CXVSCROLL);
    int buttonLeft = std::max(edge, client.right - edge - arrow);
    if (item)
        *item = Rect{edge, edge, buttonLeft, std::max(edge, client.bottom - edge)};
    if (button)
        *button = Rect{buttonLeft, edge, std::max(buttonLeft, client.right - edge),
                       std::max(edge, client.bottom - edge)};
}

// Keeps the window at the field's height; whatever height it was given becomes the drop height.
void FitHeight(WindowHandle w, ComboState& s) {
    Rect r;
    GetWindowRect(w, &r);
    // Example: created 200 high with a 23-pixel window height, dropHeight becomes 200 and the
    // window shrinks to 23; the resizing flag keeps the nested WM_SIZE from then recording 23.
    if (!s.resizing && r.Height() != WindowHeight(s)) {
        s.dropHeight = r.Height();
        s.resizing = true;
        SetWindowPos(w, WindowHandle::None, 0, 0, r.Width(), WindowHeight(s),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (ComboState* again = StateOf<ComboState>(w))
            again->resizing = false;
    }
    if (s.edit != WindowHandle::None) {
        Rect item;
        Parts(w, &item, nullptr);
        // The edit part follows the field rectangle on every size change.
        MoveWindow(s.edit, item.left, item.top, item.Width(), item.Height(), true);
    }
}

std::string ItemText(const ComboState& s, LResult index) {
    // A bad index gives LB_ERR, which is negative, so the result is an empty string.
    LResult length = SendMessage(s.list, LB_GETTEXTLEN, static_cast<WParam>(index), 0);
    if (length < 0)
        return {};
    // One extra char for the terminator the list writes, trimmed off afterwards.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendMessage(s.list, LB_GETTEXT, static_cast<WParam>(index), reinterpret_cast<LParam>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

void ShowField(WindowHandle w, ComboState& s, const std::string& text) {
    // DefWindowProc stores the text as the combo box's own, which Paint draws for a drop-down
    // list.
    DefWindowProc(w, WM_SETTEXT, 0, reinterpret_cast<LParam>(text.c_str()));
    if (s.edit != WindowHandle::None) {
        // programmatic keeps the edit's change notifications from reaching the parent as user
        // edits; the whole new text is then selected.
        s.programmatic = true;
        SetWindowText(s.edit, text);
        SendMessage(s.edit, EM_SETSEL, 0, -1);
        if (ComboState* again = StateOf<ComboState>(w))
            again->programmatic = false;
    }
    InvalidateRect(w, nullptr, false);
}

// Returns the list's answer, the index or LB_ERR; an out-of-range index leaves no item current and
// an empty field.
LResult SetCurrent(WindowHandle w, ComboState& s, WParam index) {
    LResult result = SendMessage(s.list, LB_SETCURSEL, index, 0);
    // An index out of range clears the selection, as -1 does.
    if (result == LB_ERR)
        SendMessage(s.list, LB_SETCURSEL, static_cast<WParam>(-1), 0);
    ShowField(w, s, result == LB_ERR ? std::string() : ItemText(s, result));
    return result;
}

// Opening sends CBN_DROPDOWN first and ends with the list capturing the mouse; closing hides the
// list, releases capture only if the list holds it, and sends CBN_CLOSEUP. Asking for the state
// already in effect does nothing, so no notification is sent twice.
void ShowDropDown(WindowHandle w, ComboState& s, bool show) {
    if (show == s.dropped)
        return;
    if (show) {
        NotifyParent(w, CBN_DROPDOWN);
        Rect r;
        GetWindowRect(w, &r);
        // Example: dropHeight 200 and a 23-pixel window give a 177-pixel list; when the drop
        // height is no taller than the window, the list gets one item height plus 2.
        int listHeight = std::max(s.dropHeight - WindowHeight(s),
                                  static_cast<int>(SendMessage(s.list, LB_GETITEMHEIGHT, 0, 0)) + 2);
        // dropped is set before the list appears, so messages sent while it is shown already see
        // it open.
        s.dropped = true;
        // Placed in screen coordinates just below the combo box's window, with the same width.
        SetWindowPos(s.list, HWND_TOPMOST, r.left, r.bottom, r.Width(), listHeight,
                     SWP_SHOWWINDOW | SWP_NOACTIVATE);
        // The list opens at its first item and scrolls only as far as the current item needs: a top
        // index chosen while the list was hidden (at another height) says nothing about this one.
        LResult current = SendMessage(s.list, LB_GETCURSEL, 0, 0);
        Rect listClient;
        GetClientRect(s.list, &listClient);
        SendMessage(s.list, LB_SETTOPINDEX, 0, 0);
        // Scrolls one item at a time until the current item's bottom fits: with 8 rows visible and
        // item 10 current, this stops at top index 3; with no current item (-1) the list stays at
        // the top.
        for (LResult top = 1; top <= current; ++top) {
            Rect itemRect;
            if (SendMessage(s.list, LB_GETITEMRECT, static_cast<WParam>(current),
                            reinterpret_cast<LParam>(&itemRect)) == LB_ERR ||
                itemRect.bottom <= listClient.bottom)
                break;
            SendMessage(s.list, LB_SETTOPINDEX, static_cast<WParam>(top), 0);
        }
        SetCapture(s.list);
        return;
    }
    s.dropped = false;
    ShowWindow(s.list, SW_HIDE);
    if (GetCapture() == s.list)
        ReleaseCapture();
    NotifyParent(w, CBN_CLOSEUP);
}

void Paint(WindowHandle w, ComboState& s, DrawingContext& dc, const Rect& client) {
    const bool enabled = IsWindowEnabled(w);
    // Background first, then button and arrow, over the whole client area.
    dc.FillSolidRect(client, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    Rect item, button;
    Parts(w, &item, &button);
    dc.FillSolidRect(button, GetSysColor(COLOR_BTNFACE));
    // A small arrow pointing down in the middle of the button.
    int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2 - 1;
    dc.SetPenColor(GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    for (int i = 0; i < 3; ++i) {
        dc.MoveTo(cx - 3 + i, cy + i);
        dc.LineTo(cx + 4 - i, cy + i);
    }
    // With an edit part the edit draws the text; only a drop-down list draws its field here.
    if (s.edit != WindowHandle::None)
        return;
    LResult current = SendMessage(s.list, LB_GETCURSEL, 0, 0);
    dc.SelectFont(EffectiveFont(s.font));
    // For owner-draw styles the parent draws the field through WM_DRAWITEM with ODS_COMBOBOXEDIT;
    // the DC is saved and restored around the call, so the parent's changes to it do not last.
    if (Style(w) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
        DrawItemStruct d;
        d.ctlType = ODT_COMBOBOX;
        d.ctlId = ControlId(w);
        // With no current item the parent gets NoItem and item data 0.
        d.itemId = current >= 0 ? static_cast<unsigned>(current) : NoItem;
        d.itemAction = ODA_DRAWENTIRE;
        d.itemState =
            ODS_COMBOBOXEDIT | (s.focused ? ODS_SELECTED | ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
        d.hwndItem = w;
        d.dc = &dc;
        d.rcItem = item;
        d.itemData =
            current >= 0
                ? static_cast<uintptr_t>(SendMessage(s.list, LB_GETITEMDATA, static_cast<WParam>(current), 0))
                : 0;
        int level = dc.SaveDC();
        SendMessage(GetParent(w), WM_DRAWITEM, d.ctlId, reinterpret_cast<LParam>(&d));
        dc.RestoreDC(level);
        return;
    }
    dc.SetBkMode(TRANSPARENT);
    // Focus on a drop-down list shows as a highlighted field.
    if (s.focused) {
        dc.FillSolidRect(item, GetSysColor(COLOR_HIGHLIGHT));
        dc.SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
        dc.SetTextColor(GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    }
    // Text starts 2 pixels in from the field's left.
    Rect text{item.left + 2, item.top, item.right, item.bottom};
    dc.DrawText(GetWindowText(w), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

LResult ToList(const ComboState& s, unsigned message, WParam wParam, LParam lParam) {
    return SendMessage(s.list, message, wParam, lParam);
}

// Most CB_ messages map one to one onto an LB_ message, so the list's answers, LB_ERR among them,
// come back unchanged.
LResult OnMessage(WindowHandle w, ComboState& s, unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case CB_ADDSTRING:
        return ToList(s, LB_ADDSTRING, wParam, lParam);
    case CB_INSERTSTRING:
        return ToList(s, LB_INSERTSTRING, wParam, lParam);
    case CB_DELETESTRING:
        return ToList(s, LB_DELETESTRING, wParam, lParam);
    case CB_GETCOUNT:
        return ToList(s, LB_GETCOUNT, wParam, lParam);
    case CB_GETCURSEL:
        return ToList(s, LB_GETCURSEL, wParam, lParam);
    case CB_GETLBTEXT:
        return ToList(s, LB_GETTEXT, wParam, lParam);
    case CB_GETLBTEXTLEN:
        return ToList(s, LB_GETTEXTLEN, wParam, lParam);
    case CB_FINDSTRING:
        return ToList(s, LB_FINDSTRING, wParam, lParam);
    case CB_FINDSTRINGEXACT:
        return ToList(s, LB_FINDSTRINGEXACT, wParam, lParam);
    case CB_GETITEMDATA:
        return ToList(s, LB_GETITEMDATA, wParam, lParam);
    case CB_SETITEMDATA:
        return ToList(s, LB_SETITEMDATA, wParam, lParam);
    case CB_GETTOPINDEX:
        return ToList(s, LB_GETTOPINDEX, wParam, lParam);
    case CB_SETTOPINDEX:
        // Any success becomes 0.
        return ToList(s, LB_SETTOPINDEX, wParam, lParam) == LB_ERR ? CB_ERR : 0;
    case CB_RESETCONTENT:
        ToList(s, LB_RESETCONTENT, 0, 0);
        // Emptying the list also empties the field.
        ShowField(w, s, {});
        return 0;
    case CB_SETCURSEL:
        return SetCurrent(w, s, wParam);
    case CB_SELECTSTRING: {
        LResult found = ToList(s, LB_FINDSTRING, wParam, lParam);
        // The item the list finds becomes current; when nothing matches the selection stays as it
        // was.
        return found == LB_ERR ? CB_ERR : SetCurrent(w, s, static_cast<WParam>(found));
    }
    case CB_SHOWDROPDOWN:
        ShowDropDown(w, s, wParam != 0);
        // Returns 1 whether the list opened or closed.
        return 1;
    case CB_GETDROPPEDSTATE:
        return s.dropped ? 1 : 0;
    case CB_GETDROPPEDCONTROLRECT: {
        if (!lParam)
            return CB_ERR;
        Rect r;
        GetWindowRect(w, &r);
        // The reported rectangle reaches down to the drop height but is never shorter than the
        // window.
        r.bottom = r.top + std::max(s.dropHeight, WindowHeight(s));
        *reinterpret_cast<Rect*>(lParam) = r;
        return 1;
    }
    case CB_GETITEMHEIGHT:
        // wParam -1 asks for the field's height rather than a list item's.
        if (static_cast<intptr_t>(wParam) == -1)
            return s.fieldHeight;
        return ToList(s, LB_GETITEMHEIGHT, wParam, lParam);
    case CB_SETITEMHEIGHT: {
        // Only the low word of lParam is the height.
        unsigned height = LoWord(static_cast<uintptr_t>(lParam));
        if (static_cast<intptr_t>(wParam) != -1)
            return ToList(s, LB_SETITEMHEIGHT, wParam, lParam) == LB_ERR ? CB_ERR : 0;
        // The field height must be 1..255; 0 or anything above is CB_ERR.
        if (height == 0 || height > 255)
            return CB_ERR;
        s.fieldHeight = static_cast<int>(height);
        s.fieldHeightSet = true;
        // The drop height grows if needed, so it is never less than the new window height.
        s.dropHeight = std::max(s.dropHeight, WindowHeight(s));
        s.resizing = true;
        Rect r;
        GetWindowRect(w, &r);
        SetWindowPos(w, WindowHandle::None, 0, 0, r.Width(), WindowHeight(s),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // With resizing off again, FitHeight places the edit part in the new field.
        if (ComboState* again = StateOf<ComboState>(w)) {
            again->resizing = false;
            FitHeight(w, *again);
        }
        return 0;
    }
    case CB_GETEDITSEL:
        if (s.edit == WindowHandle::None)
            return CB_ERR;
        return SendMessage(s.edit, EM_GETSEL, wParam, lParam);
    case CB_SETEDITSEL:
        if (s.edit == WindowHandle::None)
            return CB_ERR;
        // Each end is a 16-bit word; -1 (0xFFFF) means "none" for the start and "the end" for the end.
        SendMessage(s.edit, EM_SETSEL,
                    static_cast<WParam>(static_cast<int16_t>(LoWord(static_cast<uintptr_t>(lParam)))),
                    static_cast<LParam>(static_cast<int16_t>(HiWord(static_cast<uintptr_t>(lParam)))));
        return 1;
    case CB_LIMITTEXT:
        if (s.edit == WindowHandle::None)
            return CB_ERR;
        SendMessage(s.edit, EM_LIMITTEXT, wParam, 0);
        return 1;
    case CB_GETCOMBOBOXINFO:
        // lParam is the caller's ComboBoxInfo; GetComboBoxInfo checks its size field.
        return GetComboBoxInfo(w, reinterpret_cast<ComboBoxInfo*>(lParam)) ? 1 : 0;
    default:
        return DefWindowProc(w, message, wParam, lParam);
    }
}

} // namespace

// Reached when the list reports a choice: closes the list (sending CBN_CLOSEUP), then makes index
// current and sends CBN_SELCHANGE; the class check turns away a handle that is not a combo box.
void ComboListChose(WindowHandle combo, int index) {
    ComboState* s = StateOf<ComboState>(combo);
    if (!s || GetClassName(combo) != ComboBoxClass)
        return;
    ShowDropDown(combo, *s, false);
    // Closing notifies the parent, so the state is looked up again before it is used.
    if ((s = StateOf<ComboState>(combo)) == nullptr)
        return;
    SetCurrent(combo, *s, static_cast<WParam>(index));
    NotifyParent(combo, CBN_SELCHANGE);
}

void ComboListCancelled(WindowHandle combo) {
    ComboState* s = StateOf<ComboState>(combo);
    if (s && GetClassName(combo) == ComboBoxClass)
        ShowDropDown(combo, *s, false);
}

LResult ComboBoxProc(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
    LResult answer = 0;
    // When ControlState gives no state, the message is answered with answer as it stands.
    ComboState* s = ControlState<ComboState>(w, message, wParam, lParam, Paint, &answer);
    if (!s)
        return answer;
    switch (message) {
    case WM_CREATE: {
        const auto* cs = reinterpret_cast<const CreateStruct*>(lParam);
        // The combo box draws its own edges: a border asked for would take a pixel off each side of the
        // client area, and owners that size the window from the client width would lose two pixels.
        SetWindowLongPtr(w, GWL_STYLE, static_cast<intptr_t>(Style(w) & ~WS_BORDER));
        // The first field height comes from the font the state holds at creation, None until
        // WM_SETFONT.
        s->fieldHeight = LineHeight(s->font) + FieldPadding;
        // The height the window was created with becomes the drop height; FitHeight shrinks the
        // window to the field when it is sized.
        s->dropHeight = cs ? cs->cy : 0;
        uint32_t style = Style(w);
        // The list takes over the owner-draw, string and sort styles of the combo box.
        uint32_t listStyle = WS_POPUP | WS_BORDER | (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) |
                             ((style & CBS_HASSTRINGS) ? LBS_HASSTRINGS : 0) |
                             ((style & CBS_SORT) ? LBS_SORT : 0);
        s->list = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, ComboListClass, "",
                                 listStyle, 0, 0, cs ? cs->cx : 100, 100, w, ListId, nullptr,
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(w)));
        // Returning -1 from WM_CREATE fails creation when a part cannot be made.
        if (s->list == WindowHandle::None)
            return -1;
        // Every kind but CBS_DROPDOWNLIST gets an edit part.
        if (Kind(w) != CBS_DROPDOWNLIST) {
            s->edit = CreateWindowEx(0, EditClass, "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 10, 10,
                                     w, EditId, nullptr, nullptr);
            if (s->edit == WindowHandle::None)
                return -1;
        }
        return 0;
    }
    case WM_SIZE:
        FitHeight(w, *s);
        return 0;
    case WM_DESTROY:
        // The list is owned by the top-level window, which may outlive the combo box.
        DestroyWindow(s->list);
        return 0;
    case WM_SETFONT:
        // The font handle comes in wParam and goes on to both parts.
        s->font = static_cast<FontHandle>(wParam);
        if (s->edit != WindowHandle::None)
            SendMessage(s->edit, WM_SETFONT, wParam, lParam);
        SendMessage(s->list, WM_SETFONT, wParam, lParam);
        // Unless CB_SETITEMHEIGHT fixed the field, the field follows the new font; the drop height
        // is saved across the self-resize and put back, then FitHeight places the edit part.
        if ((s = StateOf<ComboState>(w)) != nullptr && !s->fieldHeightSet) {
            s->fieldHeight = LineHeight(s->font) + FieldPadding;
            int keep = s->dropHeight;
            Rect r;
            GetWindowRect(w, &r);
            s->resizing = true;
            SetWindowPos(w, WindowHandle::None, 0, 0, r.Width(), WindowHeight(*s),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            if ((s = StateOf<ComboState>(w)) != nullptr) {
                s->resizing = false;
                s->dropHeight = keep;
                FitHeight(w, *s);
            }
        }
        // Redraws only when the low word of lParam asks for it.
        if (LoWord(static_cast<uintptr_t>(lParam)))
            InvalidateRect(w, nullptr, true);
        return 0;
    case WM_SETTEXT: {
        // A null lParam counts as empty text.
        std::string text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        if (s->edit != WindowHandle::None) {
            // Text a program sets is no edit of the user's: no CBN_EDITUPDATE or CBN_EDITCHANGE (an owner
            // that completes the text on each update would otherwise never stop).
            DefWindowProc(w, message, wParam, lParam);
            s->programmatic = true;
            SetWindowText(s->edit, text);
            if (ComboState* again = StateOf<ComboState>(w))
                again->programmatic = false;
            return 1;
        }
        // A drop-down list can only show one of its items.
        LResult found =
            ToList(*s, LB_FINDSTRINGEXACT, static_cast<WParam>(-1), reinterpret_cast<LParam>(text.c_str()));
        // Without an edit part the text must match an item exactly, searched from the start (-1);
        // no match is CB_ERR and nothing changes.
        if (found == LB_ERR)
            return CB_ERR;
        SetCurrent(w, *s, static_cast<WParam>(found));
        return 1;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        if (s->edit != WindowHandle::None)
            return SendMessage(s->edit, message, wParam, lParam);
        return DefWindowProc(w, message, wParam, lParam);
    case WM_COMMAND:
        if (static_cast<WindowHandle>(static_cast<uintptr_t>(lParam)) == s->edit &&
            s->edit != WindowHandle::None) {
            unsigned code = HiWord(wParam);
            // The combo box's own text is kept a copy of the edit's on every change; only changes
            // the user makes notify the parent.
            if (code == EN_CHANGE) {
                std::string text = GetWindowText(s->edit);
                DefWindowProc(w, WM_SETTEXT, 0, reinterpret_cast<LParam>(text.c_str()));
                if (!s->programmatic)
                    NotifyParent(w, CBN_EDITCHANGE);
            } else if (code == EN_UPDATE && !s->programmatic) {
                // The owner reads the combo box's text while it handles the update.
                std::string text = GetWindowText(s->edit);
                DefWindowProc(w, WM_SETTEXT, 0, reinterpret_cast<LParam>(text.c_str()));
                NotifyParent(w, CBN_EDITUPDATE);
            } else if (code == EN_SETFOCUS) {
                s->focused = true;
                NotifyParent(w, CBN_SETFOCUS);
            } else if (code == EN_KILLFOCUS) {
                // Losing focus in the edit part also closes the list.
                s->focused = false;
                ShowDropDown(w, *s, false);
                NotifyParent(w, CBN_KILLFOCUS);
            }
        }
        return 0;
    // Requests of the parts go on to the combo box's parent, as if the combo box asked.
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
        return GetParent(w) != WindowHandle::None ? SendMessage(GetParent(w), message, wParam, lParam) : 0;
    case WM_LBUTTONDOWN:
        // A click anywhere in the window moves focus, then toggles the list; focus changes notify
        // the parent, so the state is looked up again.
        SetFocus(s->edit != WindowHandle::None ? s->edit : w);
        if ((s = StateOf<ComboState>(w)) != nullptr)
            ShowDropDown(w, *s, !s->dropped);
        return 0;
    case WM_KEYDOWN: {
        LResult current = ToList(*s, LB_GETCURSEL, 0, 0);
        LResult count = ToList(*s, LB_GETCOUNT, 0, 0);
        // F4 toggles; Escape and Return close an open list. Return with a current item chooses it,
        // which also sends CBN_SELCHANGE; Escape, or Return with no current item, only closes.
        if (wParam == VK_F4 || (s->dropped && (wParam == VK_ESCAPE || wParam == VK_RETURN))) {
            if (s->dropped && wParam == VK_RETURN && current >= 0)
                ComboListChose(w, static_cast<int>(current));
            else
                ShowDropDown(w, *s, !s->dropped && wParam == VK_F4);
        } else if ((wParam == VK_DOWN || wParam == VK_UP) && count > 0) {
            // One step, stopping at either end; with no current item (-1) both Down and Up go to
            // item 0, and an unmoved selection sends nothing.
            LResult next =
                wParam == VK_DOWN ? std::min(count - 1, current + 1) : std::max<LResult>(0, current - 1);
            if (next != current) {
                SetCurrent(w, *s, static_cast<WParam>(next));
                NotifyParent(w, CBN_SELCHANGE);
            }
        }
        return 0;
    }
    case WM_SETFOCUS:
        // With an edit part, focus is handed on and the edit's EN_SETFOCUS does the rest.
        if (s->edit != WindowHandle::None) {
            SetFocus(s->edit);
            return 0;
        }
        s->focused = true;
        InvalidateRect(w, nullptr, false);
        NotifyParent(w, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        // With an edit part, its EN_KILLFOCUS does this work instead.
        if (s->edit != WindowHandle::None)
            return 0;
        s->focused = false;
        ShowDropDown(w, *s, false);
        InvalidateRect(w, nullptr, false);
        NotifyParent(w, CBN_KILLFOCUS);
        return 0;
    case WM_MOUSEWHEEL:
        // The wheel turns what has the keys (the edit part, which hands it up here): the open list
        // scrolls.
        if (s->dropped)
            return SendMessage(s->list, message, wParam, lParam);
        return DefWindowProc(w, message, wParam, lParam);
    case WM_ENABLE:
        // The edit part is enabled and disabled together with the combo box.
        if (s->edit != WindowHandle::None)
            EnableWindow(s->edit, wParam != 0);
        InvalidateRect(w, nullptr, true);
        return 0;
    default:
        // Everything else, the CB_ messages among them, goes to OnMessage.
        return OnMessage(w, *s, message, wParam, lParam);
    }
}

} // namespace postern::native::detail

namespace postern::native {

// False for a null info, a wrong cbSize or a window that is not a combo box.
bool GetComboBoxInfo(WindowHandle combo, ComboBoxInfo* info) {
    auto* s = detail::StateOf<detail::ComboState>(combo);
    if (!info || info->cbSize != sizeof(ComboBoxInfo) || !s || platform::GetClassName(combo) != ComboBoxClass)
        return false;
    detail::Parts(combo, &info->rcItem, &info->rcButton);
    info->stateButton = s->dropped ? 0x8 : 0; // STATE_SYSTEM_PRESSED
    info->hwndCombo = combo;
    // Without an edit part the combo box itself is the item window.
    info->hwndItem = s->edit != WindowHandle::None ? s->edit : combo;
    info->hwndList = s->list;
    return true;
}

} // namespace postern::native
