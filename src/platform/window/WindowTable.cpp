// Window handles, classes, creation and destruction, window storage and relations.
#include "platform/window/LibraryFrame.h"
#include "platform/window/WindowState.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <utility>

namespace postern::platform {

namespace detail {

namespace {

// Handle values: generation in the high half, slot index (offset past the special values 0 and 1,
// HWND_TOP and HWND_BOTTOM) in the low half.
constexpr uint64_t SlotBase = 16;

// The generation sits in the high 32 bits and the slot index plus 16 in the low 32. For example,
// slot 3 at generation 2 gives 0x2'0000'0013. Freeing a slot raises its generation, so an old
// handle to that slot no longer matches in Find.
WindowHandle MakeHandle(uint32_t index, uint32_t generation) {
    return static_cast<WindowHandle>((static_cast<uint64_t>(generation) << 32) | (index + SlotBase));
}

// Folds the name to lower case byte by byte, so "MyClass" and "MYCLASS" map to one class. The cast
// to unsigned char keeps tolower away from negative char values, which it does not accept.
std::string ClassKey(const std::string& name) {
    std::string key = name;
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// Starts at 1 so that 0 can mean "no thread", as GetWindowThreadId returns for an unknown window.
// It is atomic because queues are created on any thread without the state lock.
std::atomic<uint64_t> nextThreadId{1};

// Ends the thread's queue when the thread ends: messages sent to it are answered with 0 and its
// windows are released without calling their procedures (the objects behind them may be gone).
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    // Runs when the thread's thread_local holder is destroyed at thread exit. A thread that never
    // asked for its queue has nothing to clean up.
    ~QueueHolder() {
        if (!queue)
            return;
        State& s = GetState();
        std::vector<WindowHandle> owned;
        {
            std::lock_guard lock(s.lock);
            // Marked dead under the lock so that other threads checking alive see the change
            // together with the queue being emptied.
            queue->alive = false;
            // Each sender blocked on this queue is woken with done set; the result is left at
            // whatever it held, which is 0 unless it was written earlier.
            for (auto& sent : queue->sent) {
                sent->done = true;
                WakeQueueLocked(*sent->sender);
            }
            queue->sent.clear();
            queue->timers.clear();
            // Handles are collected before any are released. A child freed through its parent's
            // recursive release is later skipped, because Find no longer matches its generation.
            for (auto& slot : s.slots)
                if (slot && slot->queue == queue)
                    owned.push_back(slot->handle);
            for (WindowHandle h : owned)
                ReleaseSlotLocked(h);
        }
        // The backend hook runs only after the lock is released, as with every backend call.
        for (WindowHandle h : owned)
            GetDisplayBackend().WindowDestroyed(h);
    }
};

} // namespace

State& GetState() {
    // Never destroyed: threads may still end (and release their windows) while the process exits.
    static State* state = new State;
    return *state;
}

// The holder is thread_local, so each thread gets one queue, created lazily with a fresh id.
// Windows and pending senders share ownership of it, so the object outlives the thread.
std::shared_ptr<ThreadQueue> CurrentQueue() {
    thread_local QueueHolder holder;
    if (!holder.queue) {
        auto queue = std::make_shared<ThreadQueue>();
        queue->threadId = nextThreadId.fetch_add(1);
        holder.queue = queue;
    }
    return holder.queue;
}

// The caller must hold the lock. A low half below 16 (None and the special handles) gives null,
// and so does an index past the table, an empty slot or a generation that does not match. Freed
// and stale handles are therefore rejected rather than aliased to a reused slot.
WindowObject* Find(WindowHandle window) {
    State& s = GetState();
    uint64_t value = static_cast<uint64_t>(window);
    uint64_t low = value & 0xFFFFFFFFu;
    if (low < SlotBase)
        return nullptr;
    uint64_t index = low - SlotBase;
    uint32_t generation = static_cast<uint32_t>(value >> 32);
    if (index >= s.slots.size() || !s.slots[index] || s.generations[index] != generation)
        return nullptr;
    return s.slots[index].get();
}

// Compares the window's queue with the caller's queue. A thread asking about another thread's
// window gets null even though the window exists.
WindowObject* FindOwned(WindowHandle window) {
    WindowObject* w = Find(window);
    if (!w || w->queue != CurrentQueue())
        return nullptr;
    return w;
}

// Walks parent links only, not owner links. It stops at a window without a parent, or at one whose
// parent handle no longer resolves. An invalid starting handle gives None.
WindowHandle RootOf(WindowHandle window) {
    WindowObject* w = Find(window);
    while (w && w->parent != WindowHandle::None) {
        WindowObject* p = Find(w->parent);
        if (!p)
            break;
        w = p;
    }
    return w ? w->handle : WindowHandle::None;
}

// A strict test: a window is not its own descendant, and an invalid window has no ancestors. It
// follows parents only, so an owned top-level window is never a descendant of its owner.
bool IsDescendantLocked(WindowHandle ancestor, WindowHandle window) {
    WindowObject* w = Find(window);
    while (w && w->parent != WindowHandle::None) {
        if (w->parent == ancestor)
            return true;
        w = Find(w->parent);
    }
    return false;
}

// The order matters. The window is unlinked from its parent or the top-level list, its subtree is
// freed, its owned windows lose their owner, its queued work is dropped, its input references are
// cleared, and only then does the slot die. No procedure is called, so this is safe under the
// lock.
void ReleaseSlotLocked(WindowHandle window) {
    State& s = GetState();
    WindowObject* w = Find(window);
    if (!w)
        return;
    if (w->parent != WindowHandle::None) {
        if (WindowObject* p = Find(w->parent))
            std::erase(p->children, window);
    } else {
        std::erase(s.topLevels, window);
    }
    // The loop iterates over a copy, because each child's release erases that child from
    // w->children.
    for (WindowHandle child : std::vector<WindowHandle>(w->children))
        ReleaseSlotLocked(child);
    // Owned windows are not destroyed here; they stay alive as unowned top-level windows.
    for (auto& slot : s.slots)
        if (slot && slot->owner == window)
            slot->owner = WindowHandle::None;
    if (w->queue) {
        ThreadQueue& q = *w->queue;
        std::erase_if(q.posted, [&](const Msg& m) { return m.hwnd == window; });
        std::erase_if(q.timers, [&](const Timer& t) { return t.window == window; });
        // Senders waiting on this window are released with done set, so none stays blocked on a
        // window that is gone.
        for (auto it = q.sent.begin(); it != q.sent.end();) {
            if ((*it)->msg.hwnd == window) {
                (*it)->done = true;
                WakeQueueLocked(*(*it)->sender);
                it = q.sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    DropWindowFromInputLocked(window);
    // The index is taken from the handle itself; Find already proved it is in range.
    uint64_t index = (static_cast<uint64_t>(window) & 0xFFFFFFFFu) - SlotBase;
    s.slots[index].reset();
    // Bumping the generation makes every outstanding copy of this handle fail in Find.
    // CreateWindowEx later reuses the index from freeSlots under the new generation.
    ++s.generations[index];
    s.freeSlots.push_back(static_cast<uint32_t>(index));
    --s.windowCount;
}

namespace {

// Whether the message the calling thread handles now was made by the window system.
thread_local bool systemMessage = false;

// Sets the thread's origin flag for one scope and restores the previous value afterwards, so
// nesting works. For example, a program message sent from inside a window-system WM_SIZE handler
// sees false, and the WM_SIZE handler sees true again once that call returns.
class MessageOrigin {
public:
    explicit MessageOrigin(bool system) : saved_(std::exchange(systemMessage, system)) {}
    ~MessageOrigin() { systemMessage = saved_; }
    MessageOrigin(const MessageOrigin&) = delete;
    MessageOrigin& operator=(const MessageOrigin&) = delete;

private:
    bool saved_;
};

} // namespace

// The procedure is read under the lock but called without it, so it may freely create, destroy or
// send. A window that is already gone yields 0 and no call.
LResult CallProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    WindowProc proc = nullptr;
    {
        std::lock_guard lock(GetState().lock);
        if (WindowObject* w = Find(window))
            proc = w->proc;
    }
    MessageOrigin origin(true);
    LibraryFrame frame;
    return proc ? proc(window, message, wParam, lParam) : 0;
}

// Uses the procedure the caller supplies instead of looking it up, and marks the message as
// program-made for the duration of the call.
LResult CallProgramProc(WindowProc proc, WindowHandle window, unsigned message, WParam wParam,
                        LParam lParam) {
    MessageOrigin origin(false);
    LibraryFrame frame;
    return proc ? proc(window, message, wParam, lParam) : 0;
}

// Must be called without the lock, like every backend hook.
void NotifyBackendChanged(WindowHandle window, unsigned changes) {
    GetDisplayBackend().WindowChanged(window, changes);
}

} // namespace detail

using namespace detail;

// ---- classes -------------------------------------------------------------------------------------

uint16_t RegisterClass(const WindowClass& windowClass) {
    // An empty name, a missing procedure or negative extra bytes are refused with 0.
    if (windowClass.className.empty() || !windowClass.proc || windowClass.windowExtra < 0)
        return 0;
    State& s = GetState();
    std::lock_guard lock(s.lock);
    std::string key = ClassKey(windowClass.className);
    // Duplicates are detected case-insensitively through ClassKey, so re-registering under another
    // capitalisation also fails.
    if (s.classes.count(key))
        return 0;
    auto info = std::make_shared<ClassInfo>();
    info->windowClass = windowClass;
    s.classes[key] = info;
    // The first class gets 0xC000, and each successful registration takes the next value. The
    // value is only returned; classes are looked up by name, never by this number.
    return s.nextAtom++;
}

// The instance argument is ignored; classes are global by name.
bool UnregisterClass(const std::string& className, ModuleHandle /*instance*/) {
    State& s = GetState();
    std::lock_guard lock(s.lock);
    std::string key = ClassKey(className);
    auto it = s.classes.find(key);
    if (it == s.classes.end())
        return false;
    // A class in use stays until its windows are gone.
    for (auto& slot : s.slots)
        if (slot && slot->cls == it->second)
            return false;
    s.classes.erase(it);
    return true;
}

// out may be null, which turns the call into a plain existence test.
bool GetClassInfo(ModuleHandle /*instance*/, const std::string& className, WindowClass* out) {
    State& s = GetState();
    std::lock_guard lock(s.lock);
    auto it = s.classes.find(ClassKey(className));
    if (it == s.classes.end())
        return false;
    if (out)
        *out = it->second->windowClass;
    return true;
}

// Returns the spelling given at registration, which can differ in case from the name passed to
// CreateWindowEx.
std::string GetClassName(WindowHandle window) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    return w ? w->cls->windowClass.className : std::string();
}

// ---- creation and destruction --------------------------------------------------------------------

unsigned SetWindowLimit(unsigned limit) {
    State& s = GetState();
    std::lock_guard lock(s.lock);
    return std::exchange(s.windowLimit, limit);
}

// Everything that needs the lock is done first: the class and parent are checked, a slot is taken,
// and the window is linked into the tree and z-order. The messages and the show then run unlocked,
// each re-checking the handle. A procedure may destroy the window at any of these steps, and then
// None is returned.
WindowHandle CreateWindowEx(uint32_t exStyle, const std::string& className, const std::string& name,
                            uint32_t style, int x, int y, int width, int height, WindowHandle parent,
                            uintptr_t menu, ModuleHandle instance, void* createParams) {
    GetDisplayBackend(); // the backend exists before the first window
    State& s = GetState();
    WindowHandle handle;
    CreateStruct cs;
    {
        std::lock_guard lock(s.lock);
        auto cls = s.classes.find(ClassKey(className));
        if (cls == s.classes.end())
            return WindowHandle::None;
        WindowObject* parentObject = nullptr;
        // For a window without WS_CHILD, the parent argument only has to exist; it becomes the
        // owner further down.
        if (parent != WindowHandle::None) {
            parentObject = Find(parent);
            if (!parentObject)
                return WindowHandle::None;
        } else if (style & WS_CHILD) {
            return WindowHandle::None;
        }
        if (s.windowCount >= s.windowLimit)
            return WindowHandle::None;
        uint32_t index;
        // A freed index is reused first. Its generation was already raised by ReleaseSlotLocked,
        // so the new handle differs from the dead one.
        if (!s.freeSlots.empty()) {
            index = s.freeSlots.back();
            s.freeSlots.pop_back();
        } else {
            index = static_cast<uint32_t>(s.slots.size());
            s.slots.emplace_back();
            s.generations.push_back(1);
        }
        auto w = std::make_unique<WindowObject>();
        handle = MakeHandle(index, s.generations[index]);
        w->handle = handle;
        w->queue = CurrentQueue();
        w->cls = cls->second;
        w->proc = cls->second->windowClass.proc;
        // WS_VISIBLE is stripped so the window starts hidden. The final ShowWindow then makes it
        // visible through the normal path, with its notifications.
        w->style = style & ~WS_VISIBLE;
        w->exStyle = exStyle;
        w->instance = instance;
        // Extra bytes are zero-filled at the size the class declares, which bounds
        // GetWindowLongPtr and SetWindowLongPtr offsets.
        w->extra.assign(static_cast<size_t>(cls->second->windowClass.windowExtra), 0);
        w->text = name;
        // Negative sizes clamp to zero. For example, x=10 with width -5 gives left=right=10. The
        // CreateStruct still carries the raw -5.
        w->rect = Rect{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        if (style & WS_CHILD) {
            w->parent = parent;
            w->id = menu;
            parentObject->children.push_back(handle); // new children go below their siblings
        } else {
            // The owner is the root of the given window. For example, passing child C of top-level
            // T makes T the owner.
            w->owner = parent != WindowHandle::None ? RootOf(parent) : WindowHandle::None;
            // A topmost window goes to the very front. Any other window is placed just behind the
            // last topmost window.
            auto at = s.topLevels.begin();
            if (!(exStyle & WS_EX_TOPMOST))
                while (at != s.topLevels.end() && (Find(*at)->exStyle & WS_EX_TOPMOST))
                    ++at;
            s.topLevels.insert(at, handle);
        }
        ResizeSurfaceLocked(w.get());
        s.slots[index] = std::move(w);
        ++s.windowCount;
        if (!(style & WS_CHILD))
            EnforceOwnerOrderLocked();

        // cs lives on this stack frame and is passed by address in lParam, so it stays valid
        // through WM_NCCREATE and WM_CREATE.
        cs.createParams = createParams;
        cs.instance = instance;
        cs.menu = menu;
        cs.parent = parent;
        cs.cx = width;
        cs.cy = height;
        cs.x = x;
        cs.y = y;
        cs.style = style;
        cs.name = name;
        cs.className = className;
        cs.exStyle = exStyle;
    }
    // The backend learns of the window before any message, so it exists for the backend during the
    // creation messages.
    GetDisplayBackend().WindowCreated(handle);

    LParam csParam = reinterpret_cast<LParam>(&cs);
    // When WM_NCCREATE returns zero, the slot is freed directly and no WM_DESTROY or WM_NCDESTROY
    // is sent.
    if (!CallProc(handle, WM_NCCREATE, 0, csParam)) {
        {
            std::lock_guard lock(s.lock);
            ReleaseSlotLocked(handle);
        }
        GetDisplayBackend().WindowDestroyed(handle);
        return WindowHandle::None;
    }
    // -1 from WM_CREATE goes through the full DestroyWindow path, so the procedure does receive
    // WM_DESTROY and WM_NCDESTROY.
    if (CallProc(handle, WM_CREATE, 0, csParam) == -1) {
        DestroyWindow(handle);
        return WindowHandle::None;
    }
    Rect client;
    // This fails if a creation handler already destroyed the window.
    if (!GetClientRect(handle, &client))
        return WindowHandle::None;
    // The client rect's right and bottom are passed as the width and height.
    CallProc(handle, WM_SIZE, SIZE_RESTORED, MakeLParam(client.right, client.bottom));
    Point origin;
    // Maps the client origin to the parent's client coordinates for a child, or to screen
    // coordinates for a top-level window; that point is what WM_MOVE reports.
    MapWindowPoints(handle,
                    GetParent(handle) != WindowHandle::None && (style & WS_CHILD) ? GetParent(handle)
                                                                                  : WindowHandle::None,
                    &origin, 1);
    if (IsWindow(handle))
        CallProc(handle, WM_MOVE, 0, MakeLParam(origin.x, origin.y));
    if ((style & WS_VISIBLE) && IsWindow(handle))
        ShowWindow(handle, SW_SHOW);
    return IsWindow(handle) ? handle : WindowHandle::None;
}

// Only the owning thread may destroy a window. The destroying flag makes a second call, for
// example from inside WM_DESTROY, return false. The order is owned windows, hiding,
// capture/focus/activation, WM_DESTROY, children, WM_NCDESTROY, and finally the slot.
bool DestroyWindow(WindowHandle window) {
    State& s = GetState();
    std::vector<WindowHandle> owned;
    bool wasVisible;
    {
        std::lock_guard lock(s.lock);
        WindowObject* w = FindOwned(window);
        if (!w || w->destroying)
            return false;
        w->destroying = true;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        // Owned windows are gathered under the lock but destroyed after it is released, since each
        // destruction calls procedures.
        for (auto& slot : s.slots)
            if (slot && slot->owner == window && !slot->destroying)
                owned.push_back(slot->handle);
    }
    for (WindowHandle h : owned)
        DestroyWindow(h);

    // Leaves the screen before it hears about its end, as a real window would.
    if (wasVisible) {
        {
            std::lock_guard lock(s.lock);
            if (WindowObject* w = Find(window)) {
                w->style &= ~WS_VISIBLE;
                w->invalid = Rect{};
            }
        }
        NotifyBackendChanged(window, ChangeVisibility);
    }
    // Capture or focus held by any descendant is dropped as well, not only when held by the window
    // itself.
    if (GetCapture() == window || IsChild(window, GetCapture()))
        ReleaseCapture();
    if (GetFocus() == window || IsChild(window, GetFocus()))
        SetFocus(WindowHandle::None);
    if (GetActiveWindow() == window)
        ActivateAnotherWindow(window);

    // WM_DESTROY arrives while the children still exist; they are destroyed afterwards.
    CallProc(window, WM_DESTROY, 0, 0);
    std::vector<WindowHandle> children;
    {
        std::lock_guard lock(s.lock);
        // The child list is read after WM_DESTROY, so children added or removed by that handler
        // are taken into account.
        if (WindowObject* w = Find(window))
            children = w->children;
    }
    for (WindowHandle child : children)
        DestroyWindow(child);
    // WM_NCDESTROY comes after the children. ReleaseSlotLocked then frees any children still
    // linked, without calling their procedures.
    CallProc(window, WM_NCDESTROY, 0, 0);
    {
        std::lock_guard lock(s.lock);
        ReleaseSlotLocked(window);
    }
    GetDisplayBackend().WindowDestroyed(window);
    return true;
}

// True for a window of any thread, unlike the calls that go through FindOwned.
bool IsWindow(WindowHandle window) {
    std::lock_guard lock(GetState().lock);
    return Find(window) != nullptr;
}

// ---- procedures and storage ----------------------------------------------------------------------

LResult CallWindowProc(WindowProc proc, WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    // Passing a message on keeps its origin.
    return proc ? proc(window, message, wParam, lParam) : 0;
}

// Reads the thread_local flag; it is false outside any CallProc.
bool InWindowSystemMessage() {
    return systemMessage;
}

// Returns the previous procedure. A null proc is refused by SetWindowLongPtr, which leaves the
// procedure unchanged and returns null.
WindowProc SubclassWindow(WindowHandle window, WindowProc proc) {
    return reinterpret_cast<WindowProc>(
        SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<intptr_t>(proc)));
}

// Named indexes read fields. Any other index is a byte offset into the class extra bytes and must
// fit a whole intptr_t. For example, with 16 extra bytes on a 64-bit build, offset 8 reads the
// last 8 bytes and offset 9 returns 0. memcpy permits unaligned offsets.
intptr_t GetWindowLongPtr(WindowHandle window, int index) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    if (!w)
        return 0;
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<intptr_t>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<intptr_t>(w->instance);
    case GWLP_HWNDPARENT:
        // Reports the parent of a child, or else the owner of a top-level window.
        return static_cast<intptr_t>(w->parent != WindowHandle::None ? w->parent : w->owner);
    case GWLP_ID:
        return static_cast<intptr_t>(w->id);
    case GWL_STYLE:
        return static_cast<intptr_t>(w->style);
    case GWL_EXSTYLE:
        return static_cast<intptr_t>(w->exStyle);
    case GWLP_USERDATA:
        return w->userData;
    default:
        if (index < 0 || static_cast<size_t>(index) + sizeof(intptr_t) > w->extra.size())
            return 0;
        intptr_t value;
        std::memcpy(&value, w->extra.data() + index, sizeof value);
        return value;
    }
}

