#pragma once
// The window and message layer: the header to read first. Windows, their classes and procedures,
// per-thread message queues, geometry, focus, capture, cursors, regions and presentation. The state of
// every window lives here, independent of any display; a backend (DisplayBackend.h) shows it and feeds
// input back through Input.h. Every operation behaves the same on every backend.
//
// Threads: a window belongs to the thread that created it, and its procedure only ever runs on that
// thread. PostMessage works from any thread; SendMessage from another thread waits until the owner
// thread retrieves messages (GetMessage, PeekMessage, or its own cross-thread SendMessage). Operations
// that change a window (DestroyWindow, SetWindowPos, ...) must be called on the owner thread.
#include "platform/os/Types.h"
#include "platform/window/WindowConstants.h"

#include <cstdint>
#include <string>
#include <vector>

namespace postern::platform {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// Right and bottom are exclusive.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool operator==(const Rect&) const = default;
};

Rect IntersectRects(const Rect& a, const Rect& b);
// The smallest rectangle holding both; an empty one does not count.
Rect UnionRects(const Rect& a, const Rect& b);
Rect OffsetRect(const Rect& r, int dx, int dy);

// Packing of points into message parameters: x in the low 16 bits, y in the high 16 bits, each signed.
constexpr LParam MakeLParam(int low, int high) {
    return static_cast<LParam>(static_cast<uint32_t>((static_cast<uint32_t>(low) & 0xFFFFu) |
                                                     ((static_cast<uint32_t>(high) & 0xFFFFu) << 16)));
}
constexpr WParam MakeWParam(int low, int high) {
    return static_cast<WParam>(static_cast<uint32_t>(MakeLParam(low, high)));
}
constexpr unsigned LoWord(uintptr_t v) {
    return static_cast<unsigned>(v & 0xFFFFu);
}
constexpr unsigned HiWord(uintptr_t v) {
    return static_cast<unsigned>((v >> 16) & 0xFFFFu);
}
constexpr int GetXParam(LParam v) {
    return static_cast<int16_t>(v & 0xFFFF);
}
constexpr int GetYParam(LParam v) {
    return static_cast<int16_t>((v >> 16) & 0xFFFF);
}

// A message as retrieved from a queue.
struct Msg {
    WindowHandle hwnd = WindowHandle::None;
    unsigned message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    uint32_t time = 0;
    Point pt; // cursor position when the message was queued
};

