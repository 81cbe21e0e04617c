/*
 * Every message delivered to windows of two test classes is recorded into one process-wide,
 * mutex-guarded log, and a test can answer chosen messages through a hook before DefWindowProc
 * handles them. WindowTest's SetUp registers the classes, resets input state, empties the log and
 * drops the hook. Make creates windows and remembers them so that TearDown can destroy the
 * survivors, drain the queue and then clear the hook. Tests read the log through Messages (one
 * window, optionally filtered by message number) or Of (one message number), each working on a
 * copy taken under the lock.
 */
#pragma once
// A recording window class shared by the window-layer tests.
#include "platform/window/Input.h"
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace window_tests {

using namespace postern::platform;

struct Logged {
    WindowHandle hwnd;
    unsigned message;
    WParam wParam;
    LParam lParam;
};

// Every message a recording window receives, in order, plus per-message answers.
class Recorder {
public:
    // A function-local static gives one recorder, shared by all windows and tests and created on
    // first use.
    static Recorder& Get() {
        static Recorder recorder;
        return recorder;
    }
    void Clear() {
        std::lock_guard lock(lock_);
        log_.clear();
    }
    // Returns a copy, so callers can iterate without holding the lock while Record appends.
    std::vector<Logged> Log() {
        std::lock_guard lock(lock_);
        return log_;
    }
    // Messages of one window, in order, optionally limited to a set of message numbers.
    std::vector<unsigned> Messages(WindowHandle window, std::vector<unsigned> only = {}) {
        std::vector<unsigned> out;
        for (const Logged& l : Log())
            if (l.hwnd == window &&
                (only.empty() || std::find(only.begin(), only.end(), l.message) != only.end()))
                out.push_back(l.message);
        return out;
    }
    std::vector<Logged> Of(unsigned message) {
        std::vector<Logged> out;
        for (const Logged& l : Log())
            if (l.message == message)
                out.push_back(l);
        return out;
    }
    void Record(WindowHandle w, unsigned m, WParam wp, LParam lp) {
        std::lock_guard lock(lock_);
        log_.push_back(Logged{w, m, wp, lp});
    }
    // A hook that may answer a message instead of DefWindowProc.
    std::function<bool(WindowHandle, unsigned, WParam, LParam, LResult&)> hook;

private:
    std::mutex lock_;
    std::vector<Logged> log_;
};

inline LResult RecordingProc(WindowHandle w, unsigned m, WParam wp, LParam lp) {
    Recorder::Get().Record(w, m, wp, lp);
    LResult result = 0;
    // A hook that returns true supplies result itself; a false return or no hook falls through to
    // DefWindowProc.
    if (Recorder::Get().hook && Recorder::Get().hook(w, m, wp, lp, result))
        return result;
    return DefWindowProc(w, m, wp, lp);
}

constexpr const char* RecordingClass = "PosternTestRecorder";
constexpr const char* DoubleClickClass = "PosternTestDoubleClick";

// Both classes share the procedure and 16 bytes of window extra, but only the second adds
// CS_DBLCLKS. The RegisterClass results are not checked.
inline void RegisterRecordingClasses() {
    WindowClass wc;
    wc.proc = RecordingProc;
    wc.windowExtra = 16;
    wc.className = RecordingClass;
    RegisterClass(wc);
    wc.className = DoubleClickClass;
    wc.style = CS_DBLCLKS;
    RegisterClass(wc);
}

// Dispatches everything that is queued (including paint and due timers) without waiting.
inline void Pump() {
    Msg msg;
    // The guard caps a drain at 10000 messages, so a window that keeps posting cannot hang the
    // pump.
    for (int guard = 0; guard < 10000 && PeekMessage(&msg, WindowHandle::None, 0, 0, PM_REMOVE); ++guard) {
        TranslateMessage(msg);
        DispatchMessage(msg);
    }
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterRecordingClasses();
        ResetInputState();
        Recorder::Get().Clear();
        Recorder::Get().hook = nullptr;
    }
    void TearDown() override {
        for (WindowHandle w : created_)
            if (IsWindow(w))
                DestroyWindow(w);
        // Messages queued by the destruction are handled here instead of reaching the next test's
        // log.
        Pump();
        // The hook is cleared only after the pump, so it can still answer messages sent during
        // destruction.
        Recorder::Get().hook = nullptr;
    }
    WindowHandle Make(uint32_t style, int x, int y, int w, int h, WindowHandle parent = WindowHandle::None,
                      const char* cls = RecordingClass, uint32_t exStyle = 0) {
        WindowHandle handle =
            CreateWindowEx(exStyle, cls, "test", style, x, y, w, h, parent, 0, nullptr, nullptr);
        // The handle is kept even if creation failed; the IsWindow check in TearDown skips such
        // handles.
        created_.push_back(handle);
        return handle;
    }
    std::vector<WindowHandle> created_;
};

} // namespace window_tests