// Only style changes reach the backend, and they are notified after the lock is released. Every
// other index returns directly from under the lock.
intptr_t SetWindowLongPtr(WindowHandle window, int index, intptr_t value) {
    intptr_t old = 0;
    unsigned changes = 0;
    {
        std::lock_guard lock(GetState().lock);
        WindowObject* w = Find(window);
        if (!w)
            return 0;
        switch (index) {
        case GWLP_WNDPROC:
            // A null procedure is refused, and 0 is returned with nothing changed.
            if (!value)
                return 0;
            old = reinterpret_cast<intptr_t>(w->proc);
            w->proc = reinterpret_cast<WindowProc>(value);
            return old;
        case GWLP_ID:
            old = static_cast<intptr_t>(w->id);
            w->id = static_cast<uintptr_t>(value);
            return old;
        case GWL_STYLE:
            old = static_cast<intptr_t>(w->style);
            // Visibility changes only through ShowWindow and SetWindowPos.
            w->style = (static_cast<uint32_t>(value) & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
            changes = ChangeStyle;
            break;
        case GWL_EXSTYLE:
            old = static_cast<intptr_t>(w->exStyle);
            w->exStyle = static_cast<uint32_t>(value);
            changes = ChangeStyle;
            break;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            return old;
        default:
            // The same offset rule as in GetWindowLongPtr; an out-of-range offset writes nothing
            // and returns 0.
            if (index < 0 || static_cast<size_t>(index) + sizeof(intptr_t) > w->extra.size())
                return 0;
            std::memcpy(&old, w->extra.data() + index, sizeof old);
            std::memcpy(w->extra.data() + index, &value, sizeof value);
            return old;
        }
    }
    if (changes)
        NotifyBackendChanged(window, changes);
    return old;
}

// An empty name is refused. An existing property of the same name is overwritten.
bool SetProp(WindowHandle window, const std::string& name, void* value) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    if (!w || name.empty())
        return false;
    w->props[name] = value;
    return true;
}