using WindowProc = LResult (*)(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
using TimerProc = void (*)(WindowHandle window, unsigned message, uintptr_t id, uint32_t time);

enum class CursorHandle : std::uintptr_t { None = 0 };
enum class IconHandle : std::uintptr_t { None = 0 };
// A device context names a window's client surface; 0 is none.
enum class DeviceContext : std::uintptr_t { None = 0 };

// ---- classes -------------------------------------------------------------------------------------

struct WindowClass {
    uint32_t style = 0;
    WindowProc proc = nullptr;
    int classExtra = 0;
    int windowExtra = 0; // bytes of GetWindowLongPtr storage at non-negative offsets
    ModuleHandle instance = nullptr;
    CursorHandle cursor = CursorHandle::None; // set by DefWindowProc on WM_SETCURSOR in the client area
    uintptr_t icon = 0;
    uintptr_t smallIcon = 0;
    std::string className;
};

// Returns a non-zero atom, or 0 when the name is empty, has no procedure or is already registered.
uint16_t RegisterClass(const WindowClass& windowClass);
bool UnregisterClass(const std::string& className, ModuleHandle instance);
bool GetClassInfo(ModuleHandle instance, const std::string& className, WindowClass* out);
std::string GetClassName(WindowHandle window);

// ---- creation and destruction --------------------------------------------------------------------

// Handed to WM_NCCREATE and WM_CREATE in lParam.
struct CreateStruct {
    void* createParams = nullptr;
    ModuleHandle instance = nullptr;
    uintptr_t menu = 0; // the control identifier of a child window
    WindowHandle parent = WindowHandle::None;
    int cy = 0, cx = 0, y = 0, x = 0;
    uint32_t style = 0;
    std::string name;
    std::string className;
    uint32_t exStyle = 0;
};

// Coordinates are relative to the parent's client area for child windows, else screen coordinates.
// parent is the owner for a window without WS_CHILD. Sends WM_NCCREATE, WM_CREATE (-1 fails),
// WM_SIZE and WM_MOVE, and shows the window when WS_VISIBLE is set. 0 on failure.
WindowHandle CreateWindowEx(uint32_t exStyle, const std::string& className, const std::string& name,
                            uint32_t style, int x, int y, int width, int height, WindowHandle parent,
                            uintptr_t menu, ModuleHandle instance, void* createParams);
// Destroys owned windows first, then sends WM_DESTROY (parent before children) and WM_NCDESTROY
// (children before parent). False when the handle is not a window of the calling thread.
bool DestroyWindow(WindowHandle window);
// True while the handle names a live window. A destroyed window's handle stays invalid for good,
// also when its slot is reused by a later window.
bool IsWindow(WindowHandle window);

// The most windows that may exist at once (the default is large); creation fails past it. Lowering it
// below the current count only stops new windows. Returns the previous limit.
unsigned SetWindowLimit(unsigned limit);

// ---- procedures, subclassing, storage ------------------------------------------------------------

LResult DefWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
LResult CallWindowProc(WindowProc proc, WindowHandle window, unsigned message, WParam wParam, LParam lParam);
// GWLP_WNDPROC replaces the procedure (subclassing) and returns the previous one as an integer:
// keep it with reinterpret_cast<WindowProc> and pass unhandled messages on with CallWindowProc.
// GWL_STYLE, GWL_EXSTYLE, GWLP_ID, GWLP_USERDATA and the class's extra bytes at non-negative offsets.
intptr_t GetWindowLongPtr(WindowHandle window, int index);
intptr_t SetWindowLongPtr(WindowHandle window, int index, intptr_t value);
// Replaces a window's procedure and returns the previous one.
WindowProc SubclassWindow(WindowHandle window, WindowProc proc);

bool SetProp(WindowHandle window, const std::string& name, void* value);
void* GetProp(WindowHandle window, const std::string& name);
void* RemoveProp(WindowHandle window, const std::string& name);

// ---- messages ------------------------------------------------------------------------------------

// Queues a message for the window's thread; WindowHandle::None posts to the calling thread's queue.
// Any thread. False when the window does not exist or its thread has ended.
bool PostMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
// Calls the window procedure directly on its own thread; from another thread, waits until the owner
// thread handles it (and meanwhile handles messages sent to the waiting thread). 0 when the window is
// gone or goes away before it is handled.
LResult SendMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
// Blocks until a message passes the filters. Sent messages are handled on the way. Returns 0 for
// WM_QUIT, -1 when the window filter names no window, else 1. A window filter matches that window and
// its descendants (-1: only messages posted to the thread itself); a range of 0, 0 matches every
// message, WM_QUIT passes any filter. Order: posted messages (in posting order), then WM_QUIT, then
// WM_PAINT for visible windows with an invalid area, then due timers.
int GetMessage(Msg* msg, WindowHandle window, unsigned filterMin, unsigned filterMax);
// The same without waiting; PM_NOREMOVE leaves the message queued. True when a message was returned.
bool PeekMessage(Msg* msg, WindowHandle window, unsigned filterMin, unsigned filterMax, unsigned remove);
// True while the calling thread handles a message the window system made (a size change after a
// resize or minimise, creation, activation), false for one a program sent, posted or dispatched. A
// procedure passing a message on with CallWindowProc or DefWindowProc keeps the answer.
bool InWindowSystemMessage();
// Key-down messages produce character messages (WM_CHAR, WM_SYSCHAR) posted behind them.
bool TranslateMessage(const Msg& msg);
LResult DispatchMessage(const Msg& msg);
void PostQuitMessage(int exitCode);
// Waits until the calling thread's queue holds something to retrieve, up to a time-out in
// milliseconds (Infinite from ManualResetEvent.h waits for ever). True when something is there.
bool WaitMessage(uint32_t timeoutMs);

// A timer of the calling thread. With a window the same (window, id) replaces the timer; without, a
// fresh id is returned. Intervals below USER_TIMER_MINIMUM are raised to it. 0 on failure.
uintptr_t SetTimer(WindowHandle window, uintptr_t id, unsigned elapseMs, TimerProc proc);
bool KillTimer(WindowHandle window, uintptr_t id);

// An identifier of the calling thread (never 0), and of a window's thread (0 when no window).
uint64_t GetCurrentThreadId();
uint64_t GetWindowThreadId(WindowHandle window);

// ---- painting and presentation -------------------------------------------------------------------

bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase);
bool ValidateRect(WindowHandle window, const Rect* rect);
// The bounding rectangle of the invalid area (client coordinates); false when nothing is invalid.
bool GetUpdateRect(WindowHandle window, Rect* rect);
// Sends WM_PAINT at once when the window has an invalid area.
bool UpdateWindow(WindowHandle window);
bool RedrawWindow(WindowHandle window, const Rect* rect, unsigned flags);

