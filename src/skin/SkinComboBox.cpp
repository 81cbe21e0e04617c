/*
 * Skins a native combo box by subclassing it and, once found, its edit and list children. Each
 * window's user data points at its handler: the combo itself, editPart or listPart. The window
 * procedures dispatch to it and forward everything else to the saved previous procedure. The face
 * is drawn from skin slices found by name, and list items are owner-drawn with an icon, a
 * highlight and an optional delete button. While the field is empty and unfocused, a hint text
 * shows in it, but every text query reports an empty field. Typing, refusals, Enter, Tab and
 * deletions reach the parent as notifications.
 */
#include "skin/SkinComboBox.h"

#include "skin/PaintBuffer.h"
#include "skin/SkinLibrary.h"

#include "native/DrawingContext.h"
#include "native/WindowUpdateLock.h"

#include <cstdio>

namespace postern::skin {

using namespace postern::native;
using platform::LParam;
using platform::LResult;
using platform::Point;
using platform::Rect;
using platform::WindowHandle;
using platform::WParam;

namespace {

constexpr uint32_t CreationStyle = 0x50800000; // WS_CHILD | WS_VISIBLE | WS_BORDER
// Any of these owner-draw states draws the item highlighted and lets its delete button appear.
constexpr unsigned HighlightStates = ODS_SELECTED | ODS_FOCUS | ODS_HOTLIGHT;
constexpr ColourRef NormalBrushColour = 0xC8D0D4;
constexpr ColourRef DisabledBrushColour = 0xE5E5DC;
constexpr ColourRef DisabledEditBackground = 0xF0F0EC;

template <typename T> T* ObjectOf(WindowHandle w) {
    // The pointer is stored by Create, AttachEdit or AttachList. The procedures check it before
    // use and fall back to default handling when it is null or does not match.
    return reinterpret_cast<T*>(platform::GetWindowLongPtr(w, platform::GWLP_USERDATA));
}

ImageSlice* Slice(const char* name) {
    // Callers treat a null result as a missing slice; PaintBuffer's draw calls skip null slices.
    return SkinLibrary::Instance().FindSlice(name);
}

// The slice of one state: the name's prefix followed by the state's number.
ImageSlice* NumberedSlice(const char* prefix, int number) {
    // Example: prefix P and number 2 look up the slice named "P2".
    return Slice((std::string(prefix) + std::to_string(number)).c_str());
}

// A list item's text, its length asked first: no fixed buffer to overrun.
std::string ListItemText(WindowHandle list, int index) {
    LResult length = platform::SendMessage(list, LB_GETTEXTLEN, static_cast<WParam>(index), 0);
    // A negative length is the list's error for an invalid index, and it yields empty text.
    if (length < 0)
        return {};
    // One extra character holds the terminator. The result is then cut to what was copied, and
    // never longer than the asked length.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    LResult copied = platform::SendMessage(list, LB_GETTEXT, static_cast<WParam>(index),
                                           reinterpret_cast<LParam>(text.data()));
    text.resize(copied < 0 ? 0 : std::min(static_cast<size_t>(copied), static_cast<size_t>(length)));
    return text;
}

bool MoveIfMoved(WindowHandle w, const Rect& wanted, bool repaint) {
    Rect current;
    Point origin{0, 0};
    if (platform::GetWindowRect(w, &current)) {
        // Mapping the screen origin into the parent gives the offset that turns the screen
        // rectangle into parent coordinates. Example: a parent client at screen (300,200) gives
        // (-300,-200), so a child at (304,205) is at (4,5).
        platform::MapWindowPoints(WindowHandle::None, platform::GetParent(w), &origin, 1);
        // An unchanged position skips the move, so messages that call this on every pass do not
        // trigger repaints. If the rectangle cannot be read, the move goes ahead.
        if (OffsetRect(current, origin.x, origin.y) == wanted)
            return false;
    }
    return platform::MoveWindow(w, wanted.left, wanted.top, wanted.Width(), wanted.Height(), repaint);
}

} // namespace

// ---- SkinComboBox -----------------------------------------------------------------------------------

SkinComboBox::SkinComboBox() {
    // The back-pointers let the edit and list handlers reach the combo's state and window.
    editPart.owner = this;
    listPart.owner = this;
}

