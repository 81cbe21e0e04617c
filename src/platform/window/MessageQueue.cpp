// Per-thread message queues: posting, sending across threads, retrieval, timers and paint messages.
#include "platform/os/Clock.h"
#include "platform/os/ManualResetEvent.h"
#include "platform/window/LibraryFrame.h"
#include "platform/window/WindowState.h"

#include <algorithm>
#include <chrono>

namespace postern::platform {

namespace detail {

// Wakes both kinds of waiter, because Retrieve blocks either on the condition variable or on the
// descriptor, depending on the backend.
void WakeQueueLocked(ThreadQueue& queue) {
    queue.wake.notify_all();
    if (queue.descriptor)
        queue.descriptor->Signal();
}

// atFront lets a message go ahead of everything already queued.
void PostToQueueLocked(ThreadQueue& queue, const Msg& msg, bool atFront) {
    if (atFront)
        queue.posted.push_front(msg);
    else
        queue.posted.push_back(msg);
    WakeQueueLocked(queue);
}

// False when there is no window or its thread's queue is no longer alive. The message is stamped
// with the tick count and cursor position at the time of posting.
bool PostLocked(WindowObject* w, unsigned message, WParam wParam, LParam lParam) {
    if (!w || !w->queue->alive)
        return false;
    State& s = GetState();
    Msg msg{w->handle, message, wParam, lParam, GetTickCount(), s.cursorPos};
    PostToQueueLocked(*w->queue, msg);
    return true;
}

} // namespace detail

using namespace detail;

namespace {

// A window filter of -1 takes only messages posted to the thread itself.
constexpr WindowHandle ThreadMessagesOnly = static_cast<WindowHandle>(static_cast<uintptr_t>(-1));

// A window of None matches everything. A real window matches itself and its descendants. Both
// bounds zero means no range check; otherwise the range is inclusive.
bool PassesFilter(WindowHandle hwnd, unsigned message, WindowHandle window, unsigned filterMin,
                  unsigned filterMax) {
    if (window == ThreadMessagesOnly) {
        if (hwnd != WindowHandle::None)
            return false;
    } else if (window != WindowHandle::None && hwnd != window && !IsDescendantLocked(window, hwnd)) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0)
        return true;
    return message >= filterMin && message <= filterMax;
}

// Keeps the thread's key state in step with the input messages it takes, so that a procedure sees
// the keys as they were when its message happened, not as they are now.
void SyncKeyStateLocked(ThreadQueue& queue, const Msg& msg) {
    auto set = [&](unsigned vk, bool down) {
        // Bit 0x80 means down, and bit 0x01 is the toggle, flipped only on a fresh press, not on a
        // repeated down. For example, 0x00 becomes 0x81 on a press, 0x01 on release, and 0x80 on
        // the next press.
        uint8_t& k = queue.keys[vk & 0xFF];
        if (down && !(k & 0x80))
            k ^= 0x01;
        k = down ? static_cast<uint8_t>(k | 0x80) : static_cast<uint8_t>(k & ~0x80);
    };
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        set(static_cast<unsigned>(msg.wParam), true);
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        set(static_cast<unsigned>(msg.wParam), false);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP:
    // Mouse messages carry all three button states in wParam, so each button key follows them,
    // even for a message about another button.
    case WM_MOUSEMOVE:
        set(VK_LBUTTON, (msg.wParam & MK_LBUTTON) != 0);
        set(VK_RBUTTON, (msg.wParam & MK_RBUTTON) != 0);
        set(VK_MBUTTON, (msg.wParam & MK_MBUTTON) != 0);
        break;
    default:
        break;
    }
    // Alt's state rides along in every system key message.
    if (msg.message >= WM_KEYDOWN && msg.message <= WM_SYSKEYUP && msg.wParam != VK_MENU)
        set(VK_MENU, (msg.lParam & (1 << 29)) != 0);
}

