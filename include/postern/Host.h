#pragma once
// What a host program needs beside the controller: its own window (the parent of the login window),
// a message loop, a way to quit, pictures of windows and scripted input. The library holds the only
// window layer of the process, so a host takes these from the library instead of linking its own.
//
// Call everything on the host's user-interface thread (the thread that calls StartLibrary). Texts are
// in the library's code page unless a name says UTF-8.
//
// A minimal loop:
//
//     postern::Message message;
//     while (PosternHostGetMessage(&message, -1) > 0) {
//         bool key = message.message >= postern::KeyDownMessage && message.message <= postern::CharMessage;
//         if (!key || controller->PreTranslate(&message) == 0)
//             PosternHostDispatchMessage(&message);
//     }
#include <postern/Postern.h>
#include <postern/Types.h>

#include <cstdint>

extern "C" {

// Chooses the display before StartLibrary: "headless" (a virtual screen of 1024 x 768 in memory) or
// "gtk" (real windows on an X display). 1 when that display is in use from now on; 0 when the name is
// unknown, the display cannot be opened, or a display was already chosen (by an earlier call or by
// anything that made a window). Without a call the library reads POSTERN_PLATFORM, else headless.
POSTERN_EXPORT std::int32_t PosternHostSetPlatform(const char* name);
// The name of the display in use (choosing the default one if none was chosen yet).
POSTERN_EXPORT const char* PosternHostPlatform();
// 1 when the library was built with the named display, else 0. Chooses nothing.
POSTERN_EXPORT std::int32_t PosternHostHasPlatform(const char* name);

// The procedure of a host window: called for every message the window receives. Pass what you do
// not handle to PosternHostDefaultProc and return its answer.
typedef std::intptr_t (*PosternHostWindowProc)(void* context, postern::WindowHandle window,
                                               std::uint32_t message, std::uintptr_t wParam,
                                               std::intptr_t lParam);
// A plain top-level window that is never shown: it receives ParentNotifyMessage and owns the login
// window opened with it as parent. proc may be null (every message then gets the default handling);
// context is handed to proc unchanged. None on failure.
POSTERN_EXPORT postern::WindowHandle PosternHostCreateWindow(const char* title, PosternHostWindowProc proc,
                                                             void* context);
// Destroys a window made by PosternHostCreateWindow (and the windows it owns); 1, or 0 for any
// other handle.
POSTERN_EXPORT std::int32_t PosternHostDestroyWindow(postern::WindowHandle window);
// The default handling of a message (CloseMessage, for one, destroys the window).
POSTERN_EXPORT std::intptr_t PosternHostDefaultProc(postern::WindowHandle window, std::uint32_t message,
                                                    std::uintptr_t wParam, std::intptr_t lParam);

// Takes the next message of this thread, waiting at most timeoutMs milliseconds (negative: no
// limit). 1: a message to offer to PreTranslate and then dispatch; 0: QuitMessage (wParam holds the
// exit code), the loop should end; -1: the time ran out; -2: message is null.
POSTERN_EXPORT std::int32_t PosternHostGetMessage(postern::Message* message, std::int32_t timeoutMs);
// Turns key presses into character messages (queued behind them) and hands the message to its
// window's procedure; the procedure's answer.
POSTERN_EXPORT std::intptr_t PosternHostDispatchMessage(const postern::Message* message);
// Queues QuitMessage for this thread: PosternHostGetMessage returns 0 once the messages before it are
// taken.
POSTERN_EXPORT void PosternHostPostQuit(std::int32_t exitCode);

// Saves what a visible window and its child windows show as a PNG file of the window's size: 8-bit
// RGBA, pixels outside the window's region fully transparent. Windows it owns (pop-ups) are not in
// the picture. 1, or 0 when the window is not visible or the file cannot be written.
POSTERN_EXPORT std::int32_t PosternHostSaveWindowPicture(postern::WindowHandle window, const char* path);
// Saves what the whole screen shows, pop-ups included (a balloon tip, an open drop-down list), as an
// opaque PNG file of the screen's size. 1, or 0 when the display cannot capture its screen or the
// file cannot be written.
POSTERN_EXPORT std::int32_t PosternHostSaveScreenPicture(const char* path);
// A lower bound of the frames the library's toolkit has drawn in one of its windows (such as the
// login window) since the window opened; 0 for other windows. Once it is 1 or more, the window shows
// its content and a picture of it is worth taking.
POSTERN_EXPORT std::int32_t PosternHostFramesDrawn(postern::WindowHandle window);

// Scripted input, as a person would give it: it arrives through the window layer's input path (on
// the gtk display it is synthesized in the same way, not sent through the X server).
// A left click at client coordinates of a window; 0 when it is not a window.
POSTERN_EXPORT std::int32_t PosternHostClick(postern::WindowHandle window, std::int32_t x, std::int32_t y);
// Text typed into the focused window, as an input method commits it. 0 (and nothing typed) for a
// text the code page cannot hold or that is not UTF-8.
POSTERN_EXPORT std::int32_t PosternHostTypeText(const char* utf8);
// A key pressed and released, by its X key name: Tab, Return, BackSpace, Escape, Caps_Lock, Left,
// Right, Up, Down, Home, End, Delete, Insert, space, F1 to F12, a to z (A to Z with Shift held), 0 to
// 9. 0 for another name.
POSTERN_EXPORT std::int32_t PosternHostPressKey(const char* keyName);

// Hears the login window's status line: called each time the window shows a status text, with the
// whole text (the line itself shows a long one cut), in the code page and valid during the call,
// and its colour as ARGB. window is the one Open returned. Called on the user-interface thread from
// inside the window's own work; the listener may close the window, release the controller or stop
// the library (docs/host.md), and hears nothing more from that window afterwards.
typedef void (*PosternHostStatusProc)(void* context, postern::WindowHandle window, const char* text,
                                      std::uint32_t colour);
// Sets the one status listener (proc null: none); context is handed to proc unchanged. Returns 1.
POSTERN_EXPORT std::int32_t PosternHostSetStatusListener(PosternHostStatusProc proc, void* context);

// Converts a text between the library's code page and UTF-8 into buffer (always NUL-terminated when
// size > 0). Returns the length the whole conversion needs without the NUL; compare it with size to
// see whether it was cut. Characters that cannot be converted become U+FFFD or '?'. -1 for a null
// text, or a null buffer with a non-zero size.
POSTERN_EXPORT std::int32_t PosternHostTextToUtf8(const char* text, char* buffer, std::int32_t size);
POSTERN_EXPORT std::int32_t PosternHostTextFromUtf8(const char* utf8, char* buffer, std::int32_t size);

} // extern "C"

