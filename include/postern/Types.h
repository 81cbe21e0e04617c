#pragma once
// Types and window message numbers a host program shares with the library. Texts crossing this
// interface are byte strings in the library's code page (CP936 unless configured otherwise), not
// UTF-8.
#include <cstddef>
#include <cstdint>

namespace postern {

// A window of the library's window layer. The host program gets its own windows from the host API
// (postern/Host.h); every window handle it meets is one of these.
enum class WindowHandle : std::uintptr_t { None = 0 };

// One queued window message, as the host's loop takes it from the library and offers it to
// LoginController::PreTranslate before dispatching it.
struct Message {
    WindowHandle window = WindowHandle::None;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::uint32_t time = 0;
    std::int32_t x = 0; // pointer position, screen coordinates, when the message was queued
    std::int32_t y = 0;
};

// Message numbers a host program handles or sends.
enum MessageNumber : std::uint32_t {
    DestroyMessage = 0x0002,
    // Sent to the login window's own window, it asks for the second-phase login with the request
    // mode in wParam. Only a message the host sends counts; the window system's resize notice of the
    // same number does not.
    SecondPhaseRequestMessage = 0x0005,
    CloseMessage = 0x0010,
    QuitMessage = 0x0012,
    ContextMenuMessage = 0x007B,
    KeyDownMessage = 0x0100,
    KeyUpMessage = 0x0101,
    CharMessage = 0x0102,
    // Sent by the login window to the parent window it was opened with: wParam is the login window's
    // handle, lParam points to a ParentNotice valid only during the call. The host may close the
    // window, release the controller or stop the library from inside it (docs/host.md).
    ParentNotifyMessage = 0x2400,
    // Posted to a web view's parent by a command link of the application's own pages (wParam: the
    // command's number).
    AppMessage = 0x8000,
};

// What ParentNotifyMessage reports.
enum ParentNoticeCode : std::int32_t {
    NoticeCloseRequested = 0, // the user asked to close the login window; the host decides
    NoticeLoginCompleted = 2, // value1: the notice record (812 bytes) when the notice box is ticked, else 0
    NoticeLoginAccepted = 3,  // the login window may be closed
};

struct ParentNotice {
    std::int32_t code = 0;
    std::intptr_t value1 = 0; // holds an address for code 2, so it is pointer-sized
    std::intptr_t value2 = 0;
};

// The size of the notice record that ParentNotice code 2 points to.
inline constexpr std::size_t NoticeRecordSize = 812;

} // namespace postern