// A missing property and a property stored as null both return null.
void* GetProp(WindowHandle window, const std::string& name) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    if (!w)
        return nullptr;
    auto it = w->props.find(name);
    return it == w->props.end() ? nullptr : it->second;
}

void* RemoveProp(WindowHandle window, const std::string& name) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    if (!w)
        return nullptr;
    auto it = w->props.find(name);
    if (it == w->props.end())
        return nullptr;
    void* value = it->second;
    w->props.erase(it);
    return value;
}

// The text goes through WM_SETTEXT, so the procedure decides what is stored. The result only tells
// whether the window survived the message.
bool SetWindowText(WindowHandle window, const std::string& text) {
    if (!IsWindow(window))
        return false;
    SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LParam>(text.c_str()));
    return IsWindow(window);
}

// Reads the stored text directly, with no WM_GETTEXT sent.
std::string GetWindowText(WindowHandle window) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    return w ? w->text : std::string();
}

// These ids are the library's own, from nextThreadId. Calling this creates the thread's queue if
// it has none.
uint64_t GetCurrentThreadId() {
    return CurrentQueue()->threadId;
}

uint64_t GetWindowThreadId(WindowHandle window) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    return w ? w->queue->threadId : 0;
}

// ---- relations -----------------------------------------------------------------------------------

