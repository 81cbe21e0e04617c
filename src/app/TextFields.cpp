/*
 * Cuts and copies texts of the code page by whole characters, with platform::CharLength telling
 * how many bytes the character at each position takes. FitToCharacters bounds a text by bytes and
 * PrefixOfCharacters by a count of characters. The field helpers build on the former to fill and
 * read fixed, zero-padded fields.
 */
#include "app/TextFields.h"

#include "platform/text/CodePage.h"

#include <cstring>

namespace postern {

size_t FitToCharacters(std::string_view text, size_t maxBytes) {
    size_t at = 0;
    while (at < text.size()) {
        size_t length = platform::CharLength(text.data() + at, text.size() - at);
        // Stops before the first character that would cross the limit: for "a" followed by a
        // two-byte character and maxBytes 2, the result is 1.
        if (at + length > maxBytes)
            break;
        at += length;
    }
    return at;
}

size_t PrefixOfCharacters(std::string_view text, size_t count, size_t* characters) {
    size_t at = 0;
    size_t seen = 0;
    while (at < text.size() && seen < count) {
        at += platform::CharLength(text.data() + at, text.size() - at);
        ++seen;
    }
    if (characters)
        *characters = seen;
    return at;
}

void CopyTextField(char* field, size_t room, std::string_view text) {
    if (room == 0)
        return;
    size_t length = FitToCharacters(text, room - 1);
    // An empty view may carry no address at all, which memcpy must never be given.
    if (length > 0)
        std::memcpy(field, text.data(), length);
    // Zeroes everything from the cut to the field's end, so the terminator is written and no
    // earlier bytes of the field remain.
    std::memset(field + length, 0, room - length);
}

std::string_view FieldText(const char* field, size_t size) {
    // memchr is bounded by size, so a field with no zero byte is read whole and never past its
    // end.
    const void* end = std::memchr(field, 0, size);
    return {field, end ? static_cast<size_t>(static_cast<const char*>(end) - field) : size};
}

} // namespace postern