struct PaintStruct {
    DeviceContext dc = DeviceContext::None;
    bool erase = false;
    Rect paint;
};
// Validates the invalid area and hands it over; EndPaint closes the pair.
DeviceContext BeginPaint(WindowHandle window, PaintStruct* paint);
bool EndPaint(WindowHandle window, const PaintStruct& paint);
DeviceContext GetDC(WindowHandle window);
bool ReleaseDC(WindowHandle window, DeviceContext dc);
WindowHandle WindowFromDC(DeviceContext dc);

// 32-bit pixels, blue in the lowest byte and alpha in the highest (premultiplied where alpha counts).
// stride is in pixels.
struct PixelView {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};
// Copies a rectangle of pixels into a window's client surface (the transfer of an off-screen image to
// the window); clipped to both. False when there is no such window or nothing to copy.
bool PresentPixels(DeviceContext dc, int destX, int destY, const PixelView& source, int sourceX, int sourceY,
                   int width, int height);
// Moves, sizes and fills a WS_EX_LAYERED window of the calling thread in one step. Either of position
// (screen) and size may be null to keep it. pixels, premultiplied, are read from sourceOrigin over the
// window's (new) client size and must cover it; every channel is scaled by constantAlpha first. The
// screen blends the result with its per-pixel alpha. False, with nothing changed, for a window that
// is not layered or pixels that do not cover the window.
struct Size {
    int32_t cx = 0;
    int32_t cy = 0;
};
bool UpdateLayeredWindow(WindowHandle window, const Point* position, const Size* size,
                         const PixelView* pixels, Point sourceOrigin, uint8_t constantAlpha = 255);
// A copy of the window's client surface (width × height pixels, tightly packed). Empty when none.
bool ReadClientPixels(WindowHandle window, std::vector<uint32_t>& out, int* width, int* height);

// ---- geometry and z-order ------------------------------------------------------------------------

constexpr WindowHandle HWND_TOP = WindowHandle{0};
constexpr WindowHandle HWND_BOTTOM = WindowHandle{1};
constexpr WindowHandle HWND_TOPMOST = static_cast<WindowHandle>(static_cast<uintptr_t>(-1));
constexpr WindowHandle HWND_NOTOPMOST = static_cast<WindowHandle>(static_cast<uintptr_t>(-2));

// Sent with WM_WINDOWPOSCHANGED (lParam points at it).
struct WindowPos {
    WindowHandle hwnd;
    WindowHandle insertAfter;
    int x, y, cx, cy;
    unsigned flags;
};

bool SetWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int width, int height,
                  unsigned flags);
bool MoveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint);
bool BringWindowToTop(WindowHandle window);
// The whole window in screen coordinates.
bool GetWindowRect(WindowHandle window, Rect* rect);
// The client area; left and top are always 0.
bool GetClientRect(WindowHandle window, Rect* rect);
// Grows a client rectangle into the window rectangle for a style (WS_BORDER, WS_CAPTION).
bool AdjustWindowRectEx(Rect* rect, uint32_t style, bool menu, uint32_t exStyle);
bool ClientToScreen(WindowHandle window, Point* point);
bool ScreenToClient(WindowHandle window, Point* point);
// From one window's client coordinates to another's (None = the screen). Returns the offset packed as
// MakeLParam(dx, dy).
int MapWindowPoints(WindowHandle from, WindowHandle to, Point* points, unsigned count);
// The deepest visible, enabled window whose area (and region) holds the screen point.
WindowHandle WindowFromPoint(Point screenPoint);
WindowHandle ChildWindowFromPoint(WindowHandle parent, Point clientPoint);

bool ShowWindow(WindowHandle window, int command); // returns whether it was visible before
bool IsWindowVisible(WindowHandle window);         // the window and all its ancestors
bool IsIconic(WindowHandle window);
bool EnableWindow(WindowHandle window, bool enable); // returns whether it was disabled before
bool IsWindowEnabled(WindowHandle window);
bool SetWindowText(WindowHandle window, const std::string& text);
std::string GetWindowText(WindowHandle window);

