// The list box, and the drop-down list of a combo box (class ComboLBox), which is the same control
// owned by its combo box: it reports to the combo box instead of a parent.
#include "native/ControlSupport.h"
#include "native/NativeControls.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace postern::native::detail {

namespace {

using namespace platform;

// Left inset of the text in items the control draws itself.
constexpr int TextMargin = 2;
// Upper bound for every item height, whether measured by the owner or set with LB_SETITEMHEIGHT.
constexpr unsigned MaxItemHeight = 255;

// text holds the value of string lists and data the value of lists without strings; LB_SETITEMDATA
// can still set data on string items.
struct Item {
    std::string text;
    uintptr_t data = 0;
    int height = 0; // variable owner-drawn lists only
};

// selected is -1 for no selection; top is the index drawn at y 0. itemHeight serves every item
// unless the list is LBS_OWNERDRAWVARIABLE, where each item's own height is used.
struct ListState {
    std::vector<Item> items;
    int selected = -1;
    int top = 0;
    int itemHeight = 0;
    FontHandle font = FontHandle::None;
    bool focused = false;
    WindowHandle combo = WindowHandle::None; // set for the list of a combo box
};

// The style is read on each call, so style changes after creation take effect at once.
uint32_t Style(WindowHandle w) {
    return static_cast<uint32_t>(GetWindowLongPtr(w, GWL_STYLE));
}
bool OwnerDrawn(WindowHandle w) {
    return (Style(w) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
}
bool Variable(WindowHandle w) {
    return (Style(w) & LBS_OWNERDRAWVARIABLE) != 0;
}
// Owner-drawn lists without LBS_HASSTRINGS keep the caller's value instead of a text.
bool HasStrings(WindowHandle w) {
    return !OwnerDrawn(w) || (Style(w) & LBS_HASSTRINGS);
}
// Casting to signed makes a wParam of -1 fail instead of wrapping to a huge index.
bool Valid(const ListState& s, WParam index) {
    return static_cast<intptr_t>(index) >= 0 &&
           static_cast<intptr_t>(index) < static_cast<intptr_t>(s.items.size());
}

// Who hears about the list: the combo box for a drop-down list, else the parent.
WindowHandle Listener(WindowHandle w, const ListState& s) {
    return s.combo != WindowHandle::None ? s.combo : GetParent(w);
}

// The owner-draw identity: a drop-down list's items belong to its combo box.
void OwnerIdentity(WindowHandle w, const ListState& s, unsigned* type, unsigned* id, WindowHandle* item) {
    bool inCombo = s.combo != WindowHandle::None;
    *type = inCombo ? ODT_COMBOBOX : ODT_LISTBOX;
    *id = ControlId(inCombo ? s.combo : w);
    *item = inCombo ? s.combo : w;
}

// Offers the fixed height and the client width as defaults in WM_MEASUREITEM and clamps the
// listener's answer, e.g. 300 becomes 255.
int Measure(WindowHandle w, const ListState& s, unsigned index, uintptr_t data) {
    MeasureItemStruct m;
    WindowHandle item;
    OwnerIdentity(w, s, &m.ctlType, &m.ctlId, &item);
    m.itemId = index;
    m.itemHeight = static_cast<unsigned>(s.itemHeight);
    m.itemData = data;
    Rect client;
    GetClientRect(w, &client);
    m.itemWidth = static_cast<unsigned>(std::max(0, client.Width()));
    SendMessage(Listener(w, s), WM_MEASUREITEM, static_cast<WParam>(m.ctlId), reinterpret_cast<LParam>(&m));
    return static_cast<int>(std::min(m.itemHeight, MaxItemHeight));
}

int HeightOf(WindowHandle w, const ListState& s, size_t index) {
    return Variable(w) ? s.items[index].height : s.itemHeight;
}

// y is counted from top, so items above it get negative coordinates: with 10-pixel items and top
// 2, index 5 spans 30 to 40 and index 0 spans -20 to -10.
Rect ItemRect(WindowHandle w, const ListState& s, int index) {
    Rect client;
    GetClientRect(w, &client);
    int y = 0;
    if (index >= s.top)
        for (int i = s.top; i < index; ++i)
            y += HeightOf(w, s, static_cast<size_t>(i));
    else
        for (int i = index; i < s.top; ++i)
            y -= HeightOf(w, s, static_cast<size_t>(i));
    return Rect{0, y, client.Width(), y + HeightOf(w, s, static_cast<size_t>(index))};
}

// The item under a client point, and whether the point lies below the last item.
int ItemAt(WindowHandle w, const ListState& s, Point p, bool* outside) {
    int y = 0;
    for (int i = s.top; i < static_cast<int>(s.items.size()); ++i) {
        y += HeightOf(w, s, static_cast<size_t>(i));
        if (p.y < y) {
            if (outside)
                *outside = p.y < 0;
            return i;
        }
    }
    if (outside)
        *outside = true;
    return s.items.empty() ? -1 : static_cast<int>(s.items.size()) - 1;
}

// The item under a mouse message's point inside the client area, or -1.
int ItemUnder(WindowHandle w, const ListState& s, LParam lParam) {
    Point p{GetXParam(lParam), GetYParam(lParam)};
    Rect client;
    GetClientRect(w, &client);
    bool outside = true;
    int at = ItemAt(w, s, p, &outside);
    return client.Contains(p) && !outside ? at : -1;
}

// Scrolls up by jumping top straight to the item, or down one item at a time until its bottom
// fits; it never passes the item, so one taller than the client shows from its top.
void EnsureVisible(WindowHandle w, ListState& s, int index) {
    if (index < 0)
        return;
    if (index < s.top) {
        s.top = index;
        return;
    }
    Rect client;
    GetClientRect(w, &client);
    while (s.top < index && ItemRect(w, s, index).bottom > client.bottom)
        ++s.top;
}

// The largest top index that still fills the client area: scrolling further would only show space
// below the last item.
int LastTop(WindowHandle w, const ListState& s) {
    Rect client;
    GetClientRect(w, &client);
    int top = static_cast<int>(s.items.size());
    int filled = 0;
    while (top > 0) {
        filled += HeightOf(w, s, static_cast<size_t>(top - 1));
        if (filled > client.Height())
            break;
        --top;
    }
    return std::min(top, std::max(0, static_cast<int>(s.items.size()) - 1));
}

// An at of -1 appends or, for a sorted string list, lands after all case-insensitively equal
// texts, so equal texts keep insertion order. String lists refuse a null pointer with LB_ERR.
LResult Insert(WindowHandle w, ListState& s, intptr_t at, LParam value) {
    if (HasStrings(w) && !value)
        return LB_ERR;
    Item item;
    if (HasStrings(w))
        item.text = reinterpret_cast<const char*>(value);
    else
        item.data = static_cast<uintptr_t>(value);
    if (at < 0) {
        at = static_cast<intptr_t>(s.items.size());
        if ((Style(w) & LBS_SORT) && HasStrings(w))
            at = std::upper_bound(
                     s.items.begin(), s.items.end(), item,
                     [](const Item& a, const Item& b) { return CompareNoCase(a.text, b.text) < 0; }) -
                 s.items.begin();
    }
    s.items.insert(s.items.begin() + at, std::move(item));
    // The selected item shifts with the insert, so the same item stays selected.
    if (s.selected >= at)
        ++s.selected;
    if (Variable(w)) {
        int height = Measure(w, s, static_cast<unsigned>(at), s.items[static_cast<size_t>(at)].data);
        // The measuring code may have changed the list; find the item again.
        ListState* again = StateOf<ListState>(w);
        if (again && at < static_cast<intptr_t>(again->items.size()))
            again->items[static_cast<size_t>(at)].height = height;
    }
    InvalidateRect(w, nullptr, true);
    return at;
}

// Searches from the item after start, wrapping round: with 5 items and start 3 the order is 4, 0,
// 1, 2, 3, so start itself is tried last. A start of -1 or out of range searches from 0. Without
// strings the key is compared with item data.
LResult Find(WindowHandle w, const ListState& s, WParam start, LParam key, bool exact) {
    if (s.items.empty() || (HasStrings(w) && !key))
        return LB_ERR;
    const auto count = static_cast<intptr_t>(s.items.size());
    intptr_t from = static_cast<intptr_t>(start);
    from = (from < 0 || from >= count) ? 0 : from + 1;
    for (intptr_t n = 0; n < count; ++n) {
        const Item& item = s.items[static_cast<size_t>((from + n) % count)];
        bool match = HasStrings(w) ? (exact ? EqualNoCase(item.text, reinterpret_cast<const char*>(key))
                                            : StartsWithNoCase(item.text, reinterpret_cast<const char*>(key)))
                                   : item.data == static_cast<uintptr_t>(key);
        if (match)
            return (from + n) % count;
    }
    return LB_ERR;
}

// An unchanged index does nothing, not even a repaint. LBN_SELCHANGE goes out only for changes
// made by the user, only with LBS_NOTIFY and never from a combo box's list.
void SetSelection(WindowHandle w, ListState& s, int index, bool notify) {
    if (index == s.selected)
        return;
    s.selected = index;
    EnsureVisible(w, s, index);
    InvalidateRect(w, nullptr, false);
    if (notify && s.combo == WindowHandle::None && (Style(w) & LBS_NOTIFY))
        NotifyParent(w, LBN_SELCHANGE);
}

// Asks the listener for the background through WM_CTLCOLORLISTBOX, then draws items from top until
// one starts below the client. Each owner-draw request runs between SaveDC and RestoreDC, so the
// owner's changes to the context do not leak into the next item.
void Paint(WindowHandle w, ListState& s, DrawingContext& dc, const Rect& client) {
    BrushHandle brush = RequestColours(w, WM_CTLCOLORLISTBOX, dc, Listener(w, s));
    FillBackground(w, dc, client, brush);
    dc.SelectFont(EffectiveFont(s.font));
    dc.SetBkMode(TRANSPARENT);
    const bool enabled = IsWindowEnabled(w);
    DrawItemStruct d;
    OwnerIdentity(w, s, &d.ctlType, &d.ctlId, &d.hwndItem);
    d.dc = &dc;
    // An empty, focused owner-drawn list still gets one focus-only request with NoItem, one fixed
    // item high.
    if (s.items.empty() && OwnerDrawn(w) && s.focused) {
        d.itemId = NoItem;
        d.itemAction = ODA_FOCUS;
        d.itemState = ODS_FOCUS;
        d.rcItem = Rect{0, 0, client.Width(), s.itemHeight};
        int level = dc.SaveDC();
        SendMessage(Listener(w, s), WM_DRAWITEM, d.ctlId, reinterpret_cast<LParam>(&d));
        dc.RestoreDC(level);
        return;
    }
    for (int i = s.top; i < static_cast<int>(s.items.size()); ++i) {
        Rect r = ItemRect(w, s, i);
        if (r.top >= client.bottom)
            break;
        const Item& item = s.items[static_cast<size_t>(i)];
        bool selected = i == s.selected;
        if (OwnerDrawn(w)) {
            d.itemId = static_cast<unsigned>(i);
            d.itemAction = ODA_DRAWENTIRE;
            d.itemState = (selected ? ODS_SELECTED : 0) | (selected && s.focused ? ODS_FOCUS : 0) |
                          (enabled ? 0 : ODS_DISABLED);
            d.rcItem = r;
            d.itemData = item.data;
            int level = dc.SaveDC();
            SendMessage(Listener(w, s), WM_DRAWITEM, d.ctlId, reinterpret_cast<LParam>(&d));
            dc.RestoreDC(level);
            // The drawing code may have changed the list.
            if (StateOf<ListState>(w) != &s || i >= static_cast<int>(s.items.size()))
                return;
            continue;
        }
        int level = dc.SaveDC();
        // Selection wins over the disabled look: a selected item gets highlight colours even when
        // the control is disabled.
        if (selected) {
            dc.FillSolidRect(r, GetSysColor(COLOR_HIGHLIGHT));
            dc.SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else if (!enabled) {
            dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
        }
        Rect text{r.left + TextMargin, r.top, r.right, r.bottom};
        dc.DrawText(item.text, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        dc.RestoreDC(level);
    }
}

// List messages shared by list boxes and combo lists; anything else goes to DefWindowProc.
LResult OnMessage(WindowHandle w, ListState& s, unsigned message, WParam wParam, LParam lParam) {
    const auto index = static_cast<intptr_t>(wParam);
    switch (message) {
    case LB_ADDSTRING:
        return Insert(w, s, -1, lParam);
    case LB_INSERTSTRING:
        // An index of -1 or equal to the count appends; items placed this way are never sorted, as
        // Insert sorts only for a negative position.
        if (index < -1 || index > static_cast<intptr_t>(s.items.size()))
            return LB_ERR;
        return Insert(w, s, index == -1 ? static_cast<intptr_t>(s.items.size()) : index, lParam);
    case LB_DELETESTRING:
        if (!Valid(s, wParam))
            return LB_ERR;
        s.items.erase(s.items.begin() + index);
        if (s.selected == index)
            s.selected = -1;
        else if (s.selected > index)
            --s.selected;
        // Keeps top at most the last remaining index, and 0 when the list becomes empty.
        s.top = std::max(0, std::min(s.top, static_cast<int>(s.items.size()) - 1));
        InvalidateRect(w, nullptr, true);
        return static_cast<LResult>(s.items.size());
    case LB_RESETCONTENT:
        s.items.clear();
        s.selected = -1;
        s.top = 0;
        InvalidateRect(w, nullptr, true);
        return 0;
    case LB_GETCOUNT:
        return static_cast<LResult>(s.items.size());
    case LB_SETCURSEL:
        if (index == -1) {
            SetSelection(w, s, -1, false);
            return LB_ERR; // as documented for -1, although nothing failed
        }
        if (!Valid(s, wParam))
            return LB_ERR;
        SetSelection(w, s, static_cast<int>(index), false);
        return index;
    case LB_GETCURSEL:
        return s.selected >= 0 ? s.selected : LB_ERR;
    case LB_GETTEXT:
        if (!Valid(s, wParam) || !lParam)
            return LB_ERR;
        // Without strings the buffer gets the item's value as raw bytes, and the length answered
        // is the pointer size.
        if (!HasStrings(w)) {
            std::memcpy(reinterpret_cast<void*>(lParam), &s.items[static_cast<size_t>(index)].data,
                        sizeof(uintptr_t));
            return sizeof(uintptr_t);
        }
        // The terminator is copied too, so the buffer needs LB_GETTEXTLEN + 1 bytes; the answer
        // leaves it out.
        std::memcpy(reinterpret_cast<char*>(lParam), s.items[static_cast<size_t>(index)].text.c_str(),
                    s.items[static_cast<size_t>(index)].text.size() + 1);
        return static_cast<LResult>(s.items[static_cast<size_t>(index)].text.size());
    case LB_GETTEXTLEN:
        if (!Valid(s, wParam))
            return LB_ERR;
        return HasStrings(w) ? static_cast<LResult>(s.items[static_cast<size_t>(index)].text.size())
                             : static_cast<LResult>(sizeof(uintptr_t));
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
        return Find(w, s, wParam, lParam, message == LB_FINDSTRINGEXACT);
    // A prefix search from after wParam; the match is selected without a change notification.
    case LB_SELECTSTRING: {
        LResult found = Find(w, s, wParam, lParam, false);
        if (found != LB_ERR)
            SetSelection(w, s, static_cast<int>(found), false);
        return found;
    }
    case LB_GETTOPINDEX:
        return s.top;
    case LB_SETTOPINDEX:
        if (!Valid(s, wParam))
            return LB_ERR;
        // Not limited by LastTop, so the last item can be put at the top with empty space below.
        s.top = static_cast<int>(index);
        InvalidateRect(w, nullptr, true);
        return 0;
    case LB_GETITEMHEIGHT:
        // For fixed-height lists the index is ignored.
        if (Variable(w) && !Valid(s, wParam))
            return LB_ERR;
        return Variable(w) ? s.items[static_cast<size_t>(index)].height : s.itemHeight;
    case LB_SETITEMHEIGHT: {
        // Only the low word of lParam counts, e.g. 0x10014 sets 20.
        unsigned height = LoWord(static_cast<uintptr_t>(lParam));
        if (height == 0 || height > MaxItemHeight || (Variable(w) && !Valid(s, wParam)))
            return LB_ERR;
        (Variable(w) ? s.items[static_cast<size_t>(index)].height : s.itemHeight) = static_cast<int>(height);
        InvalidateRect(w, nullptr, true);
        return 0;
    }
    case LB_GETITEMRECT:
        if (!Valid(s, wParam) || !lParam)
            return LB_ERR;
        *reinterpret_cast<Rect*>(lParam) = ItemRect(w, s, static_cast<int>(index));
        return 1;
    case LB_GETITEMDATA:
        if (!Valid(s, wParam))
            return LB_ERR;
        return static_cast<LResult>(s.items[static_cast<size_t>(index)].data);
    case LB_SETITEMDATA:
        // An index of -1 sets the data of every item.
        if (index == -1) {
            for (Item& item : s.items)
                item.data = static_cast<uintptr_t>(lParam);
            return 0;
        }
        if (!Valid(s, wParam))
            return LB_ERR;
        s.items[static_cast<size_t>(index)].data = static_cast<uintptr_t>(lParam);
        return 0;
    case LB_ITEMFROMPOINT: {
        bool outside = true;
        int at = ItemAt(w, s, Point{GetXParam(lParam), GetYParam(lParam)}, &outside);
        Rect client;
        GetClientRect(w, &client);
        outside = outside || GetXParam(lParam) < 0 || GetXParam(lParam) >= client.right;
        // The item goes in the low word and an outside flag in bit 16: a point below the last of 3
        // items gives 0x10002, and an empty list gives 0x10000.
        return static_cast<LResult>((static_cast<uint32_t>(at < 0 ? 0 : at) & 0xFFFF) |
                                    (outside ? 0x10000u : 0u));
    }
    default:
        return DefWindowProc(w, message, wParam, lParam);
    }
}

} // namespace

LResult ListBoxProc(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
    LResult answer = 0;
    // When ControlState answers the message itself it returns null, and its answer is passed back
    // unchanged.
    ListState* s = ControlState<ListState>(w, message, wParam, lParam, Paint, &answer);
    if (!s) {
        // The drop-down list of a combo box learns its combo box from its creation record.
        const auto* cs = reinterpret_cast<const CreateStruct*>(lParam);
        // A combo box's list receives its combo box as the creation parameter; the link makes it
        // report and draw as part of that combo box.
        if (message == WM_NCCREATE && cs && GetClassName(w) == ComboListClass)
            StateOf<ListState>(w)->combo =
                static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(cs->createParams));
        return answer;
    }
    switch (message) {
    case WM_CREATE:
        // Fixed owner-drawn lists then ask the listener once, as item 0 with no data, for the
        // height of all items.
        s->itemHeight = LineHeight(s->font);
        if (OwnerDrawn(w) && !Variable(w))
            s->itemHeight = Measure(w, *s, 0, 0);
        return 0;
    case WM_SETFONT:
        // Owner-drawn lists keep the heights their owner gave; the others take the new font's line
        // height.
        if (!OwnerDrawn(w))
            s->itemHeight = LineHeight(static_cast<FontHandle>(wParam));
        TakeFont(w, &s->font, wParam, lParam);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = message == WM_SETFOCUS;
        InvalidateRect(w, nullptr, false);
        // A combo box's list reports its focus changes to no one.
        if (s->combo == WindowHandle::None)
            NotifyParent(w, s->focused ? LBN_SETFOCUS : LBN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN: {
        Point p{GetXParam(lParam), GetYParam(lParam)};
        Rect client;
        GetClientRect(w, &client);
        // For a combo box's list a press inside does nothing here; the choice comes on button up.
        if (s->combo != WindowHandle::None) {
            // The drop-down list holds the capture: a press outside it closes it.
            if (!client.Contains(p))
                ComboListCancelled(s->combo);
            return 0;
        }
        SetFocus(w);
        // The state is fetched again after SetFocus, and every use below allows for it being gone.
        s = StateOf<ListState>(w);
        bool outside = true;
        int at = s ? ItemAt(w, *s, p, &outside) : -1;
        if (s && at >= 0 && !outside)
            SetSelection(w, *s, at, true);
        return 0;
    }
    case WM_MOUSEMOVE:
        // The open list of a combo box follows the pointer.
        if (int at = ItemUnder(w, *s, lParam); s->combo != WindowHandle::None && at >= 0)
            SetSelection(w, *s, at, false);
        return 0;
    case WM_LBUTTONUP:
        // A release over an item of an open combo list reports the choice; a release elsewhere
        // reports nothing.
        if (int at = ItemUnder(w, *s, lParam); s->combo != WindowHandle::None && at >= 0)
            ComboListChose(s->combo, at);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (s->combo == WindowHandle::None && (Style(w) & LBS_NOTIFY))
            NotifyParent(w, LBN_DBLCLK);
        return 0;
    case WM_KEYDOWN: {
        int count = static_cast<int>(s->items.size());
        // With no selection, both Up and Down pick item 0, since -1 - 1 is raised to 0 and -1 + 1
        // is 0. Other keys are ignored, and an empty list changes nothing.
        int at = s->selected;
        switch (wParam) {
        case VK_UP:
            at = std::max(0, at - 1);
            break;
        case VK_DOWN:
            at = std::min(count - 1, at + 1);
            break;
        case VK_HOME:
            at = 0;
            break;
        case VK_END:
            at = count - 1;
            break;
        default:
            return 0;
        }
        if (count > 0)
            SetSelection(w, *s, at, true);
        return 0;
    }
    case WM_MOUSEWHEEL: {
        // Each whole WHEEL_DELTA of forward rotation moves top up one item; a smaller delta does
        // nothing because the division truncates.
        int steps = static_cast<int16_t>(HiWord(wParam)) / WHEEL_DELTA;
        // Kept between 0 and LastTop, so the wheel never scrolls past the point where the last
        // items fill the client.
        s->top = std::clamp(s->top - steps, 0, LastTop(w, *s));
        InvalidateRect(w, nullptr, true);
        return 0;
    }
    default:
        return OnMessage(w, *s, message, wParam, lParam);
    }
}

} // namespace postern::native::detail