WindowHandle GetParent(WindowHandle window) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    if (!w)
        return WindowHandle::None;
    return w->parent != WindowHandle::None ? w->parent : w->owner;
}

// Only the owning thread may reparent a window. It refuses the window itself or any of its
// descendants as the new parent. For example, if A is the parent of B, SetParent(A, B) fails. It
// returns the previous parent, which is None for a top-level window.
WindowHandle SetParent(WindowHandle window, WindowHandle newParent) {
    State& s = GetState();
    WindowHandle old;
    {
        std::lock_guard lock(s.lock);
        WindowObject* w = FindOwned(window);
        if (!w)
            return WindowHandle::None;
        WindowObject* p = nullptr;
        if (newParent != WindowHandle::None) {
            p = Find(newParent);
            if (!p || newParent == window || IsDescendantLocked(window, newParent))
                return WindowHandle::None;
        }
        old = w->parent;
        if (old != WindowHandle::None) {
            if (WindowObject* op = Find(old))
                std::erase(op->children, window);
        } else {
            std::erase(s.topLevels, window);
        }
        if (p) {
            w->parent = newParent;
            // Becoming a child turns the window into WS_CHILD, drops WS_POPUP and clears the
            // owner.
            w->style = (w->style | WS_CHILD) & ~WS_POPUP;
            w->owner = WindowHandle::None;
            // A reparented window goes to the front of its new siblings, unlike a newly created
            // child, which goes to the back.
            p->children.insert(p->children.begin(), window);
        } else {
            w->parent = WindowHandle::None;
            w->style &= ~WS_CHILD;
            s.topLevels.insert(s.topLevels.begin(), window);
            EnforceOwnerOrderLocked();
        }
    }
    // The backend hears of the change only after the lock is released.
    NotifyBackendChanged(window, ChangeParent | ChangeGeometry);
    // The desktop is the parent of top-level windows; there is no handle for it here.
    return old;
}