// Handles one message sent to this thread from another, if there is one. Called and returns with
// the lock held; releases it around the window procedure.
bool HandleOneSentLocked(ThreadQueue& queue, std::unique_lock<std::mutex>& lock) {
    // Taken one at a time, in the order they were sent.
    if (queue.sent.empty())
        return false;
    std::shared_ptr<SentMessage> sent = queue.sent.front();
    queue.sent.pop_front();
    WindowProc proc = nullptr;
    // The procedure is read while the lock is still held; the window may be gone by the time it
    // runs.
    if (WindowObject* w = Find(sent->msg.hwnd))
        proc = w->proc;
    // Released around the procedure, because it may post, send or create windows, and those take
    // the lock.
    lock.unlock();
    LResult result =
        CallProgramProc(proc, sent->msg.hwnd, sent->msg.message, sent->msg.wParam, sent->msg.lParam);
    lock.lock();
    // Result and done are set under the lock before the sender is woken, so its loop in
    // SendMessage sees both.
    sent->result = result;
    sent->done = true;
    WakeQueueLocked(*sent->sender);
    return true;
}

// Turns due hover requests of this thread's windows into WM_MOUSEHOVER; returns the earliest time
// another one falls due (UINT64_MAX when none).
uint64_t GenerateHoverLocked(ThreadQueue& queue, uint64_t now) {
    State& s = GetState();
    uint64_t next = UINT64_MAX;
    for (Tracking& t : s.tracking) {
        if (!(t.flags & TME_HOVER))
            continue;
        WindowObject* w = Find(t.window);
        if (!w || w->queue.get() != &queue)
            continue;
        // For example, hoverStart 1000 and hoverTime 400 give a due time of 1400. At now = 1300
        // the request only lowers next to 1400.
        uint64_t due = t.hoverStart + t.hoverTime;
        if (now < due) {
            next = std::min(next, due);
            continue;
        }
        // A hover request fires once. Clearing its flag lets the erase below drop a record that
        // has no other flag left.
        t.flags &= ~TME_HOVER;
        Point origin = ClientOriginScreenLocked(w);
        // The position is the cursor minus the window's client origin, in client coordinates.
        PostLocked(w, WM_MOUSEHOVER, MouseKeyFlagsLocked(),
                   MakeLParam(s.cursorPos.x - origin.x, s.cursorPos.y - origin.y));
    }
    std::erase_if(s.tracking, [](const Tracking& t) { return t.flags == 0; });
    return next;
}

