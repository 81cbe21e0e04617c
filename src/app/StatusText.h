#pragma once
// The texts of the login window's status line: bounded formatting (texts from a server are only
// ever arguments, never formats), the line's 30-character cut with the whole text kept as the tip,
// the event form with the local time, and the text for each login result status.
#include "session/SessionRecords.h"

#include <cstdarg>
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace postern {

// The buffers the status line and the event line are formatted into (the terminator included).
constexpr size_t StatusFormatCapacity = 8192;
constexpr size_t EventFormatCapacity = 4096;

// printf-style formatting into at most capacity - 1 bytes; a longer result is cut on a character
// boundary of the code page.
std::string FormatBounded(size_t capacity, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string FormatBoundedV(size_t capacity, const char* format, va_list arguments)
    __attribute__((format(printf, 2, 0)));

// A text of this many characters or more is shown cut to that many, with the continuation mark.
constexpr size_t StatusLineCharacters = 30;

struct StatusLine {
    std::string shown; // what the label shows
    std::string tip;   // the whole text when it was cut, else empty
};
StatusLine MakeStatusLine(std::string_view text);

// The event form: the local time as HH:MM:SS, a blank, then the text (shown as it is).
std::string EventText(const std::tm& localTime, std::string_view text);
// The same at the current local time.
std::string EventTextNow(std::string_view text);

// Statuses above this one count as any other status.
constexpr int HighestLoginStatus = 152;

// The result text for a login reply's status: its own text for statuses 1 and 11, a fixed text for
// the statuses the server names, a numbered text for every other one.
std::string LoginResultText(const LoginResultRecord& reply);

} // namespace postern
