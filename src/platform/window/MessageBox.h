#pragma once
// Modal message boxes. A backend shows them; without one (headless) the box is written to standard
// error and answered by a policy that tests can set.
#include "platform/os/Types.h"

#include <functional>
#include <string>

namespace postern::platform {

// Button sets and icons (the numbers are part of the interfaces that use them).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct MessageBoxRequest {
    WindowHandle owner;
    std::string text;
    std::string caption;
    unsigned type;
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Shows a box and returns the button pressed.
int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption, unsigned type);

// Replaces how boxes are answered (a backend installs its dialog; tests record and answer). An empty
// handler restores the default: write to standard error and answer with the first button.
void SetMessageBoxHandler(MessageBoxHandler handler);

} // namespace postern::platform