// The core of GetMessage, PeekMessage and WaitMessage. deadline is a GetTickCount64 value or
// UINT64_MAX; wait false returns at once when nothing is there.
bool Retrieve(Msg* out, WindowHandle window, unsigned filterMin, unsigned filterMax, bool remove, bool wait,
              uint64_t deadline) {
    State& s = GetState();
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    DisplayBackend& backend = GetDisplayBackend();
    WakeDescriptor* descriptor = nullptr;
    // The descriptor is created on first use, and from then on every wake of this queue also
    // signals it.
    if (backend.WaitsOnDescriptors()) {
        std::lock_guard lock(s.lock);
        if (!queue->descriptor)
            queue->descriptor = std::make_unique<WakeDescriptor>();
        descriptor = queue->descriptor.get();
    }
    for (;;) {
        // Cleared before looking, so that anything arriving after the look leaves it signalled.
        if (descriptor)
            descriptor->Clear();
        // Pumped before the lock is taken, so backend events can be posted into the queue during
        // this pass.
        backend.PumpEvents();
        std::unique_lock lock(s.lock);
        // Sent messages are handled before any posted message is looked at, and they are never
        // filtered.
        while (HandleOneSentLocked(*queue, lock)) {
        }
        uint64_t now = GetTickCount64();
        uint64_t nextHover = GenerateHoverLocked(*queue, now);

        // The first posted message that passes the filter is taken; earlier ones that fail it stay
        // queued.
        for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
            if (PassesFilter(it->hwnd, it->message, window, filterMin, filterMax)) {
                if (out)
                    *out = *it;
                if (remove) {
                    // Key state changes only when the message is removed, so peeking without
                    // removal leaves GetKeyState as it was.
                    SyncKeyStateLocked(*queue, *it);
                    queue->posted.erase(it);
                }
                return true;
            }
        }
        // Quit is seen only when no posted message passes, and it ignores the filter. Taking it
        // without removal leaves it pending.
        if (queue->quit) {
            if (out)
                *out = Msg{WindowHandle::None, WM_QUIT,    static_cast<WParam>(queue->quitCode), 0,
                           GetTickCount(),     s.cursorPos};
            if (remove)
                queue->quit = false;
            return true;
        }
        // A None handle passes the thread-only test, so this call checks only whether WM_PAINT is
        // inside the range.
        if (PassesFilter(WindowHandle::None, WM_PAINT, ThreadMessagesOnly, filterMin, filterMax)) {
            for (auto& slot : s.slots) {
                if (!slot || slot->queue != queue || slot->invalid.IsEmpty() || !IsVisibleLocked(slot.get()))
                    continue;
                if (!PassesFilter(slot->handle, WM_PAINT, window, filterMin, filterMax))
                    continue;
                // Stays pending until the window validates its area (BeginPaint).
                if (out)
                    *out = Msg{slot->handle, WM_PAINT, 0, 0, GetTickCount(), s.cursorPos};
                return true;
            }
        }
        // Among the timers that are due, the one due earliest fires. nextTimer is the earliest due
        // time over all matching timers, for the sleep below.
        uint64_t nextTimer = UINT64_MAX;
        Timer* due = nullptr;
        for (Timer& t : queue->timers) {
            if (!PassesFilter(t.window, WM_TIMER, window, filterMin, filterMax))
                continue;
            if (t.due <= now && (!due || t.due < due->due))
                due = &t;
            nextTimer = std::min(nextTimer, t.due);
        }
        if (due) {
            if (out)
                *out = Msg{due->window,
                           WM_TIMER,
                           due->id,
                           reinterpret_cast<LParam>(due->proc),
                           static_cast<uint32_t>(now),
                           s.cursorPos};
            // A timer that fell behind fires once, not once per missed interval.
            if (remove)
                due->due = now + due->interval;
            // The timer stays in the list, so it is offered again once its new due time comes.
            return true;
        }
        // PeekMessage ends here with false when nothing matched.
        if (!wait)
            return false;
        now = GetTickCount64();
        if (now >= deadline)
            return false;
        // Sleeps until the soonest of deadline, timer, hover and pump interval. For example, a
        // timer at now+50 and a pump of 16 ms give a 16 ms wait.
        uint64_t until = std::min({deadline, nextTimer, nextHover});
        int pump = backend.PumpIntervalMs();
        if (pump >= 0)
            until = std::min(until, now + static_cast<uint64_t>(pump));
        if (descriptor) {
            lock.unlock();
            // -1 means no timeout; a finite wait is capped at INT32_MAX ms.
            backend.WaitForEvents(
                *descriptor,
                until == UINT64_MAX ? -1 : static_cast<int>(std::min<uint64_t>(until - now, INT32_MAX)));
        } else if (until == UINT64_MAX)
            queue->wake.wait(lock);
        else if (until > now)
            queue->wake.wait_for(lock, std::chrono::milliseconds(until - now));
    }
}

} // namespace

// A None window posts to the calling thread's own queue, and this never fails.
bool PostMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    State& s = GetState();
    if (window == WindowHandle::None) {
        std::shared_ptr<ThreadQueue> queue = CurrentQueue();
        std::lock_guard lock(s.lock);
        PostToQueueLocked(*queue,
                          Msg{WindowHandle::None, message, wParam, lParam, GetTickCount(), s.cursorPos});
        return true;
    }
    std::lock_guard lock(s.lock);
    return PostLocked(Find(window), message, wParam, lParam);
}

LResult SendMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    State& s = GetState();
    std::shared_ptr<ThreadQueue> self = CurrentQueue();
    std::unique_lock lock(s.lock);
    WindowObject* w = Find(window);
    if (!w)
        return 0;
    // On the window's own thread the procedure is called directly, skipping the queue.
    if (w->queue == self) {
        WindowProc proc = w->proc;
        lock.unlock();
        return CallProgramProc(proc, window, message, wParam, lParam);
    }
    // A window whose thread's queue is no longer alive gets no answer, and the result is 0.
    if (!w->queue->alive)
        return 0;
    auto sent = std::make_shared<SentMessage>();
    sent->msg = Msg{window, message, wParam, lParam, GetTickCount(), s.cursorPos};
    sent->sender = self;
    w->queue->sent.push_back(sent);
    WakeQueueLocked(*w->queue);
    // Handling what others send to us while we wait keeps two threads that send to each other going.
    while (!sent->done) {
        // Sleeps only when there is nothing to handle; the target's wake of this queue ends the
        // sleep.
        if (!HandleOneSentLocked(*self, lock))
            self->wake.wait(lock);
    }
    return sent->result;
}