SkinComboBox::~SkinComboBox() {
    // WM_NCDESTROY clears window_, so a window the system already destroyed is not destroyed
    // again.
    if (window_ != WindowHandle::None && platform::IsWindow(window_))
        platform::DestroyWindow(window_);
    if (brush_ != BrushHandle::None)
        DeleteBrush(brush_);
}

bool SkinComboBox::Create(uint32_t style, int dropHeight, WindowHandle parent, const Placement& placement,
                          int id) {
    // A second Create, or a failed control registration, returns false without creating anything.
    // The window is made at an interim size and then moved to the placement.
    if (window_ != WindowHandle::None || !RegisterNativeControls())
        return false;
    dropHeight_ = std::max(dropHeight, MinimumDropHeight);
    editPart.owner = this;
    listPart.owner = this;
    window_ = platform::CreateWindowEx(0, ComboBoxClass, "", style | CreationStyle, 0, 0, 100, dropHeight_,
                                       parent, static_cast<uintptr_t>(id), nullptr, nullptr);
    if (window_ == WindowHandle::None)
        return false;
    // The user data is set before subclassing, so ComboProc finds the object on the first message
    // it sees.
    platform::SetWindowLongPtr(window_, platform::GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
    previous_ = platform::SubclassWindow(window_, ComboProc);
    platform::SetWindowPos(window_, WindowHandle::None, placement.x, placement.y, placement.width,
                           placement.height, platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
    return true;
}

void SkinComboBox::SetDropDownRows(int rows, int rowHeight, int extra) {
    visibleRows = rows;
    const int field =
        static_cast<int>(platform::SendMessage(window_, CB_GETITEMHEIGHT, static_cast<WParam>(-1), 0));
    // The height is the selection field plus the rows, the extra amount and four edge thicknesses.
    // Example: a 20-pixel field, 5 rows of 24, extra 2 and an edge of 2 give 150. The width and
    // position are kept.
    const int total = field + rows * rowHeight + extra + 4 * platform::GetSystemMetrics(platform::SM_CYEDGE);
    Rect client;
    platform::GetClientRect(window_, &client);
    platform::SetWindowPos(window_, WindowHandle::None, 0, 0, client.Width(), total,
                           platform::SWP_NOMOVE | platform::SWP_NOZORDER);
}

bool SkinComboBox::AttachParts() {
    ComboBoxInfo info;
    if (!GetComboBoxInfo(window_, &info))
        return false;
    // The edit is attached only when it is a separate window and not attached already. Repeated
    // calls therefore attach nothing twice, and false comes back only when the combo's info cannot
    // be read.
    if (info.hwndItem != WindowHandle::None && info.hwndItem != window_ &&
        editHandle_ == WindowHandle::None) {
        AttachEdit(info.hwndItem);
        platform::MoveWindow(editHandle_, 4, 5, 185, 17, true);
        platform::SendMessage(editHandle_, EM_LIMITTEXT, static_cast<WParam>(textLimit), 0);
    }
    // A list already attached through WM_CTLCOLORLISTBOX is left alone.
    if (info.hwndList != WindowHandle::None && listHandle_ == WindowHandle::None)
        AttachList(info.hwndList);
    return true;
}

void SkinComboBox::AttachEdit(WindowHandle edit) {
    editHandle_ = edit;
    // The user data is set before subclassing, and EditProc ignores the edit until previous_ is
    // set.
    platform::SetWindowLongPtr(edit, platform::GWLP_USERDATA, reinterpret_cast<intptr_t>(&editPart));
    editPart.previous_ = platform::SubclassWindow(edit, EditProc);
}

void SkinComboBox::AttachList(WindowHandle list) {
    listHandle_ = list;
    // listPart keeps its own handle for the queries ItemAt and DrawItem send to the list.
    listPart.window_ = list;
    platform::SetWindowLongPtr(list, platform::GWLP_USERDATA, reinterpret_cast<intptr_t>(&listPart));
    listPart.previous_ = platform::SubclassWindow(list, ListProc);
}

int SkinComboBox::DeleteEntry(int index) {
    // -1 means the current selection. With no selection the index is negative and nothing is
    // deleted; 1 is returned either way.
    if (index == -1)
        index = static_cast<int>(platform::SendMessage(window_, CB_GETCURSEL, 0, 0));
    if (index >= 0)
        platform::SendMessage(window_, CB_DELETESTRING, static_cast<WParam>(index), 0);
    return 1;
}

std::string SkinComboBox::Text() const {
    return editPart.hintShowing ? std::string() : platform::GetWindowText(window_);
}

void SkinComboBox::SetText(const std::string& text) {
    platform::SendMessage(window_, platform::WM_SETTEXT, 0, reinterpret_cast<LParam>(text.c_str()));
}

void SkinComboBox::ShowHint() {
    if (hintText.empty() || editHandle_ == WindowHandle::None)
        return;
    // settingHint_ makes the WM_SETTEXT handler leave hintShowing alone while the hint text goes
    // in. hintShowing is set only afterwards.
    settingHint_ = true;
    SetText(hintText);
    settingHint_ = false;
    editPart.hintShowing = true;
    // The hint is only shown: the combo box's own text stays empty for whoever reads it.
    platform::DefWindowProc(window_, platform::WM_SETTEXT, 0, reinterpret_cast<LParam>(""));
    // Repainting the edit makes it ask WM_CTLCOLOREDIT again, which now picks the hint colour.
    platform::InvalidateRect(editHandle_, nullptr, false);
}

void SkinComboBox::AutoComplete() {
    // ComboEdit turns autoComplete off after Backspace or Delete, so a call then leaves the field
    // as the user edited it.
    if (!autoComplete || editPart.hintShowing)
        return;
    const std::string text = platform::GetWindowText(window_);
    const unsigned len = static_cast<unsigned>(text.size());
    const LResult sel = platform::SendMessage(window_, CB_GETEDITSEL, 0, 0);
    // CB_GETEDITSEL packs the selection's start into the low word and its end into the high word.
    const unsigned start = platform::LoWord(static_cast<uintptr_t>(sel));
    const unsigned end = platform::HiWord(static_cast<uintptr_t>(sel));
    const LResult found = platform::SendMessage(window_, CB_FINDSTRING, static_cast<WParam>(-1),
                                                reinterpret_cast<LParam>(text.c_str()));
    // With no matching entry, the typed text is set back and the user's selection restored.
    if (found < 0) {
        SetText(text);
        if (sel != -1)
            platform::SendMessage(window_, CB_SETEDITSEL, 0, platform::MakeLParam(start, end));
    } else {
        LResult length = platform::SendMessage(window_, CB_GETLBTEXTLEN, static_cast<WParam>(found), 0);
        // The entry is read into a buffer one longer than its length for the terminator, then cut
        // to the length.
        std::string entry(static_cast<size_t>(std::max<LResult>(length, 0)) + 1, '\0');
        platform::SendMessage(window_, CB_GETLBTEXT, static_cast<WParam>(found),
                              reinterpret_cast<LParam>(entry.data()));
        entry.resize(static_cast<size_t>(std::max<LResult>(length, 0)));
        SetText(entry);
    }
    // A selection ending inside the text is kept. Otherwise everything after the typed length is
    // selected. Example: "ab" matching "abcdef" leaves "cdef" selected, so the next key replaces
    // it.
    if (end < len && sel != -1)
        platform::SendMessage(window_, CB_SETEDITSEL, 0, platform::MakeLParam(start, end));
    else
        platform::SendMessage(window_, CB_SETEDITSEL, 0, platform::MakeLParam(len, 0xFFFF));
}

void SkinComboBox::NotifyParent(WParam code, LParam value) {
    // The notification is sent, so the parent handles it before this call returns.
    platform::SendMessage(platform::GetParent(window_), ComboNotifyMessage, code, value);
}

BrushHandle SkinComboBox::EnsureBrush(ColourRef colour) {
    // The brush is made once: the colour of the first request stays, and later calls return that
    // brush whatever colour they ask for.
    if (brush_ == BrushHandle::None)
        brush_ = CreateSolidBrush(colour);
    return brush_;
}

LResult SkinComboBox::Default(unsigned message, WParam wParam, LParam lParam) {
    return platform::CallWindowProc(previous_, window_, message, wParam, lParam);
}

LResult SkinComboBox::ComboProc(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
    SkinComboBox* combo = ObjectOf<SkinComboBox>(w);
    // Comparing window_ with w stops dispatch after WM_NCDESTROY, when window_ has been cleared.
    if (combo == nullptr || combo->window_ != w)
        return platform::DefWindowProc(w, message, wParam, lParam);
    return combo->Handle(message, wParam, lParam);
}

LResult SkinComboBox::Handle(unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case platform::WM_LBUTTONDOWN:
        // A click anywhere on the face focuses the combo and opens its list; the native handling
        // of the click is skipped.
        platform::SetFocus(window_);
        platform::SendMessage(window_, CB_SHOWDROPDOWN, 1, 0);
        return 0;
    case platform::WM_MOUSEMOVE: {
        Rect client;
        platform::GetClientRect(window_, &client);
        Point p{platform::GetXParam(lParam), platform::GetYParam(lParam)};
        // Tracking is requested once per entry. WM_MOUSELEAVE clears tracking_, so the next entry
        // asks again.
        if (client.Contains(p) && !tracking_) {
            platform::TrackMouseEventInfo request{platform::TME_HOVER | platform::TME_LEAVE, window_, 1};
            tracking_ = platform::TrackMouseEvent(&request);
        }
        return 0;
    }
    case platform::WM_MOUSEHOVER:
        // The face turns hot only when the hover happens without the left button down; hot_ picks
        // arrow slice 2 instead of 1.
        hot_ = !(wParam & platform::MK_LBUTTON);
        platform::InvalidateRect(window_, nullptr, true);
        return 1;
    case platform::WM_MOUSELEAVE:
        tracking_ = false;
        hot_ = false;
        platform::InvalidateRect(window_, nullptr, false);
        return 1;
    case platform::WM_SIZE: {
        // The native control lays out its children first, then the edit is put back at its skinned
        // position.
        LResult result = Default(message, wParam, lParam);
        if (editHandle_ != WindowHandle::None)
            MoveIfMoved(editHandle_, {4, 6, 189, 23}, false);
        return result;
    }
    case platform::WM_COMMAND:
        if (editHandle_ != WindowHandle::None &&
            static_cast<WindowHandle>(static_cast<uintptr_t>(lParam)) == editHandle_) {
            unsigned code = platform::HiWord(wParam);
            // EN_CHANGE reports value 1; ComboEdit reports 0 for key presses. For refusals, value
            // 1 means the text limit was hit.
            if (code == EN_CHANGE)
                NotifyParent(ComboTextCode, 1);
            else if (code == EN_CHARREFUSED || code == EN_MAXTEXT)
                NotifyParent(ComboRefusedCode, code == EN_MAXTEXT ? 1 : 0);
        }
        return Default(message, wParam, lParam);
    case platform::WM_MEASUREITEM:
        // Every item gets the fixed height; the native control still sees the message.
        listPart.Measure(reinterpret_cast<MeasureItemStruct*>(lParam));
        return Default(message, wParam, lParam);
    case WM_DRAWITEM:
        if (auto* item = reinterpret_cast<DrawItemStruct*>(lParam)) {
            // The list part draws the whole item, and the native drawing is not called.
            listPart.DrawItem(*item);
            return 1;
        }
        return 0;
    case platform::WM_CTLCOLOREDIT: {
        EnsureBrush(NormalBrushColour);
        auto requester = static_cast<WindowHandle>(static_cast<uintptr_t>(lParam));
        // An edit not yet found by AttachParts is attached here, when it first asks for colours.
        if (editHandle_ == WindowHandle::None && requester != WindowHandle::None)
            AttachEdit(requester);
        if (DrawingContext* dc = DcFromParam(wParam))
            dc->SetTextColor(editPart.hintShowing ? ComboHintColour : 0);
        // The position and text limit are applied again on every colour request. The null stock
        // brush leaves the edit's background unfilled, so the face drawn under it shows through.
        MoveIfMoved(editHandle_, {4, 5, 174, 19}, true);
        platform::SendMessage(editHandle_, EM_LIMITTEXT, static_cast<WParam>(textLimit), 0);
        return static_cast<LResult>(GetStockBrush(NULL_BRUSH));
    }
    case platform::WM_CTLCOLORSTATIC: {
        // A disabled or read-only edit asks for colours through this message, so it gets the
        // disabled colour and the same repositioning.
        BrushHandle brush = EnsureBrush(DisabledBrushColour);
        auto requester = static_cast<WindowHandle>(static_cast<uintptr_t>(lParam));
        MoveIfMoved(requester, {4, 5, 174, 17}, true);
        if (DrawingContext* dc = DcFromParam(wParam))
            dc->SetBkColor(DisabledEditBackground);
        return static_cast<LResult>(brush);
    }
    case platform::WM_CTLCOLORLISTBOX:
        // The dropped list is attached when it first asks for colours.
        if (listHandle_ == WindowHandle::None)
            AttachList(static_cast<WindowHandle>(static_cast<uintptr_t>(lParam)));
        return Default(message, wParam, lParam);
    case platform::WM_KILLFOCUS:
        // Losing focus with an empty field brings the hint back.
        editPart.CheckHint();
        return Default(message, wParam, lParam);
    case platform::WM_GETTEXT:
        // The hint is no text of the user's: every reader takes an empty field.
        if (editPart.hintShowing) {
            // The terminator is written only when the caller passed a buffer with room for it.
            if (wParam > 0 && lParam != 0)
                reinterpret_cast<char*>(lParam)[0] = '\0';
            return 0;
        }
        return Default(message, wParam, lParam);
    case platform::WM_SETTEXT:
        // Text set by anyone but the hint replaces the hint.
        if (!settingHint_)
            editPart.hintShowing = false;
        return Default(message, wParam, lParam);
    case platform::WM_GETTEXTLENGTH:
        return editPart.hintShowing ? 0 : Default(message, wParam, lParam);
    case CB_SETCURSEL:
    case CB_SELECTSTRING: {
        // A chosen entry fills the field as owner text does: the hint is gone, or readers would take
        // the shown account for an empty field.
        LResult chosen = Default(message, wParam, lParam);
        if (chosen != CB_ERR)
            editPart.hintShowing = false;
        return chosen;
    }
    case platform::WM_PAINT:
        PaintFace();
        return 0;
    case platform::WM_NCDESTROY: {
        // The previous procedure runs the teardown first. Then the handles are cleared, so the
        // destructor skips DestroyWindow and ComboProc stops dispatching.
        LResult result = Default(message, wParam, lParam);
        window_ = editHandle_ = listHandle_ = WindowHandle::None;
        return result;
    }
    default:
        return Default(message, wParam, lParam);
    }
}

void SkinComboBox::PaintFace() {
    platform::PaintStruct paint;
    // BeginPaint and EndPaint stay paired even when no drawing context can be opened.
    platform::DeviceContext dc = platform::BeginPaint(window_, &paint);
    if (auto target = WindowDrawingContext::Open(dc)) {
        Rect client;
        platform::GetClientRect(window_, &client);
        const int W = client.Width(), H = client.Height();
        const bool enabled = platform::IsWindowEnabled(window_);
        // The buffer sits inside the if, so its copy to the screen happens before EndPaint.
        PaintBuffer buffer(*target, client);
        if (buffer.IsActive()) {
            buffer.dc().FillSolidRect(client, enabled ? 0xFFFFFF : ComboDisabledColour);
            ImageSlice* left = Slice(ComboSlices::FaceLeft);
            ImageSlice* middle = Slice(ComboSlices::FaceMiddle);
            ImageSlice* right = Slice(ComboSlices::FaceRight);
            // The three face slices are drawn only when all are found, because the middle is
            // measured from both ends.
            if (left && middle && right) {
                buffer.DrawSliceStretched(left, {0, 0, left->width(), left->height() + 2});
                buffer.DrawSliceStretched(middle,
                                          {left->width(), 0, W - right->width(), middle->height() + 2});
                buffer.DrawSliceStretched(right, {W - right->width(), 0, W, right->height() + 2});
            }
            if (!enabled)
                buffer.DrawSliceStretched(Slice(ComboSlices::DisabledOverlay), {1, 1, W - 1, H - 1});
            buffer.DrawSlice(NumberedSlice(ComboSlices::ArrowPrefix, hot_ ? 2 : 1), W - 21, 1);
            // Only face kind 3 draws the text itself, with its font, into textRect, cut with an
            // ellipsis. Text() keeps the hint out of this drawing.
            if (faceKind == 3) {
                DrawingContext& d = buffer.dc();
                d.SelectFont(
                    static_cast<FontHandle>(platform::SendMessage(window_, platform::WM_GETFONT, 0, 0)));
                d.SetBkMode(TRANSPARENT);
                d.SetTextColor(enabled ? 0 : GetSysColor(COLOR_GRAYTEXT));
                Rect r = textRect;
                d.DrawText(Text(), &r, DT_SINGLELINE | DT_END_ELLIPSIS);
            }
        }
    }
    platform::EndPaint(window_, paint);
}

// ---- ComboEdit ----------------------------------------------------------------------------------------

LResult SkinComboBox::EditProc(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
    ComboEdit* edit = ObjectOf<ComboEdit>(w);
    // A null previous_ means the edit is not subclassed yet, so default handling is used.
    if (edit == nullptr || edit->previous_ == nullptr)
        return platform::DefWindowProc(w, message, wParam, lParam);
    return edit->Handle(w, message, wParam, lParam);
}

void ComboEdit::CheckHint() {
    // Without a hint text there is nothing to show. Otherwise the hint appears only when the
    // combo's text is empty and the hint is not already up.
    if (owner == nullptr || owner->hintText.empty())
        return;
    if (!hintShowing && platform::GetWindowText(owner->window_).empty())
        owner->ShowHint();
}

LResult ComboEdit::Handle(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case platform::WM_KEYDOWN:
        if (owner) {
            // Every key turns auto-completion back on and tells the parent the text may change.
            // Backspace and Delete then switch it off for that key.
            owner->autoComplete = true;
            owner->NotifyParent(ComboTextCode, 0);
            if (wParam == platform::VK_BACK || wParam == platform::VK_DELETE)
                owner->autoComplete = false;
            if (wParam == platform::VK_RETURN)
                owner->NotifyParent(ComboEnterCode, 0);
            if (wParam == platform::VK_TAB)
                owner->NotifyParent(ComboTabCode, 0);
        }
        break;
    case platform::WM_SETFOCUS:
        // Focus removes the hint and empties the field, so typing starts on blank text.
        // hintShowing is cleared first, so the WM_SETTEXT from SetText finds it off.
        if (hintShowing && owner) {
            hintShowing = false;
            owner->SetText("");
        }
        // Start -1 drops any selection, and the caret is then scrolled into view.
        platform::SendMessage(w, EM_SETSEL, static_cast<WParam>(-1), -1);
        platform::SendMessage(w, EM_SCROLLCARET, 0, 0);
        break;
    case platform::WM_KILLFOCUS:
        CheckHint();
        break;
    default:
        break;
    }
    // Every message, handled or not, still goes to the edit's previous procedure.
    return platform::CallWindowProc(previous_, w, message, wParam, lParam);
}