// Sibling lists are front first, so HWNDFIRST is the frontmost sibling and HWNDNEXT is the one
// just behind.
WindowHandle GetWindow(WindowHandle window, unsigned relation) {
    State& s = GetState();
    std::lock_guard lock(s.lock);
    WindowObject* w = Find(window);
    if (!w)
        return WindowHandle::None;
    if (relation == GW_OWNER)
        return w->owner;
    if (relation == GW_CHILD)
        return w->children.empty() ? WindowHandle::None : w->children.front();
    const std::vector<WindowHandle>* siblings = &s.topLevels;
    if (w->parent != WindowHandle::None)
        siblings = &Find(w->parent)->children;
    auto it = std::find(siblings->begin(), siblings->end(), window);
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings->front();
    case GW_HWNDLAST:
        return siblings->back();
    case GW_HWNDNEXT:
        return it + 1 < siblings->end() ? *(it + 1) : WindowHandle::None;
    case GW_HWNDPREV:
        return it != siblings->begin() ? *(it - 1) : WindowHandle::None;
    default:
        return WindowHandle::None;
    }
}

// GA_PARENT gives the parent only, which is None for a top-level window even if it has an owner.
// Any other kind returns the root reached through parent links.
WindowHandle GetAncestor(WindowHandle window, unsigned kind) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    if (!w)
        return WindowHandle::None;
    if (kind == GA_PARENT)
        return w->parent;
    return RootOf(window);
}

