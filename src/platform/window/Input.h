#pragma once
// Input entering the window layer. A backend calls these for what the user does; tests drive the
// headless backend through them. They produce the messages a real display would, routed to the window
// that holds the capture, else the window under the pointer (mouse), or the focus window (keys), and
// posted to that window's thread. Any thread may call them.
#include "platform/window/Window.h"

#include <string_view>

namespace postern::platform {

enum class MouseButton { Left, Right, Middle };

// Pointer moved to a screen position.
void InputMouseMove(int x, int y);
void InputMouseButton(MouseButton button, bool down);
// Positive deltas move away from the user; one notch is WHEEL_DELTA.
void InputMouseWheel(int delta);
// A virtual key went down or up: WM_KEYDOWN/WM_KEYUP, or WM_SYSKEYDOWN/WM_SYSKEYUP while Alt is down
// (and for F10). Character messages come from TranslateMessage.
void InputKey(unsigned virtualKey, bool down);
// Text committed by an input method, in the ANSI code page, to the focus window: one WM_IME_CHAR
// (lead byte << 8 | trail byte) per double-byte character, one WM_CHAR per single byte.
void InputText(std::string_view bytes);
// Text committed by an input method or a script, in UTF-8: each character the code page holds as
// InputText sends it, each other one as a WM_UNICHAR with its code (never as a stand-in such as '?').
// False, and nothing is sent, when the text is not UTF-8.
bool InputUnicodeText(std::string_view utf8);
// The display's toggle state of a lock key (VK_CAPITAL, VK_NUMLOCK, VK_SCROLL), for a toggle made while
// another program had the keyboard: no key message, but GetKeyState and GetKeyboardState of every
// thread report it from now on. False for any other key.
bool InputLockKeyState(unsigned virtualKey, bool toggled);

// An input method's composition (the text it shows in its own window, placed by the context's
// composition window, before committing it), to the focus window: WM_IME_STARTCOMPOSITION when one
// begins, WM_IME_COMPOSITION with GCS_COMPSTR each time its text changes, WM_IME_ENDCOMPOSITION when
// it ends, committed or dropped.
enum class CompositionStage { Start, Changed, End };
void InputComposition(CompositionStage stage);

// Forgets pointer, key and button state (between tests sharing a process).
void ResetInputState();

} // namespace postern::platform