// ---- ComboList ----------------------------------------------------------------------------------------

LResult SkinComboBox::ListProc(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
    ComboList* list = ObjectOf<ComboList>(w);
    if (list == nullptr || list->previous_ == nullptr)
        return platform::DefWindowProc(w, message, wParam, lParam);
    return list->Handle(w, message, wParam, lParam);
}

// Every item gets the same fixed height.
void ComboList::Measure(MeasureItemStruct* measure) const {
    if (measure)
        measure->itemHeight = ComboItemHeight;
}

bool ComboList::ItemAt(Point point, int* index, Rect* rect) const {
    const LResult count = platform::SendMessage(window_, LB_GETCOUNT, 0, 0);
    LResult top = platform::SendMessage(window_, LB_GETTOPINDEX, 0, 0);
    int total = 0;
    // Heights are summed from the first visible item until they pass the point's y, in list client
    // coordinates. Example: top index 3 and items 24 high: y 30 passes after item 4 (total 48), so
    // index 4.
    for (LResult i = std::max<LResult>(top, 0); i < count; ++i) {
        total +=
            static_cast<int>(platform::SendMessage(window_, LB_GETITEMHEIGHT, static_cast<WParam>(i), 0));
        if (total > point.y) {
            *index = static_cast<int>(i);
            // The index is written before the rectangle is read, so it is set even when
            // LB_GETITEMRECT fails and false comes back.
            return platform::SendMessage(window_, LB_GETITEMRECT, static_cast<WParam>(i),
                                         reinterpret_cast<LParam>(rect)) != LB_ERR;
        }
    }
    // A point below the last item matches nothing.
    return false;
}

