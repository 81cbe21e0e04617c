/*
 * Builds a visible 400×300 popup parent on a headless 1024×768 screen under code page 936, and
 * sends every message it gets through the static ParentProc. The window class holds a plain
 * function pointer, so the static `current` points at the running test, letting the procedure
 * reach that test's `notifications` and `answer`. SetUp sets `current`, and TearDown clears it
 * after destroying the parent and pumping. WM_COMMAND is recorded as (low word, high word) before
 * `answer` sees the message. Anything `answer` declines, and any message while no test is current,
 * falls to DefWindowProc.
 */
#pragma once
// A parent window for the control tests: it records the notifications its controls send and lets a test
// answer the owner-draw and colour requests.
#include "NativeTestSupport.h"

#include "native/NativeControls.h"
#include "platform/headless/HeadlessScreen.h"
#include "platform/window/Window.h"

#include <functional>
#include <utility>
#include <vector>

namespace postern::testing {

using namespace postern::native;
using platform::LParam;
using platform::LResult;
using platform::Rect;
using platform::WindowHandle;
using platform::WParam;

struct Notification {
    unsigned id;
    unsigned code;
    bool operator==(const Notification&) const = default;
};

class ControlTest : public ::testing::Test {
protected:
    static constexpr const char* ParentClass = "PosternNativeTestParent";
    // ParentProc reaches the running fixture through this pointer, since a window procedure gets
    // no object; only one test may use it at a time.
    static inline ControlTest* current = nullptr;

    void SetUp() override {
        ASSERT_TRUE(platform::SetActiveCodePage(936));
        ASSERT_TRUE(RegisterNativeControls());
        platform::WindowClass wc;
        wc.className = ParentClass;
        wc.proc = ParentProc;
        platform::RegisterClass(wc); // once per process; later calls find it registered
        // Set before the parent and its children exist, so notifications sent while they are being
        // created already reach this fixture.
        current = this;
        platform::headless::SetScreenSize(1024, 768);
        parent = platform::CreateWindowEx(0, ParentClass, "", platform::WS_POPUP | platform::WS_VISIBLE, 0, 0,
                                          400, 300, WindowHandle::None, 0, nullptr, nullptr);
        ASSERT_NE(WindowHandle::None, parent);
        font = CreateFontIndirect(TestLogFont());
        ASSERT_NE(FontHandle::None, font);
    }
    void TearDown() override {
        platform::DestroyWindow(parent);
        // Destroying the parent can queue further messages; they are dispatched here while the
        // font still exists and `current` still points at this test.
        Pump();
        DeleteFont(font);
        current = nullptr;
    }

    static LResult ParentProc(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
        // Matching the handle keeps messages for other windows of this class, and messages sent
        // before `parent` is assigned, out of the record.
        if (current && w == current->parent) {
            if (message == platform::WM_COMMAND)
                current->notifications.push_back({platform::LoWord(wParam), platform::HiWord(wParam)});
            // A message is still recorded even when the callback then claims it; a claimed message
            // returns the callback's result and skips DefWindowProc.
            if (current->answer) {
                LResult result = 0;
                if (current->answer(message, wParam, lParam, result))
                    return result;
            }
        }
        return platform::DefWindowProc(w, message, wParam, lParam);
    }

    // The default id of 7 is what shows up as the low word of the parent's WM_COMMAND, and so as
    // Notification::id.
    WindowHandle Make(const char* cls, uint32_t style, int x, int y, int w, int h, const char* text = "",
                      uintptr_t id = 7) {
        WindowHandle control =
            platform::CreateWindowEx(0, cls, text, platform::WS_CHILD | platform::WS_VISIBLE | style, x, y, w,
                                     h, parent, id, nullptr, nullptr);
        EXPECT_NE(WindowHandle::None, control);
        // Every control draws with the test font, so its pixels can be compared with
        // ReferenceFont's rendering of the same text.
        platform::SendMessage(control, platform::WM_SETFONT, static_cast<WParam>(font), 0);
        return control;
    }

    static LResult Send(WindowHandle w, unsigned message, WParam wParam = 0, LParam lParam = 0) {
        return platform::SendMessage(w, message, wParam, lParam);
    }
    static LParam Text(const char* text) { return reinterpret_cast<LParam>(text); }

    // Handles whatever is queued, paints included.
    static void Pump() {
        platform::Msg msg;
        // The cap of 10000 messages stops a window that keeps queueing work, such as repaints,
        // from hanging the test.
        for (int i = 0;
             i < 10000 && platform::PeekMessage(&msg, WindowHandle::None, 0, 0, platform::PM_REMOVE); ++i)
            platform::DispatchMessage(msg);
    }

    // A rectangle of the composed screen as a picture.
    static std::unique_ptr<PixelBuffer> Capture(const Rect& screen) {
        Pump();
        platform::headless::Framebuffer fb = platform::headless::CaptureScreen();
        auto picture = PixelBuffer::Create(screen.Width(), screen.Height(), 0);
        for (int y = 0; y < screen.Height(); ++y)
            for (int x = 0; x < screen.Width(); ++x)
                picture->At(x, y) = fb.At(screen.left + x, screen.top + y);
        return picture;
    }
    static Rect ScreenRect(WindowHandle w) {
        Rect r;
        platform::GetWindowRect(w, &r);
        return r;
    }

    WindowHandle parent = WindowHandle::None;
    FontHandle font = FontHandle::None;
    std::vector<Notification> notifications;
    // Returns true after setting the LResult to claim a message; returning false leaves it to
    // DefWindowProc.
    std::function<bool(unsigned, WParam, LParam, LResult&)> answer;
};

} // namespace postern::testing
