/*
 * Turns login statuses and free texts into the status line's texts. FormatBoundedV formats into a
 * buffer of the caller's capacity and, when the result is longer, formats it whole a second time
 * so that FitToCharacters can cut it on a character boundary. FormatBounded, EventText and
 * LoginResultText all go through it. MakeStatusLine cuts by characters rather than bytes and keeps
 * the whole text as the tip. LoginResultText picks the reply's own text, a table entry or a
 * numbered fallback by status.
 */
#include "app/StatusText.h"

#include "app/TextFields.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace postern {

namespace {

// Follows a status text that was cut to the status line's length.
constexpr std::string_view ContinuationMark = "...";
// The text goes in with an explicit length (%.*s), so a view that is not zero-terminated is
// printed only up to its own end.
constexpr const char* EventFormat = "%02d:%02d:%02d %.*s";
constexpr const char* OtherStatusFormat = "Login failed (status %d).";

// One row of the table below: a status number and its fixed text.
struct StatusText {
    int status;
    const char* text;
};

// One text per status the server names; statuses sharing a meaning share a text.
constexpr StatusText StatusTexts[] = {
    {0, "Logged in."},
    {2, "This account is not activated yet. Please finish on the account page."},
    {3, "The account name or the password is wrong."},
    {4, "The account name or the password is wrong."},
    {5, "This account is locked."},
    {6, "This account is suspended."},
    {7, "This account is already logged in."},
    {8, "The server is full. Please try again later."},
    {9, "The server is under maintenance. Please try again later."},
    {10, "This program is out of date. Please update it."},
    {12, "Too many failed attempts. Please wait a few minutes."},
    {13, "Logins from this address are not allowed."},
    {15, "The updated terms of use must be accepted first."},
    {113, "The updated terms of use must be accepted first."},
    {51, "The account service is not available right now."},
    {52, "The account service did not answer in time."},
    {53, "The login has expired. Please log in again."},
    {54, "The account service is busy. Please try again shortly."},
    {66, "The account service is busy. Please try again shortly."},
    {61, "This account has no time left."},
    {62, "The subscription of this account has ended."},
    {63, "This account may not use this server."},
    {64, "This account belongs to another region."},
    {65, "This account is being moved. Please try again later."},
    {97, "The security check failed."},
    {98, "This computer failed the security check."},
    {99, "The request was not valid."},
    {117, "The request was not valid."},
    {101, "The account name is empty."},
    {102, "The password is empty."},
    {103, "The account name is too long."},
    {104, "The password is too long."},
    {105, "The account name holds characters that are not allowed."},
    {106, "The e-mail address is not valid."},
    {107, "The e-mail address is not confirmed yet."},
    {108, "The password must be changed before logging in."},
    {109, "This account is closed."},
    {110, "This account is under review."},
    {111, "Logging in is not allowed at this time."},
    {112, "The login ticket is not valid."},
    {114, "The login ticket has expired."},
    {115, "The server refused the request. Please try again later."},
    {116, "The server refused the request. Please try again later."},
    {152, "The login server is shutting down."},
};

} // namespace

std::string FormatBoundedV(size_t capacity, const char* format, va_list arguments) {
    if (capacity == 0)
        return {};
    // The first vsnprintf uses up the argument list, so a copy is taken before it for the second,
    // full-length pass.
    va_list again;
    va_copy(again, arguments);
    std::vector<char> buffer(capacity);
    int written = std::vsnprintf(buffer.data(), capacity, format, arguments);
    // vsnprintf returns the length the whole result would have, so a value at or above capacity
    // means the buffer holds only a cut. For example, capacity 8 and a 10-byte result give 10, so
    // the buffer grows to 11 and the text is formatted again.
    if (written >= 0 && static_cast<size_t>(written) >= capacity) {
        // The whole result is needed to tell whether the last byte that fits starts a character.
        buffer.resize(static_cast<size_t>(written) + 1);
        written = std::vsnprintf(buffer.data(), buffer.size(), format, again);
    }
    va_end(again);
    // A negative count is a formatting error, and the result is then empty rather than a partial
    // text.
    if (written < 0)
        return {};
    std::string_view text(buffer.data(), static_cast<size_t>(written));
    // Keeps at most capacity - 1 bytes, ending on a character boundary. With capacity 8 and a
    // two-byte character starting at byte 6, the cut falls at 6, not 7.
    return std::string(text.substr(0, FitToCharacters(text, capacity - 1)));
}

std::string FormatBounded(size_t capacity, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatBoundedV(capacity, format, arguments);
    va_end(arguments);
    return text;
}

StatusLine MakeStatusLine(std::string_view text) {
    size_t characters = 0;
    // Counts characters, not bytes, and stops at StatusLineCharacters; cut is the byte length of
    // the characters counted.
    size_t cut = PrefixOfCharacters(text, StatusLineCharacters, &characters);
    // Only a text of fewer than 30 characters is shown as it is; one of exactly 30 already gets
    // the mark. For example, 45 characters give the first 30 plus "..." and all 45 as the tip.
    if (characters < StatusLineCharacters)
        return {std::string(text), {}};
    return {std::string(text.substr(0, cut)) + std::string(ContinuationMark), std::string(text)};
}

std::string EventText(const std::tm& localTime, std::string_view text) {
    return FormatBounded(EventFormatCapacity + 16, EventFormat, localTime.tm_hour, localTime.tm_min,
                         localTime.tm_sec, static_cast<int>(text.size()), text.data());
}

std::string EventTextNow(std::string_view text) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct instead of shared static storage, so concurrent calls
    // do not overwrite each other's result.
    localtime_r(&now, &local);
    return EventText(local, text);
}

std::string LoginResultText(const LoginResultRecord& reply) {
    int status = reply.result;
    // For statuses 1 and 11 the reply carries its own text in text244; FieldText stops at its
    // first zero byte or at the field's end.
    if (status == 1 || status == 11)
        return std::string(FieldText(reply.text244, sizeof reply.text244));
    // Statuses above HighestLoginStatus skip the table search. The table is searched in order and
    // its first match wins.
    if (status <= HighestLoginStatus)
        for (const StatusText& entry : StatusTexts)
            if (entry.status == status)
                return entry.text;
    // Any status without an entry, such as 14 or 200, gets the numbered text, for example "Login
    // failed (status 14).".
    return FormatBounded(StatusFormatCapacity, OtherStatusFormat, status);
}

} // namespace postern