int GetMessage(Msg* msg, WindowHandle window, unsigned filterMin, unsigned filterMax) {
    // -1 only for a filter that names a window that does not exist; -1 as the filter value is
    // allowed.
    if (window != WindowHandle::None && window != ThreadMessagesOnly && !IsWindow(window))
        return -1;
    Msg local;
    // With wait true and no deadline, this returns only once a message is taken.
    Retrieve(&local, window, filterMin, filterMax, true, true, UINT64_MAX);
    if (msg)
        *msg = local;
    return local.message == WM_QUIT ? 0 : 1;
}

bool PeekMessage(Msg* msg, WindowHandle window, unsigned filterMin, unsigned filterMax, unsigned remove) {
    // Never waits, so the deadline is not used.
    return Retrieve(msg, window, filterMin, filterMax, (remove & PM_REMOVE) != 0, false, 0);
}

bool WaitMessage(uint32_t timeoutMs) {
    // remove is false, so the awaited message stays for GetMessage or PeekMessage. Infinite maps
    // to no deadline.
    uint64_t deadline = timeoutMs == Infinite ? UINT64_MAX : GetTickCount64() + timeoutMs;
    return Retrieve(nullptr, WindowHandle::None, 0, 0, false, true, deadline);
}

LResult DispatchMessage(const Msg& msg) {
    if (msg.message == WM_TIMER && msg.lParam != 0) {
        // A timer with its own procedure calls it instead of the window procedure.
        auto proc = reinterpret_cast<TimerProc>(msg.lParam);
        // The frame defers any destruction the timer procedure asks for until it returns.
        LibraryFrame frame;
        proc(msg.hwnd, WM_TIMER, msg.wParam, GetTickCount());
        return 0;
    }
    if (msg.hwnd == WindowHandle::None)
        return 0;
    WindowProc proc = nullptr;
    {
        std::lock_guard lock(GetState().lock);
        // The procedure is read under the lock and called after the lock is released.
        if (WindowObject* w = FindOwned(msg.hwnd))
            proc = w->proc;
    }
    return CallProgramProc(proc, msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

// Stored as a flag, not as a posted message, so Retrieve hands out WM_QUIT only after matching
// posted messages. A second call overwrites the code.
void PostQuitMessage(int exitCode) {
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::lock_guard lock(GetState().lock);
    queue->quit = true;
    queue->quitCode = exitCode;
    WakeQueueLocked(*queue);
}

uintptr_t SetTimer(WindowHandle window, uintptr_t id, unsigned elapseMs, TimerProc proc) {
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::lock_guard lock(GetState().lock);
    if (window != WindowHandle::None && !FindOwned(window))
        return 0;
    // Shorter intervals are raised to USER_TIMER_MINIMUM.
    unsigned interval = std::max(elapseMs, USER_TIMER_MINIMUM);
    uint64_t due = GetTickCount64() + interval;
    // A thread timer ignores the id passed in and always gets a new one.
    if (window == WindowHandle::None) {
        // Thread timers get fresh ids so that independent users never replace each other's.
        id = queue->nextThreadTimerId++;
    } else {
        // The same window and id replace the existing entry's interval, due time and procedure
        // instead of adding a second entry.
        for (Timer& t : queue->timers) {
            if (t.window == window && t.id == id) {
                t.interval = interval;
                t.due = due;
                t.proc = proc;
                return id;
            }
        }
    }
    queue->timers.push_back(Timer{window, id, interval, due, proc});
    WakeQueueLocked(*queue);
    // A window timer set with id 0 is stored under 0 but reported as 1.
    return window == WindowHandle::None ? id : (id ? id : 1);
}

bool KillTimer(WindowHandle window, uintptr_t id) {
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::lock_guard lock(GetState().lock);
    // Removes only timers on the calling thread's queue; true when any matched.
    return std::erase_if(queue->timers, [&](const Timer& t) { return t.window == window && t.id == id; }) > 0;
}

} // namespace postern::platform