void ComboList::DrawItem(const DrawItemStruct& item) {
    if (item.dc == nullptr)
        return;
    const Rect& R = item.rcItem;
    // The item is drawn off-screen and copied to the list's context when the buffer goes out of
    // scope, on every return below.
    PaintBuffer buffer(*item.dc, R);
    if (!buffer.IsActive())
        return;
    DrawingContext& dc = buffer.dc();
    dc.FillSolidRect(R, 0xFFFFFF);
    // A negative id means there is no item to draw, so only the white background is left.
    if (static_cast<int>(item.itemId) < 0)
        return;
    // The request comes through the combo box (hwndItem names it): the text is the list's.
    const std::string text = ListItemText(window_, static_cast<int>(item.itemId));
    const int w = R.right - R.left;
    // The last mouse position chooses delete slice 3 (under the mouse) or 1; this box is counted
    // from the item's width.
    deleteHot =
        hoverPoint.x > w - 19 && hoverPoint.y > R.top + 8 && hoverPoint.x < w - 3 && hoverPoint.y < R.top + 24
            ? 3
            : 1;
    const bool highlighted = (item.itemState & HighlightStates) != 0;
    if (highlighted)
        buffer.DrawSliceStretched(Slice(ComboSlices::ItemHighlight), R);
    dc.SelectFont(static_cast<FontHandle>(platform::SendMessage(window_, platform::WM_GETFONT, 0, 0)));
    dc.SetBkMode(TRANSPARENT);
    // The text starts at x 52 to leave room for the icon drawn at x 2.
    Rect textArea{52, R.top, R.right, R.bottom};
    dc.DrawText(text, &textArea, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    buffer.DrawSlice(Slice(ComboSlices::ItemIcon), 2, R.top + 1);
    // The delete button appears only on a highlighted item, and only when delete buttons are on.
    if (highlighted && deleteButtons)
        buffer.DrawSlice(NumberedSlice(ComboSlices::DeletePrefix, deleteHot), w - 19, R.top + 8);
}

bool ComboList::OnRelease(Point p) {
    int index = -1;
    Rect R;
    // A release outside every item, or outside the found item's rectangle, is left to the list's
    // own procedure.
    if (owner == nullptr || !ItemAt(p, &index, &R) || !R.Contains(p))
        return false;
    // This hit box is counted from the item's right edge: x between right-21 and right-5, y
    // between top+8 and top+24.
    const bool deleteHit =
        p.x > R.right - 21 && p.y > R.top + 8 && p.x < R.right - 5 && p.y < R.top + 24 && deleteButtons;
    WindowHandle combo = owner->window_;
    // Updates to the combo are locked while the list closes and the selection changes, then
    // unlocked and the combo repainted once.
    native::LockWindowUpdate(combo);
    platform::SendMessage(combo, CB_SHOWDROPDOWN, 0, 0);
    platform::SendMessage(combo, CB_SETCURSEL, static_cast<WParam>(index), 0);
    const int id = static_cast<int>(platform::GetWindowLongPtr(combo, platform::GWLP_ID));
    WindowHandle parent = platform::GetParent(combo);
    // The parent gets the same WM_COMMAND form a native selection change would give: the combo's
    // id and notification code, and the combo's handle.
    platform::SendMessage(parent, platform::WM_COMMAND, platform::MakeWParam(id, CBN_SELCHANGE),
                          static_cast<LParam>(static_cast<uintptr_t>(combo)));
    // A chosen entry fills the field, so the hint is gone.
    owner->editPart.hintShowing = false;
    // A delete notification comes after the selection change, so the parent can act on the entry
    // just selected.
    if (deleteHit)
        platform::SendMessage(parent, platform::WM_COMMAND, platform::MakeWParam(id, DeleteEntryNotification),
                              static_cast<LParam>(static_cast<uintptr_t>(combo)));
    // Capture is released only when the list holds it.
    if (platform::GetCapture() == window_)
        platform::ReleaseCapture();
    native::LockWindowUpdate(WindowHandle::None);
    platform::InvalidateRect(combo, nullptr, false);
    return true;
}

LResult ComboList::Handle(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case platform::WM_MOUSEMOVE: {
        // The position is kept for DrawItem, and only the item under the mouse is repainted, so
        // its delete button switches between hot and normal.
        hoverPoint = {platform::GetXParam(lParam), platform::GetYParam(lParam)};
        int index = -1;
        Rect R;
        if (ItemAt(hoverPoint, &index, &R) && R.Contains(hoverPoint))
            platform::InvalidateRect(w, &R, false);
        break;
    }
    case platform::WM_LBUTTONUP:
        // A release handled by OnRelease is not passed on, so the list does not process the same
        // click again.
        if (OnRelease({platform::GetXParam(lParam), platform::GetYParam(lParam)}))
            return 0;
        break;
    case platform::WM_KILLFOCUS:
        // Focus leaving the list can also bring the hint back.
        if (owner)
            owner->editPart.CheckHint();
        break;
    default:
        break;
    }
    return platform::CallWindowProc(previous_, w, message, wParam, lParam);
}

} // namespace postern::skin