// Passing None as the parent always gives false.
bool IsChild(WindowHandle parent, WindowHandle window) {
    std::lock_guard lock(GetState().lock);
    return parent != WindowHandle::None && IsDescendantLocked(parent, window);
}

// None asks for the frontmost top-level window; any other handle gives that window's front child.
WindowHandle GetTopWindow(WindowHandle window) {
    State& s = GetState();
    std::lock_guard lock(s.lock);
    if (window == WindowHandle::None)
        return s.topLevels.empty() ? WindowHandle::None : s.topLevels.front();
    WindowObject* w = Find(window);
    return w && !w->children.empty() ? w->children.front() : WindowHandle::None;
}

// Every descendant is collected depth-first under the lock, then proc is called without it.
// Windows destroyed in the meantime are skipped, and windows created during the walk are not
// visited. Returns true even when proc stops early.
bool EnumChildWindows(WindowHandle parent, EnumWindowsProc proc, LParam lParam) {
    std::vector<WindowHandle> all;
    {
        std::lock_guard lock(GetState().lock);
        WindowObject* w = Find(parent);
        if (!w || !proc)
            return false;
        // std::function lets the lambda call itself recursively.
        std::function<void(WindowObject*)> collect = [&](WindowObject* o) {
            for (WindowHandle child : o->children) {
                all.push_back(child);
                if (WindowObject* c = Find(child))
                    collect(c);
            }
        };
        collect(w);
    }
    for (WindowHandle h : all)
        if (IsWindow(h) && !proc(h, lParam))
            break;
    return true;
}

