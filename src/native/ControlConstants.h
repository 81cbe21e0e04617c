#pragma once
// The numbers of the native controls: messages, notifications, styles, owner-draw records. They keep
// the values the skinned windows were written against.
#include "native/DrawingContext.h"
#include "platform/os/Types.h"
#include "platform/window/Window.h"

#include <cstddef>
#include <cstdint>

namespace postern::native {

using platform::LParam;
using platform::LResult;
using platform::WindowHandle;
using platform::WParam;

// Window messages the controls add to the window layer's.
constexpr unsigned WM_DRAWITEM = 0x002B;
constexpr unsigned WM_CUT = 0x0300;
constexpr unsigned WM_COPY = 0x0301;
constexpr unsigned WM_PASTE = 0x0302;
constexpr unsigned WM_CLEAR = 0x0303;

// Edit.
constexpr unsigned EM_GETSEL = 0x00B0;
constexpr unsigned EM_SETSEL = 0x00B1;
constexpr unsigned EM_SCROLLCARET = 0x00B7;
constexpr unsigned EM_REPLACESEL = 0x00C2;
constexpr unsigned EM_LIMITTEXT = 0x00C5; // also EM_SETLIMITTEXT
constexpr unsigned EM_SETREADONLY = 0x00CF;
constexpr unsigned EM_GETLIMITTEXT = 0x00D5;
constexpr uint32_t ES_LEFT = 0x0000;
constexpr uint32_t ES_PASSWORD = 0x0020;
constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr uint32_t ES_READONLY = 0x0800;
constexpr unsigned EN_SETFOCUS = 0x0100;
constexpr unsigned EN_KILLFOCUS = 0x0200;
constexpr unsigned EN_CHANGE = 0x0300;
constexpr unsigned EN_UPDATE = 0x0400;
constexpr unsigned EN_MAXTEXT = 0x0501;
// The system's own: a typed character the code page cannot hold was refused (WM_UNICHAR).
constexpr unsigned EN_CHARREFUSED = 0x0F01;
// The limit of a new edit control, and what EM_LIMITTEXT with 0 sets.
constexpr int EditDefaultLimit = 30000;
constexpr int EditLargestLimit = 0x7FFFFFFE;

// List box.
constexpr unsigned LB_ADDSTRING = 0x0180;
constexpr unsigned LB_INSERTSTRING = 0x0181;
constexpr unsigned LB_DELETESTRING = 0x0182;
constexpr unsigned LB_RESETCONTENT = 0x0184;
constexpr unsigned LB_SETCURSEL = 0x0186;
constexpr unsigned LB_GETCURSEL = 0x0188;
constexpr unsigned LB_GETTEXT = 0x0189;
constexpr unsigned LB_GETTEXTLEN = 0x018A;
constexpr unsigned LB_GETCOUNT = 0x018B;
constexpr unsigned LB_SELECTSTRING = 0x018C;
constexpr unsigned LB_GETTOPINDEX = 0x018E;
constexpr unsigned LB_FINDSTRING = 0x018F;
constexpr unsigned LB_SETTOPINDEX = 0x0197;
constexpr unsigned LB_GETITEMRECT = 0x0198;
constexpr unsigned LB_GETITEMDATA = 0x0199;
constexpr unsigned LB_SETITEMDATA = 0x019A;
constexpr unsigned LB_SETITEMHEIGHT = 0x01A0;
constexpr unsigned LB_GETITEMHEIGHT = 0x01A1;
constexpr unsigned LB_FINDSTRINGEXACT = 0x01A2;
constexpr unsigned LB_ITEMFROMPOINT = 0x01A9;
constexpr LResult LB_ERR = -1;
constexpr uint32_t LBS_NOTIFY = 0x0001;
constexpr uint32_t LBS_SORT = 0x0002;
constexpr uint32_t LBS_OWNERDRAWFIXED = 0x0010;
constexpr uint32_t LBS_OWNERDRAWVARIABLE = 0x0020;
constexpr uint32_t LBS_HASSTRINGS = 0x0040;
constexpr unsigned LBN_SELCHANGE = 1;
constexpr unsigned LBN_DBLCLK = 2;
constexpr unsigned LBN_SETFOCUS = 4;
constexpr unsigned LBN_KILLFOCUS = 5;

// Combo box.
constexpr unsigned CB_GETEDITSEL = 0x0140;
constexpr unsigned CB_LIMITTEXT = 0x0141;
constexpr unsigned CB_SETEDITSEL = 0x0142;
constexpr unsigned CB_ADDSTRING = 0x0143;
constexpr unsigned CB_DELETESTRING = 0x0144;
constexpr unsigned CB_GETCOUNT = 0x0146;
constexpr unsigned CB_GETCURSEL = 0x0147;
constexpr unsigned CB_GETLBTEXT = 0x0148;
constexpr unsigned CB_GETLBTEXTLEN = 0x0149;
constexpr unsigned CB_INSERTSTRING = 0x014A;
constexpr unsigned CB_RESETCONTENT = 0x014B;
constexpr unsigned CB_FINDSTRING = 0x014C;
constexpr unsigned CB_SELECTSTRING = 0x014D;
constexpr unsigned CB_SETCURSEL = 0x014E;
constexpr unsigned CB_SHOWDROPDOWN = 0x014F;
constexpr unsigned CB_GETITEMDATA = 0x0150;
constexpr unsigned CB_SETITEMDATA = 0x0151;
constexpr unsigned CB_GETDROPPEDCONTROLRECT = 0x0152;
constexpr unsigned CB_SETITEMHEIGHT = 0x0153;
constexpr unsigned CB_GETITEMHEIGHT = 0x0154;
constexpr unsigned CB_GETDROPPEDSTATE = 0x0157;
constexpr unsigned CB_FINDSTRINGEXACT = 0x0158;
constexpr unsigned CB_GETTOPINDEX = 0x015B;
constexpr unsigned CB_SETTOPINDEX = 0x015C;
constexpr unsigned CB_GETCOMBOBOXINFO = 0x0164;
constexpr LResult CB_ERR = -1;
constexpr uint32_t CBS_SIMPLE = 0x0001;
constexpr uint32_t CBS_DROPDOWN = 0x0002;
constexpr uint32_t CBS_DROPDOWNLIST = 0x0003;
constexpr uint32_t CBS_OWNERDRAWFIXED = 0x0010;
constexpr uint32_t CBS_OWNERDRAWVARIABLE = 0x0020;
constexpr uint32_t CBS_AUTOHSCROLL = 0x0040;
constexpr uint32_t CBS_SORT = 0x0100;
constexpr uint32_t CBS_HASSTRINGS = 0x0200;
constexpr unsigned CBN_SELCHANGE = 1;
constexpr unsigned CBN_SETFOCUS = 3;
constexpr unsigned CBN_KILLFOCUS = 4;
constexpr unsigned CBN_EDITCHANGE = 5;
constexpr unsigned CBN_EDITUPDATE = 6;
constexpr unsigned CBN_DROPDOWN = 7;
constexpr unsigned CBN_CLOSEUP = 8;

// Static.
constexpr uint32_t SS_LEFT = 0x0000;
constexpr uint32_t SS_CENTER = 0x0001;
constexpr uint32_t SS_RIGHT = 0x0002;
constexpr uint32_t SS_NOTIFY = 0x0100;
constexpr uint32_t SS_CENTERIMAGE = 0x0200; // one line, centred vertically
constexpr unsigned STN_CLICKED = 0;

// Owner drawing.
constexpr unsigned ODT_LISTBOX = 2;
constexpr unsigned ODT_COMBOBOX = 3;
constexpr unsigned ODA_DRAWENTIRE = 0x0001;
constexpr unsigned ODA_FOCUS = 0x0004;
constexpr unsigned ODS_SELECTED = 0x0001;
constexpr unsigned ODS_GRAYED = 0x0002;
constexpr unsigned ODS_DISABLED = 0x0004;
constexpr unsigned ODS_CHECKED = 0x0008;
constexpr unsigned ODS_FOCUS = 0x0010;
constexpr unsigned ODS_DEFAULT = 0x0020;
constexpr unsigned ODS_HOTLIGHT = 0x0040;
constexpr unsigned ODS_INACTIVE = 0x0080;
constexpr unsigned ODS_COMBOBOXEDIT = 0x1000;
// The item number of an empty list's focus drawing.
constexpr unsigned NoItem = 0xFFFFFFFF;

// lParam of WM_MEASUREITEM; the receiver sets itemHeight (and may set itemWidth).
struct MeasureItemStruct {
    unsigned ctlType = 0;
    unsigned ctlId = 0;
    unsigned itemId = 0;
    unsigned itemWidth = 0;
    unsigned itemHeight = 0;
    uintptr_t itemData = 0;
};

// lParam of WM_DRAWITEM. The context is the list's own, with its font selected; the receiver may change
// its state, which is restored after the call.
struct DrawItemStruct {
    unsigned ctlType = 0;
    unsigned ctlId = 0;
    unsigned itemId = 0;
    unsigned itemAction = 0;
    unsigned itemState = 0;
    WindowHandle hwndItem = WindowHandle::None;
    DrawingContext* dc = nullptr;
    platform::Rect rcItem;
    uintptr_t itemData = 0;
};

// GetComboBoxInfo and CB_GETCOMBOBOXINFO; cbSize must be sizeof(ComboBoxInfo).
struct ComboBoxInfo {
    uint32_t cbSize = sizeof(ComboBoxInfo);
    platform::Rect rcItem;   // the selection field, client coordinates
    platform::Rect rcButton; // the drop-down button
    uint32_t stateButton = 0;
    WindowHandle hwndCombo = WindowHandle::None;
    WindowHandle hwndItem = WindowHandle::None; // the edit part (the combo box itself without one)
    WindowHandle hwndList = WindowHandle::None; // the drop-down list
};
// Handles are pointer-sized here, so the record is larger than its 32-bit original of 52 bytes.
static_assert(offsetof(ComboBoxInfo, rcItem) == 4 && offsetof(ComboBoxInfo, stateButton) == 36);
static_assert(offsetof(ComboBoxInfo, hwndCombo) == 40);
static_assert(sizeof(ComboBoxInfo) == 40 + 3 * sizeof(WindowHandle));

} // namespace postern::native
