#pragma once
// Cutting texts of the system's code page: a cut never splits a two-byte character, so a field
// shown or handed on never ends in half a character.
#include <cstddef>
#include <string_view>

namespace postern {

// The length in bytes of the longest start of the text that is at most maxBytes long and ends on a
// character boundary.
size_t FitToCharacters(std::string_view text, size_t maxBytes);

// The length in bytes of the first `count` characters of the text (the whole text when it has
// fewer), and in *characters (optional) how many characters that is.
size_t PrefixOfCharacters(std::string_view text, size_t count, size_t* characters = nullptr);

// Copies the text into a field of `room` bytes: cut to room - 1 bytes on a character boundary,
// terminated, the rest of the field zero.
void CopyTextField(char* field, size_t room, std::string_view text);

// The text in a fixed field: up to its first zero byte, never past the field.
std::string_view FieldText(const char* field, size_t size);

} // namespace postern
