/*
 * Plain constexpr numbers with no types or functions: the window layer's messages, styles, flags,
 * command codes, key codes, metric indexes and resource identifiers. Styles and the SWP_, RDW_,
 * MK_ and TME_ groups are bit masks combined with |, while commands, states, codes and indexes are
 * whole values compared with ==. Some groups reuse numbers from others (an extended style and a
 * style, an icon and a cursor identifier), so a value only has meaning beside the call or field it
 * is passed in.
 */
#pragma once
// The numbers of the window system: messages, styles, flags, key codes and metrics. They are part of
// the interfaces between the library, its own windows and the host program, so they keep the values
// that those interfaces were written against.
#include <cstdint>

namespace postern::platform {

// Window messages.
constexpr unsigned WM_NULL = 0x0000;
// Messages are whole values, never bits; GetMessage and PeekMessage range filters compare them
// numerically, so the order and gaps below decide what a range catches.
constexpr unsigned WM_CREATE = 0x0001;
constexpr unsigned WM_DESTROY = 0x0002;
constexpr unsigned WM_MOVE = 0x0003;
constexpr unsigned WM_SIZE = 0x0005;
constexpr unsigned WM_ACTIVATE = 0x0006;
constexpr unsigned WM_SETFOCUS = 0x0007;
constexpr unsigned WM_KILLFOCUS = 0x0008;
constexpr unsigned WM_ENABLE = 0x000A;
constexpr unsigned WM_SETTEXT = 0x000C;
constexpr unsigned WM_GETTEXT = 0x000D;
constexpr unsigned WM_GETTEXTLENGTH = 0x000E;
constexpr unsigned WM_PAINT = 0x000F;
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_QUIT = 0x0012;
constexpr unsigned WM_ERASEBKGND = 0x0014;
constexpr unsigned WM_SHOWWINDOW = 0x0018;
constexpr unsigned WM_SETCURSOR = 0x0020;
constexpr unsigned WM_MOUSEACTIVATE = 0x0021;
constexpr unsigned WM_MEASUREITEM = 0x002C;
constexpr unsigned WM_SETFONT = 0x0030;
constexpr unsigned WM_GETFONT = 0x0031;
constexpr unsigned WM_WINDOWPOSCHANGING = 0x0046;
constexpr unsigned WM_WINDOWPOSCHANGED = 0x0047;
constexpr unsigned WM_CONTEXTMENU = 0x007B;
constexpr unsigned WM_NCCREATE = 0x0081;
constexpr unsigned WM_NCDESTROY = 0x0082;
constexpr unsigned WM_NCHITTEST = 0x0084;
constexpr unsigned WM_NCMOUSEMOVE = 0x00A0;
constexpr unsigned WM_NCLBUTTONDOWN = 0x00A1;
constexpr unsigned WM_NCLBUTTONUP = 0x00A2;
constexpr unsigned WM_NCRBUTTONDOWN = 0x00A4;
constexpr unsigned WM_NCRBUTTONUP = 0x00A5;
constexpr unsigned WM_NCMBUTTONDOWN = 0x00A7;
constexpr unsigned WM_NCMBUTTONUP = 0x00A8;
constexpr unsigned WM_KEYDOWN = 0x0100;
constexpr unsigned WM_KEYUP = 0x0101;
constexpr unsigned WM_CHAR = 0x0102;
// A character typed that the code page cannot hold: wParam its Unicode scalar value. It comes instead
// of a WM_CHAR, so that no stand-in character is ever typed in its place.
constexpr unsigned WM_UNICHAR = 0x0109;
constexpr unsigned WM_DEADCHAR = 0x0103;
constexpr unsigned WM_SYSKEYDOWN = 0x0104;
constexpr unsigned WM_SYSKEYUP = 0x0105;
constexpr unsigned WM_SYSCHAR = 0x0106;
constexpr unsigned WM_IME_STARTCOMPOSITION = 0x010D;
constexpr unsigned WM_IME_ENDCOMPOSITION = 0x010E;
constexpr unsigned WM_IME_COMPOSITION = 0x010F;
constexpr unsigned WM_COMMAND = 0x0111;
constexpr unsigned WM_TIMER = 0x0113;
constexpr unsigned WM_CTLCOLOREDIT = 0x0133;
constexpr unsigned WM_CTLCOLORLISTBOX = 0x0134;
constexpr unsigned WM_CTLCOLORSTATIC = 0x0138;
// Client mouse messages run from 0x0200 to 0x020A, so the filter WM_MOUSEMOVE..WM_MOUSEWHEEL takes
// them all; WM_MOUSEHOVER and WM_MOUSELEAVE (0x02A1, 0x02A3) and the WM_NC* mouse messages
// (0x00A0..0x00A8) fall outside it.
constexpr unsigned WM_MOUSEMOVE = 0x0200;
constexpr unsigned WM_LBUTTONDOWN = 0x0201;
constexpr unsigned WM_LBUTTONUP = 0x0202;
constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
constexpr unsigned WM_RBUTTONDOWN = 0x0204;
constexpr unsigned WM_RBUTTONUP = 0x0205;
constexpr unsigned WM_RBUTTONDBLCLK = 0x0206;
constexpr unsigned WM_MBUTTONDOWN = 0x0207;
constexpr unsigned WM_MBUTTONUP = 0x0208;
constexpr unsigned WM_MBUTTONDBLCLK = 0x0209;
constexpr unsigned WM_MOUSEWHEEL = 0x020A;
constexpr unsigned WM_PARENTNOTIFY = 0x0210;
constexpr unsigned WM_CAPTURECHANGED = 0x0215;
// Input-method messages form two ranges, 0x010D..0x010F beside the keyboard messages and
// 0x0281..0x0291 here, so one filter range cannot take both without everything between.
constexpr unsigned WM_IME_SETCONTEXT = 0x0281;
constexpr unsigned WM_IME_NOTIFY = 0x0282;
constexpr unsigned WM_IME_CONTROL = 0x0283;
constexpr unsigned WM_IME_COMPOSITIONFULL = 0x0284;
constexpr unsigned WM_IME_SELECT = 0x0285;
constexpr unsigned WM_IME_CHAR = 0x0286;
constexpr unsigned WM_IME_REQUEST = 0x0288;
constexpr unsigned WM_IME_KEYDOWN = 0x0290;
constexpr unsigned WM_IME_KEYUP = 0x0291;
constexpr unsigned WM_MOUSEHOVER = 0x02A1;
constexpr unsigned WM_MOUSELEAVE = 0x02A3;
// 0x0400 lies above every message numbered here, the highest being 0x02A3, so WM_USER + n cannot
// collide with any of them; WM_APP starts a second such range at 0x8000.
constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_APP = 0x8000;

// Window styles.
constexpr uint32_t WS_OVERLAPPED = 0x00000000;
// WS_OVERLAPPED is 0: it is the absence of WS_POPUP and WS_CHILD, not a bit of its own, so it
// cannot be tested with &.
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_MINIMIZE = 0x20000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_DISABLED = 0x08000000;
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
// 0x00C00000 is WS_BORDER | WS_DLGFRAME (0x00800000 | 0x00400000); test it with (style &
// WS_CAPTION) == WS_CAPTION, because a bare & is also true for a border alone.
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_DLGFRAME = 0x00400000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
// Extended styles belong to the separate exStyle word (GWL_EXSTYLE) and reuse bit positions of the
// style word: WS_EX_NOACTIVATE 0x08000000 equals WS_DISABLED, so a value put into the wrong word
// changes its meaning.
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
constexpr uint32_t WS_EX_LAYERED = 0x00080000;
constexpr uint32_t WS_EX_NOACTIVATE = 0x08000000;

// Class styles.
constexpr uint32_t CS_DBLCLKS = 0x0008;

// SetWindowPos flags and the special insert-after handles.
constexpr unsigned SWP_NOSIZE = 0x0001;
// Each flag is one bit; SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER gives 0x0007.
constexpr unsigned SWP_NOMOVE = 0x0002;
constexpr unsigned SWP_NOZORDER = 0x0004;
constexpr unsigned SWP_NOREDRAW = 0x0008;
constexpr unsigned SWP_NOACTIVATE = 0x0010;
constexpr unsigned SWP_FRAMECHANGED = 0x0020;
constexpr unsigned SWP_SHOWWINDOW = 0x0040;
constexpr unsigned SWP_HIDEWINDOW = 0x0080;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
// Commands are whole values, not bits: SW_SHOW (5) is not SW_SHOWNORMAL | SW_SHOWNOACTIVATE, and 3
// and 7 have no name here.
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// WM_SIZE kinds.
constexpr unsigned SIZE_RESTORED = 0;
constexpr unsigned SIZE_MINIMIZED = 1;
constexpr unsigned SIZE_MAXIMIZED = 2;

// WM_MOUSEACTIVATE answers.
constexpr int MA_ACTIVATE = 1;
constexpr int MA_NOACTIVATE = 3;

// WM_ACTIVATE states.
constexpr unsigned WA_INACTIVE = 0;
constexpr unsigned WA_ACTIVE = 1;
// Apart from WA_INACTIVE (0), both states named here are active ones, so a nonzero state among
// these means the window became active.
constexpr unsigned WA_CLICKACTIVE = 2;

// Hit-test codes (WM_NCHITTEST results, WM_SETCURSOR low word).
constexpr int HTERROR = -2;
// The negative codes change in a 16-bit word: LoWord gives 0xFFFF for HTTRANSPARENT and 0xFFFE for
// HTERROR, so read the word back through int16_t before comparing.
constexpr int HTTRANSPARENT = -1;
constexpr int HTNOWHERE = 0;
constexpr int HTCLIENT = 1;
constexpr int HTCAPTION = 2;
constexpr int HTBORDER = 18;

// GetWindowLongPtr indexes.
constexpr int GWLP_WNDPROC = -4;
// Every index here is negative, so none collides with the class's extra bytes, which
// GetWindowLongPtr reaches at non-negative offsets.
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;

// GetWindow relations and GetAncestor kinds.
constexpr unsigned GW_HWNDFIRST = 0;
constexpr unsigned GW_HWNDLAST = 1;
constexpr unsigned GW_HWNDNEXT = 2;
constexpr unsigned GW_HWNDPREV = 3;
constexpr unsigned GW_OWNER = 4;
constexpr unsigned GW_CHILD = 5;
// GA_ values overlap the GW_ numbers (GA_PARENT equals GW_HWNDLAST); they belong to GetAncestor,
// the GW_ ones to GetWindow.
constexpr unsigned GA_PARENT = 1;
constexpr unsigned GA_ROOT = 2;

// PeekMessage options.
constexpr unsigned PM_NOREMOVE = 0x0000;
// With PM_NOREMOVE being 0, a remove argument of 0 leaves the message queued; PM_REMOVE takes it
// off.
constexpr unsigned PM_REMOVE = 0x0001;

// RedrawWindow flags.
constexpr unsigned RDW_INVALIDATE = 0x0001;
// Each flag is its own bit; RDW_NOCHILDREN is listed out of order but still distinct, and
// RDW_INVALIDATE | RDW_UPDATENOW gives 0x0101.
constexpr unsigned RDW_ERASE = 0x0004;
constexpr unsigned RDW_VALIDATE = 0x0008;
constexpr unsigned RDW_ALLCHILDREN = 0x0080;
constexpr unsigned RDW_UPDATENOW = 0x0100;
constexpr unsigned RDW_FRAME = 0x0400;
constexpr unsigned RDW_NOCHILDREN = 0x0040;

// Mouse key-state flags of mouse messages.
constexpr unsigned MK_LBUTTON = 0x0001;
// Key-state bits combine: the left button held with Shift gives MK_LBUTTON | MK_SHIFT = 0x0005.
constexpr unsigned MK_RBUTTON = 0x0002;
constexpr unsigned MK_SHIFT = 0x0004;
constexpr unsigned MK_CONTROL = 0x0008;
constexpr unsigned MK_MBUTTON = 0x0010;

constexpr int WHEEL_DELTA = 120;

// TrackMouseEvent requests.
constexpr unsigned TME_HOVER = 0x00000001;
constexpr unsigned TME_LEAVE = 0x00000002;
// The two high bits keep TME_QUERY and TME_CANCEL clear of the request bits, so TME_CANCEL |
// TME_LEAVE is 0x80000002.
constexpr unsigned TME_QUERY = 0x40000000;
constexpr unsigned TME_CANCEL = 0x80000000;
// All bits set; it is the default hoverTimeMs of TrackMouseEventInfo.
constexpr unsigned HOVER_DEFAULT = 0xFFFFFFFF;

// Virtual-key codes.
constexpr unsigned VK_LBUTTON = 0x01;
// Every virtual-key code here is below 0x100, so each one indexes the 256-byte array filled by
// GetKeyboardState.
constexpr unsigned VK_RBUTTON = 0x02;
constexpr unsigned VK_MBUTTON = 0x04;
constexpr unsigned VK_BACK = 0x08;
constexpr unsigned VK_TAB = 0x09;
constexpr unsigned VK_RETURN = 0x0D;
constexpr unsigned VK_SHIFT = 0x10;
constexpr unsigned VK_CONTROL = 0x11;
constexpr unsigned VK_MENU = 0x12;
constexpr unsigned VK_CAPITAL = 0x14;
constexpr unsigned VK_ESCAPE = 0x1B;
constexpr unsigned VK_SPACE = 0x20;
constexpr unsigned VK_PRIOR = 0x21;
constexpr unsigned VK_NEXT = 0x22;
constexpr unsigned VK_END = 0x23;
constexpr unsigned VK_HOME = 0x24;
constexpr unsigned VK_LEFT = 0x25;
constexpr unsigned VK_UP = 0x26;
constexpr unsigned VK_RIGHT = 0x27;
constexpr unsigned VK_DOWN = 0x28;
constexpr unsigned VK_INSERT = 0x2D;
constexpr unsigned VK_DELETE = 0x2E;
constexpr unsigned VK_F1 = 0x70;
constexpr unsigned VK_F4 = 0x73;
constexpr unsigned VK_F10 = 0x79;
constexpr unsigned VK_NUMLOCK = 0x90;
constexpr unsigned VK_SCROLL = 0x91;
constexpr unsigned VK_OEM_1 = 0xBA;      // ;:
constexpr unsigned VK_OEM_PLUS = 0xBB;   // =+
constexpr unsigned VK_OEM_COMMA = 0xBC;  // ,<
constexpr unsigned VK_OEM_MINUS = 0xBD;  // -_
constexpr unsigned VK_OEM_PERIOD = 0xBE; // .>
constexpr unsigned VK_OEM_2 = 0xBF;      // /?
constexpr unsigned VK_OEM_3 = 0xC0;      // `~
constexpr unsigned VK_OEM_4 = 0xDB;      // [{
constexpr unsigned VK_OEM_5 = 0xDC;      // \|
constexpr unsigned VK_OEM_6 = 0xDD;      // ]}
constexpr unsigned VK_OEM_7 = 0xDE;      // '"
constexpr unsigned VK_PROCESSKEY = 0xE5; // a key the input method took for its composition

// GetSystemMetrics indexes.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
// The metric indexes are sparse (7 to 15, 18 to 35 and 38 to 44 have no name here).
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;

// SystemParametersInfo actions.
constexpr unsigned SPI_GETWORKAREA = 0x0030;

// System cursor identifiers (LoadCursor with no module).
constexpr unsigned IDC_ARROW = 32512;
// The cursor identifiers are sparse, from 32512 to 32649.
constexpr unsigned IDC_IBEAM = 32513;
constexpr unsigned IDC_WAIT = 32514;
constexpr unsigned IDC_CROSS = 32515;
constexpr unsigned IDC_SIZEALL = 32646;
constexpr unsigned IDC_HAND = 32649;
// Shares 32512 with IDC_ARROW; the function it is passed to, LoadIcon rather than LoadCursor,
// tells them apart.
constexpr unsigned IDI_APPLICATION = 32512;

// The time the system waits for timers shorter than this.
constexpr unsigned USER_TIMER_MINIMUM = 10;

} // namespace postern::platform