WindowHandle GetParent(WindowHandle window); // the parent of a child, else the owner
WindowHandle SetParent(WindowHandle window, WindowHandle newParent);
WindowHandle GetWindow(WindowHandle window, unsigned relation);
WindowHandle GetAncestor(WindowHandle window, unsigned kind);
bool IsChild(WindowHandle parent, WindowHandle window);
// The topmost child of a window, or the topmost top-level window for None.
WindowHandle GetTopWindow(WindowHandle window);
// Calls back for every descendant of a window, parents before their children, front to back among
// siblings, until the callback returns false. The list is taken before the first call.
using EnumWindowsProc = bool (*)(WindowHandle window, LParam lParam);
bool EnumChildWindows(WindowHandle parent, EnumWindowsProc proc, LParam lParam);

// A window region. Coordinates are relative to the window's top-left corner. A round rectangle has
// elliptic corners of the given full width and height, like the rounded corners of a skinned window.
struct Region {
    enum class Kind { Rectangle, RoundRectangle } kind = Kind::Rectangle;
    Rect bounds;
    int ellipseWidth = 0;
    int ellipseHeight = 0;
    bool Contains(Point p) const;
};
Region CreateRectRgn(int left, int top, int right, int bottom);
Region CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
// nullptr removes the region. Outside its region a window is neither drawn nor hit.
bool SetWindowRgn(WindowHandle window, const Region* region, bool redraw);
bool GetWindowRgn(WindowHandle window, Region* region);

// ---- activation, focus, capture, cursor, keyboard ------------------------------------------------

// Activation raises the window and moves the focus into it unless it is already there. A disabled
// window cannot be activated (None is returned). Hiding, minimising or destroying the active window
// activates its owner, else the frontmost window that can be active.
WindowHandle SetActiveWindow(WindowHandle window);
WindowHandle GetActiveWindow();
bool SetForegroundWindow(WindowHandle window);
// Sends WM_KILLFOCUS to the old and WM_SETFOCUS to the new window, activating its top-level window.
// Returns the previous focus; None (and no change) when the window or an ancestor is disabled.
WindowHandle SetFocus(WindowHandle window);
WindowHandle GetFocus();
// Mouse input goes to the capturing window wherever the pointer is. Returns the previous capture.
WindowHandle SetCapture(WindowHandle window);
bool ReleaseCapture();
WindowHandle GetCapture();

// System cursors (IDC_*) with no module; the library's own cursors (LibraryResources.h) with the
// library's module handle (ThisModule()). None for anything else.
CursorHandle LoadCursor(ModuleHandle module, unsigned id);
// The system's IDI_APPLICATION with no module; the library's icon 32512 with its module handle.
IconHandle LoadIcon(ModuleHandle module, unsigned id);
CursorHandle SetCursor(CursorHandle cursor); // returns the previous one
CursorHandle GetCursor();
bool GetCursorPos(Point* point);
bool SetCursorPos(int x, int y); // moves the pointer and produces the messages a real move would

struct TrackMouseEventInfo {
    unsigned flags = 0; // TME_LEAVE, TME_HOVER, TME_CANCEL, TME_QUERY
    WindowHandle window = WindowHandle::None;
    unsigned hoverTimeMs = HOVER_DEFAULT;
};
// Asks for WM_MOUSELEAVE when the pointer leaves the window's client area and WM_MOUSEHOVER when it
// rests for the hover time. Each request is answered once and then has to be made again.
bool TrackMouseEvent(TrackMouseEventInfo* info);

// High bit (0x8000 as a 16-bit value, so the result is negative) when the key is down, low bit toggled.
int16_t GetKeyState(unsigned virtualKey);
int16_t GetAsyncKeyState(unsigned virtualKey);
bool GetKeyboardState(uint8_t state[256]);

// ---- screen --------------------------------------------------------------------------------------

int GetSystemMetrics(int index);
// SPI_GETWORKAREA fills a Rect; other actions are not supported.
bool SystemParametersInfo(unsigned action, unsigned param, void* value, unsigned winIni);
// The work area of the monitor that holds a screen point (the nearest monitor when none does).
bool GetMonitorWorkArea(Point screenPoint, Rect* area);

} // namespace postern::platform