// ---- snapshot for displays -----------------------------------------------------------------------

namespace {

// A hidden or minimised window is skipped together with its whole subtree. regions is taken by
// value, so each branch adds its ancestors' regions, offset to screen coordinates, without
// affecting its siblings. Children are clipped to this window's client area.
void SnapshotLocked(WindowObject* w, const Rect& clip, std::vector<Region> regions,
                    std::vector<WindowSnapshot>& out, const Rect* pixelsClip) {
    if (!(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE))
        return;
    WindowSnapshot shot;
    shot.window = w->handle;
    shot.parent = w->parent;
    shot.windowRect = WindowRectScreenLocked(w);
    shot.clientRect = ClientRectScreenLocked(w);
    shot.clip = IntersectRects(clip, shot.windowRect);
    if (w->hasRegion) {
        Region r = w->region;
        r.bounds = OffsetRect(r.bounds, shot.windowRect.left, shot.windowRect.top);
        regions.push_back(r);
    }
    shot.regions = regions;
    shot.style = w->style;
    shot.exStyle = w->exStyle;
    Rect childClip = IntersectRects(shot.clip, shot.clientRect);
    // Everything, or only what shows inside the area asked for.
    shot.pixelsRect = pixelsClip ? IntersectRects(childClip, *pixelsClip) : shot.clientRect;
    int width = std::max(shot.pixelsRect.Width(), 0), height = std::max(shot.pixelsRect.Height(), 0);
    shot.pixels.resize(static_cast<size_t>(width) * height);
    // sx and sy are the offsets of the requested rect inside the client area. For example, a
    // client at (100,100) with pixelsRect (120,110)-(170,130) gives sx 20, sy 10 and width 50. A
    // surface 60 wide yields 40 columns, and the remaining 10 stay zero from resize.
    int sx = shot.pixelsRect.left - shot.clientRect.left, sy = shot.pixelsRect.top - shot.clientRect.top;
    int columns = std::clamp(w->surfaceWidth - sx, 0, width);
    for (int y = 0; y < height && sy + y < w->surfaceHeight; ++y)
        std::copy_n(w->surface.begin() + static_cast<ptrdiff_t>(sy + y) * w->surfaceWidth + sx, columns,
                    shot.pixels.begin() + static_cast<ptrdiff_t>(y) * width);
    out.push_back(std::move(shot));
    // Children are walked from the back of the list, so the output runs from back to front and
    // later entries cover earlier ones.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
        if (WindowObject* child = Find(*it))
            SnapshotLocked(child, childClip, regions, out, pixelsClip);
}

} // namespace

std::vector<WindowSnapshot> SnapshotVisibleWindows() {
    State& s = GetState();
    std::lock_guard lock(s.lock);
    std::vector<WindowSnapshot> out;
    // Half the int range on each side keeps the width within int: 1073741823 minus -1073741824 is
    // 2147483647.
    Rect everything{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
    for (auto it = s.topLevels.rbegin(); it != s.topLevels.rend(); ++it)
        if (WindowObject* w = Find(*it))
            SnapshotLocked(w, everything, {}, out, nullptr);
    return out;
}

// Only a top-level window is accepted; a child handle yields an empty result. screenArea serves
// both as the clip and as the limit on copied pixels.
std::vector<WindowSnapshot> SnapshotWindowArea(WindowHandle topLevel, const Rect& screenArea) {
    State& s = GetState();
    std::lock_guard lock(s.lock);
    std::vector<WindowSnapshot> out;
    WindowObject* w = Find(topLevel);
    if (w && w->parent == WindowHandle::None)
        SnapshotLocked(w, screenArea, {}, out, &screenArea);
    return out;
}

} // namespace postern::platform