namespace postern {
using HostSetPlatformFunction = std::int32_t (*)(const char*);
using HostPlatformFunction = const char* (*)();
using HostHasPlatformFunction = std::int32_t (*)(const char*);
using HostCreateWindowFunction = WindowHandle (*)(const char*, PosternHostWindowProc, void*);
using HostDestroyWindowFunction = std::int32_t (*)(WindowHandle);
using HostDefaultProcFunction = std::intptr_t (*)(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t);
using HostGetMessageFunction = std::int32_t (*)(Message*, std::int32_t);
using HostDispatchMessageFunction = std::intptr_t (*)(const Message*);
using HostPostQuitFunction = void (*)(std::int32_t);
using HostSaveWindowPictureFunction = std::int32_t (*)(WindowHandle, const char*);
using HostSaveScreenPictureFunction = std::int32_t (*)(const char*);
using HostFramesDrawnFunction = std::int32_t (*)(WindowHandle);
using HostClickFunction = std::int32_t (*)(WindowHandle, std::int32_t, std::int32_t);
using HostTypeTextFunction = std::int32_t (*)(const char*);
using HostPressKeyFunction = std::int32_t (*)(const char*);
using HostSetStatusListenerFunction = std::int32_t (*)(PosternHostStatusProc, void*);
using HostTextConvertFunction = std::int32_t (*)(const char*, char*, std::int32_t);
} // namespace postern
