#pragma once
// The clipboard: text in the ANSI code page. Open it, then empty, set or read it, then close it; while
// one thread has it open, another's OpenClipboard fails. A display with a clipboard of its own (the
// desktop's, shared with other programs) holds the text; without one it is kept in the process.
#include "platform/window/Window.h"

#include <string>
#include <string_view>

namespace postern::platform {

constexpr unsigned CF_TEXT = 1;

// False while another thread has it open. The owner may be None.
bool OpenClipboard(WindowHandle owner);
// False when the calling thread has not opened it.
bool CloseClipboard();
bool EmptyClipboard();
// CF_TEXT only; the text ends at its first NUL. False for another format or when not open.
bool SetClipboardData(unsigned format, std::string_view data);
// CF_TEXT only: false when not open, for another format, or when the clipboard holds no text.
bool GetClipboardData(unsigned format, std::string* data);

} // namespace postern::platform
