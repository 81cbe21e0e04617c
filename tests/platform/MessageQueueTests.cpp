/*
 * Tests of the emulated window message queue, driven through the WindowTest fixture: Make creates
 * windows, Pump drains the queue, and Recorder logs or intercepts what window procedures receive.
 * The cases cover posting and filtered retrieval, the order in which posted messages, quit,
 * synthesised paint and timers come out, and paint generation and validation. Timers are checked
 * by id and by callback. Across threads, posts from many threads, sends that run on the owner's
 * thread, mutual sends that must not deadlock, and sends whose target thread ends are each tested.
 */
#include "WindowTestSupport.h"

#include "platform/os/ManualResetEvent.h"

#include <atomic>
#include <thread>

using namespace window_tests;

TEST_F(WindowTest, PostedMessagesComeInOrderAndFiltersSelect) {
    WindowHandle a = Make(WS_POPUP, 0, 0, 10, 10);
    WindowHandle b = Make(WS_POPUP, 0, 0, 10, 10);
    WindowHandle child = Make(WS_CHILD, 0, 0, 5, 5, a);
    Pump();
    PostMessage(a, WM_USER + 1, 1, 0);
    PostMessage(b, WM_USER + 2, 2, 0);
    PostMessage(child, WM_USER + 3, 3, 0);
    // A post with WindowHandle::None belongs to no window, so only an unfiltered read returns it,
    // and it arrives with hwnd None.
    PostMessage(WindowHandle::None, WM_APP, 4, 0);

    Msg msg;
    // Looking without removing leaves the message first in line.
    ASSERT_TRUE(PeekMessage(&msg, WindowHandle::None, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    // A window filter takes that window and its children; a range filter skips others.
    ASSERT_TRUE(PeekMessage(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2u);
    // The range admits only WM_USER+3, so a's own WM_USER+1 at the head is skipped and the child's
    // message, which matches filter a through its parent, is taken from behind it.
    ASSERT_TRUE(PeekMessage(&msg, a, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, child);
    // b's only message has already been removed.
    EXPECT_FALSE(PeekMessage(&msg, b, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessage(&msg, a, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    ASSERT_TRUE(GetMessage(&msg, WindowHandle::None, 0, 0) > 0);
    EXPECT_EQ(msg.message, WM_APP);
    EXPECT_EQ(msg.hwnd, WindowHandle::None);
    EXPECT_FALSE(PeekMessage(&msg, WindowHandle::None, 0, 0, PM_REMOVE));
    // A handle that names no window makes GetMessage return -1 rather than wait or return 0.
    EXPECT_EQ(GetMessage(&msg, static_cast<WindowHandle>(0x99999999ull), 0, 0), -1);
}

TEST_F(WindowTest, QuitComesAfterPostedMessagesThenPaintThenTimers) {
    WindowHandle w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    Pump(); // the first paint
    InvalidateRect(w, nullptr, false);
    SetTimer(w, 7, 10, nullptr);
    // Sleeping twice the 10 ms interval makes the timer already due before the post and the quit,
    // so its place at the end shows priority, not timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PostMessage(w, WM_USER, 0, 0);
    PostQuitMessage(3);
    Msg msg;
    std::vector<unsigned> order;
    int result = 1;
    // GetMessage returns a positive value for ordinary messages and 0 for WM_QUIT, so the loop
    // stops with the quit message left in msg.
    while ((result = GetMessage(&msg, WindowHandle::None, 0, 0)) > 0)
        order.push_back(msg.message);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(msg.message, WM_QUIT);
    // The code given to PostQuitMessage arrives as wParam.
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(order, (std::vector<unsigned>{WM_USER}));
    // Quit is delivered once; what remains is the paint, then the timer.
    ASSERT_TRUE(PeekMessage(&msg, WindowHandle::None, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    // Paint keeps coming until the window is validated, so without this dispatch the next peek
    // would return WM_PAINT again instead of the timer.
    DispatchMessage(msg); // DefWindowProc validates
    ASSERT_TRUE(PeekMessage(&msg, WindowHandle::None, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 7u);
    KillTimer(w, 7);
}

// Paint is synthesised from window state rather than queued: a hidden window gets none, a visible
// one gets it on every read until BeginPaint/EndPaint validate it.
TEST_F(WindowTest, PaintIsGeneratedForInvalidVisibleWindowsUntilValidated) {
    WindowHandle w = Make(WS_POPUP, 0, 0, 100, 100);
    Msg msg;
    InvalidateRect(w, nullptr, false);
    EXPECT_FALSE(PeekMessage(&msg, WindowHandle::None, WM_PAINT, WM_PAINT, PM_REMOVE)); // hidden
    ShowWindow(w, SW_SHOW);
    ASSERT_TRUE(PeekMessage(&msg, WindowHandle::None, WM_PAINT, WM_PAINT, PM_REMOVE));
    // Not validated yet: it comes again.
    ASSERT_TRUE(PeekMessage(&msg, WindowHandle::None, WM_PAINT, WM_PAINT, PM_REMOVE));
    PaintStruct ps;
    BeginPaint(w, &ps);
    EXPECT_EQ(ps.paint, (Rect{0, 0, 100, 100}));
    EXPECT_TRUE(ps.erase);
    EndPaint(w, ps);
    EXPECT_FALSE(PeekMessage(&msg, WindowHandle::None, WM_PAINT, WM_PAINT, PM_REMOVE));

    Rect r1{10, 10, 20, 20}, r2{50, 60, 70, 80};
    InvalidateRect(w, &r1, false);
    InvalidateRect(w, &r2, false);
    Rect update;
    ASSERT_TRUE(GetUpdateRect(w, &update));
    // The two invalid areas are reported as their bounding rectangle: left and top from r1 (10,
    // 10), right and bottom from r2 (70, 80).
    EXPECT_EQ(update, (Rect{10, 10, 70, 80}));
    Rect band{0, 0, 100, 40};
    ValidateRect(w, &band);
    GetUpdateRect(w, &update);
    // Validating y 0..40 cuts the top of that bounding rectangle, so only y 40..80 remains
    // invalid.
    EXPECT_EQ(update, (Rect{10, 40, 70, 80}));
    // UpdateWindow paints at once, without the queue.
    Recorder::Get().Clear();
    UpdateWindow(w);
    // The paint is recorded without any peek or pump, so UpdateWindow delivered it directly.
    EXPECT_EQ(Recorder::Get().Messages(w, {WM_PAINT}), (std::vector<unsigned>{WM_PAINT}));
    // With a null rectangle GetUpdateRect only reports whether anything is still invalid.
    EXPECT_FALSE(GetUpdateRect(w, nullptr));
}

TEST_F(WindowTest, RedrawWindowInvalidatesChildrenOnRequestAndPaintsNowOnItsOwnThread) {
    WindowHandle top = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    WindowHandle child = Make(WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, top);
    Pump();
    Recorder::Get().Clear();
    Rect area{0, 0, 50, 50};
    // RDW_NOCHILDREN keeps the invalidation on top alone; RDW_UPDATENOW delivers the paint before
    // RedrawWindow returns.
    RedrawWindow(top, &area, RDW_INVALIDATE | RDW_NOCHILDREN | RDW_UPDATENOW);
    EXPECT_EQ(Recorder::Get().Messages(top, {WM_PAINT}).size(), 1u); // sent, not queued
    // The child at 10..30 lies inside the 0..50 area, yet stays valid because of RDW_NOCHILDREN.
    EXPECT_FALSE(GetUpdateRect(child, nullptr));
    RedrawWindow(top, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    EXPECT_TRUE(GetUpdateRect(top, nullptr));
    EXPECT_TRUE(GetUpdateRect(child, nullptr));
    Pump();
    // Pump dispatches the paints and their default handling validates each window, leaving the
    // child with no update region.
    EXPECT_FALSE(GetUpdateRect(child, nullptr));
    // A hidden parent hides the child's pending paint too.
    InvalidateRect(child, nullptr, false);
    ShowWindow(top, SW_HIDE);
    Msg msg;
    EXPECT_FALSE(PeekMessage(&msg, WindowHandle::None, WM_PAINT, WM_PAINT, PM_REMOVE));
}

namespace {
// Counts CountingTimerProc calls; it is never reset, so the test only asks for at least one call.
std::atomic<int> timerProcCalls{0};
void CountingTimerProc(WindowHandle, unsigned, uintptr_t, uint32_t) {
    ++timerProcCalls;
}
} // namespace

TEST_F(WindowTest, TimersFireRepeatedlyUntilKilled) {
    WindowHandle w = Make(WS_POPUP, 0, 0, 10, 10);
    Pump();
    // A timer bound to a window returns the id the caller asked for.
    EXPECT_EQ(SetTimer(w, 5, 10, nullptr), 5u);
    // With no window the id argument is not used as the id: each call returns a new nonzero id, so
    // two calls differ.
    uintptr_t threadTimer = SetTimer(WindowHandle::None, 0, 10, CountingTimerProc);
    uintptr_t otherThreadTimer = SetTimer(WindowHandle::None, 0, 10, CountingTimerProc);
    EXPECT_NE(threadTimer, 0u);
    EXPECT_NE(threadTimer, otherThreadTimer);
    KillTimer(WindowHandle::None, otherThreadTimer);
    int windowTicks = 0;
    Msg msg;
    // The loop dispatches every message it gets, so thread-timer messages reach CountingTimerProc
    // while the window timer is counted to three.
    while (windowTicks < 3 && GetMessage(&msg, WindowHandle::None, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == w) {
            EXPECT_EQ(msg.wParam, 5u);
            ++windowTicks;
        }
        DispatchMessage(msg);
    }
    EXPECT_EQ(windowTicks, 3);
    EXPECT_GE(timerProcCalls.load(), 1);
    EXPECT_TRUE(KillTimer(w, 5));
    EXPECT_TRUE(KillTimer(WindowHandle::None, threadTimer));
    // The id is already gone, so a second kill fails.
    EXPECT_FALSE(KillTimer(w, 5));
    // WaitMessage returns false when nothing arrives within 30 ms; with both timers killed, three
    // 10 ms intervals pass without a WM_TIMER.
    EXPECT_FALSE(WaitMessage(30)); // nothing fires any more
}

TEST_F(WindowTest, PostsFromManyThreadsArriveCompleteAndInPerThreadOrder) {
    WindowHandle w = Make(WS_POPUP, 0, 0, 10, 10);
    Pump();
    // Each thread posts WM_USER+t with wParam 0..199, so a message names its sender and its place
    // in that sender's sequence.
    constexpr int Threads = 4, PerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([w, t] {
            for (int i = 0; i < PerThread; ++i)
                EXPECT_TRUE(PostMessage(w, WM_USER + t, static_cast<WParam>(i), 0));
        });
    std::vector<int> next(Threads, 0);
    int received = 0;
    Msg msg;
    while (received < Threads * PerThread &&
           GetMessage(&msg, WindowHandle::None, WM_USER, WM_USER + Threads) > 0) {
        int t = static_cast<int>(msg.message - WM_USER);
        // Only per-sender order is required: after wParam 0 and 1 from thread 2, next[2] is 2 and
        // the next WM_USER+2 must carry 2; threads may interleave freely.
        EXPECT_EQ(static_cast<int>(msg.wParam), next[t]);
        next[t] = static_cast<int>(msg.wParam) + 1;
        ++received;
    }
    // Posts do not wait for the receiver, so the threads are joined only after everything has been
    // read.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(received, Threads * PerThread);
}

TEST_F(WindowTest, SendFromAnotherThreadWaitsForTheOwnersLoopAndRunsThere) {
    std::atomic<uint64_t> handledOn{0};
    // The hook answers WM_USER with twice its wParam (21 gives 42) and records the thread that ran
    // it.
    Recorder::Get().hook = [&](WindowHandle, unsigned m, WParam wp, LParam, LResult& r) {
        if (m != WM_USER)
            return false;
        handledOn = GetCurrentThreadId();
        r = static_cast<LResult>(wp * 2);
        return true;
    };
    WindowHandle w = Make(WS_POPUP, 0, 0, 10, 10);
    Pump();
    std::atomic<bool> sent{false};
    LResult answer = 0;
    std::thread sender([&] {
        answer = SendMessage(w, WM_USER, 21, 0);
        sent = true;
    });
    // Nothing happens until this thread looks at its queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // After 30 ms the sender is still blocked, since this thread, which owns w, has not read its
    // queue.
    EXPECT_FALSE(sent.load());
    for (int i = 0; i < 200 && !sent; ++i) {
        Msg msg;
        // A non-removing peek is enough for the pending send to be handled here.
        PeekMessage(&msg, WindowHandle::None, 0, 0, PM_NOREMOVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sender.join();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(handledOn.load(), GetCurrentThreadId());
}

TEST_F(WindowTest, ThreadsSendingToEachOtherDoNotDeadlock) {
    // The worker owns a window and sends to ours while we are sending to its window.
    WindowHandle mine = Make(WS_POPUP, 0, 0, 10, 10);
    Pump();
    ManualResetEvent ready, done;
    // Atomic because the worker writes the handle while the hook may read it on either thread.
    std::atomic<WindowHandle> theirs{WindowHandle::None};
    Recorder::Get().hook = [&](WindowHandle w, unsigned m, WParam, LParam, LResult& r) {
        if (w == mine && m == WM_USER + 5) {
            r = 5;
            return true;
        }
        if (w == theirs.load() && m == WM_USER + 6) {
            // On the worker thread: call back into the main thread, which is blocked in its own send.
            r = SendMessage(mine, WM_USER + 5, 0, 0) + 1;
            return true;
        }
        return false;
    };
    std::thread worker([&] {
        theirs = CreateWindowEx(0, RecordingClass, "", WS_POPUP, 0, 0, 5, 5, WindowHandle::None, 0, nullptr,
                                nullptr);
        ready.Set();
        Msg msg;
        while (!done.IsSet()) {
            // The 10 ms timeout lets the loop re-check done even when no message arrives.
            if (!WaitMessage(10))
                continue;
            while (PeekMessage(&msg, WindowHandle::None, 0, 0, PM_REMOVE))
                DispatchMessage(msg);
        }
        // The window is destroyed by the thread that created it.
        DestroyWindow(theirs);
    });
    ready.Wait();
    EXPECT_EQ(SendMessage(theirs, WM_USER + 6, 0, 0), 6);
    done.Set();
    worker.join();
}

TEST_F(WindowTest, SendToAThreadThatEndsOrAWindowThatGoesIsAnsweredWithZero) {
    ManualResetEvent created, release;
    WindowHandle theirs = WindowHandle::None;
    std::thread owner([&] {
        theirs = CreateWindowEx(0, RecordingClass, "", WS_POPUP, 0, 0, 5, 5, WindowHandle::None, 0, nullptr,
                                nullptr);
        created.Set();
        // The owner blocks without reading its queue, so the send stays pending.
        release.Wait();
        // Ends without ever looking at its queue; its window goes with it.
    });
    created.Wait();
    std::atomic<bool> returned{false};
    LResult result = -1;
    std::thread sender([&] {
        result = SendMessage(theirs, WM_USER, 0, 0);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load());
    release.Set();
    // Once the owner thread ends and its window goes, the blocked send returns with 0.
    owner.join();
    sender.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(IsWindow(theirs));
    // Posting to the destroyed handle fails.
    EXPECT_FALSE(PostMessage(theirs, WM_USER, 0, 0));
}
