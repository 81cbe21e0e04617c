#pragma once
// Internal to the window layer: the state behind Window.h, shared by its source files. Nothing outside
// src/platform includes this. One lock guards all of it; window procedures and backend hooks are
// always called with the lock released, and every pointer into the state is looked up again by handle
// afterwards, because the call may have destroyed the window.
#include "platform/window/DisplayBackend.h"
#include "platform/window/InputMethod.h"
#include "platform/window/PresentTally.h"
#include "platform/window/Window.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace postern::platform::detail {

struct ThreadQueue;

// A message sent from another thread, waiting for the owner thread to handle it.
struct SentMessage {
    Msg msg;
    LResult result = 0;
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;
};

struct Timer {
    WindowHandle window;
    uintptr_t id;
    unsigned interval;
    uint64_t due;
    TimerProc proc;
};

struct ThreadQueue {
    uint64_t threadId = 0;
    bool alive = true;
    std::deque<Msg> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    uintptr_t nextThreadTimerId = 1;
    // Key state as of the last input message this thread retrieved (what GetKeyState reports).
    uint8_t keys[256] = {};
    std::condition_variable wake;
    // Made when the backend waits on descriptors (DisplayBackend::WaitsOnDescriptors); never replaced.
    std::unique_ptr<WakeDescriptor> descriptor;
};

struct ClassInfo {
    WindowClass windowClass;
};

// The input-method context of a top-level window.
struct ImeState {
    bool open = true; // the display's input method is on until a program closes it
    bool hasFont = false;
    LogFont font;
    CompositionForm form; // screen coordinates
};

struct WindowObject {
    WindowHandle handle = WindowHandle::None;
    std::shared_ptr<ThreadQueue> queue;
    std::shared_ptr<ClassInfo> cls;
    WindowProc proc = nullptr;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    uintptr_t id = 0;
    intptr_t userData = 0;
    ModuleHandle instance = nullptr;
    std::vector<uint8_t> extra;
    std::string text;
    WindowHandle parent = WindowHandle::None; // WS_CHILD windows only
    WindowHandle owner = WindowHandle::None;  // top-level windows only
    std::vector<WindowHandle> children;       // front first
    Rect rect;                                // parent client coordinates, or screen for top-level
    bool hasRegion = false;
    Region region;
    Rect invalid;
    bool eraseNeeded = false;
    std::map<std::string, void*> props;
    int surfaceWidth = 0;
    int surfaceHeight = 0;
    std::vector<uint32_t> surface;
    PresentTally presented; // since the last TakePresentTally
    bool destroying = false;
    ImeState ime;
    bool hiddenWithOwner = false; // hidden because its owner was minimised; shown on restore
};

struct Tracking {
    WindowHandle window;
    unsigned flags = 0;
    unsigned hoverTime = 400;
    uint64_t hoverStart = 0;
    Point hoverPoint;
};

struct State {
    std::mutex lock;
    std::vector<std::unique_ptr<WindowObject>> slots;
    std::vector<uint32_t> generations;
    std::vector<uint32_t> freeSlots;
    unsigned windowCount = 0;
    unsigned windowLimit = 1u << 20;
    std::vector<WindowHandle> topLevels; // front first
    std::map<std::string, std::shared_ptr<ClassInfo>> classes;
    uint16_t nextAtom = 0xC000;

    WindowHandle focus = WindowHandle::None;
    WindowHandle capture = WindowHandle::None;
    WindowHandle active = WindowHandle::None;
    CursorHandle cursor = static_cast<CursorHandle>(IDC_ARROW);
    Point cursorPos;
    uint8_t keys[256] = {};
    std::vector<Tracking> tracking;

    // Double-click detection.
    WindowHandle lastDownWindow = WindowHandle::None;
    unsigned lastDownMessage = 0;
    uint64_t lastDownTime = 0;
    Point lastDownPoint;

    // Moving a window by its caption (or by a posted WM_NCLBUTTONDOWN with HTCAPTION).
    WindowHandle moveWindow = WindowHandle::None;
    Point moveAnchor;
    Rect moveStartRect;

    bool hasBackendWindows = false;
};

State& GetState();

// The calling thread's queue, created on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();

// Under the lock.
WindowObject* Find(WindowHandle window);
WindowObject* FindOwned(WindowHandle window); // only a window of the calling thread
bool IsVisibleLocked(const WindowObject* w);
WindowHandle RootOf(WindowHandle window);
bool IsDescendantLocked(WindowHandle ancestor, WindowHandle window);
Rect ClientInsets(uint32_t style); // left, top, right, bottom widths of the frame
Rect WindowRectScreenLocked(const WindowObject* w);
Rect ClientRectScreenLocked(const WindowObject* w);
Point ClientOriginScreenLocked(const WindowObject* w);
bool PostLocked(WindowObject* w, unsigned message, WParam wParam, LParam lParam);
void PostToQueueLocked(ThreadQueue& queue, const Msg& msg, bool atFront = false);
// Wakes the queue's thread wherever it waits (condition variable or wake-up descriptor).
void WakeQueueLocked(ThreadQueue& queue);
void ResizeSurfaceLocked(WindowObject* w);
void InvalidateLocked(WindowObject* w, const Rect* rect, bool erase);
// Invalidates a window and every visible descendant whole (a window that appears is drawn whole).
void InvalidateTreeLocked(WindowObject* w);
// Keeps every owned top-level window above its owner, and the owned windows of topmost windows
// topmost. Call after anything that changes the order of the top-level windows.
void EnforceOwnerOrderLocked();
// False when the window or one of its ancestors is disabled.
bool IsEnabledTreeLocked(const WindowObject* w);
unsigned MouseKeyFlagsLocked();
void DropWindowFromInputLocked(WindowHandle window);
// Takes a window out of every list and frees its slot; its handle is dead from here on.
void ReleaseSlotLocked(WindowHandle window);

// Without the lock.
// Calls the procedure for a message the window system makes (InWindowSystemMessage is true inside).
LResult CallProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
// Calls a procedure for a message a program sent or dispatched.
LResult CallProgramProc(WindowProc proc, WindowHandle window, unsigned message, WParam wParam, LParam lParam);
// After the active window went away (hidden, minimised, destroyed): activates its owner, else the
// frontmost window that can be active, else none, and moves the focus with it.
void ActivateAnotherWindow(WindowHandle leaving);
void NotifyBackendChanged(WindowHandle window, unsigned changes);

} // namespace postern::platform::detail
