#pragma once
// The ANSI code page: the one byte-string encoding of every text the system keeps (window texts, file
// contents, account names, skin names). Single-byte pages and the double-byte pages of East Asia are
// supported; in a double-byte page a lead byte and the byte after it form one character.
//
// The active page is chosen once per process: POSTERN_CODEPAGE (a number such as 936 or 1252) when it
// names a supported page, otherwise 936. Any thread may read it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace postern::platform {

constexpr unsigned DefaultCodePage = 936;

// The active code page.
unsigned GetACP();
// Switches the active page; false (nothing changes) for an unsupported page. Meant for start-up and
// tests: texts already converted are not revisited.
bool SetActiveCodePage(unsigned codePage);
bool IsCodePageSupported(unsigned codePage);
// The value of POSTERN_CODEPAGE when it was set but refused (empty otherwise), so that a layer with a
// log can say why the default is in use.
std::string RejectedCodePageSetting();

// True when the byte starts a two-byte character in the active page.
bool IsDBCSLeadByte(uint8_t byte);

// What each byte may be in the active page, for loops that decode characters inline rather than
// calling out per character. A lead byte pairs only with a trail byte of the page; before anything else
// (the terminator included) it is a character of its own.
struct ByteClasses {
    static constexpr uint8_t Lead = 1;
    static constexpr uint8_t Trail = 2;
    uint8_t of[256] = {};
    bool PairAt(uint8_t first, uint8_t second) const { return (of[first] & Lead) && (of[second] & Trail); }
};
// The table of the active page; it stays valid (pages are never freed) after a switch of page.
const ByteClasses& ActiveByteClasses();
// The next character after the one at text; text itself at the terminating zero. A lead byte followed by
// no trail byte (the terminator included) counts as one character on its own.
const char* CharNext(const char* text);
// The start of the character before current, walking from start (the only safe way to go backwards in a
// double-byte page); start when current is at or before it.
const char* CharPrev(const char* start, const char* current);
// Length in bytes (1 or 2) of the character at text within size bytes; 0 when size is 0.
size_t CharLength(const char* text, size_t size);
// The code of the character at text within size bytes: a single byte as it is, a double-byte character
// as lead × 256 + trail. length (optional) receives its length.
unsigned ReadCharCode(const char* text, size_t size, size_t* length = nullptr);

// Conversions between the active page and Unicode. Bytes that cannot be converted become U+FFFD (to
// Unicode) or '?' (to the code page) and the result is false; out always holds the whole conversion.
bool AnsiToUtf8(std::string_view text, std::string& out);
bool Utf8ToAnsi(std::string_view text, std::string& out);
bool AnsiToUtf16(std::string_view text, std::u16string& out);
bool Utf16ToAnsi(std::u16string_view text, std::string& out);

// The Unicode scalar value of a character code as ReadCharCode gives it; 0 when the code is no
// character of the active page.
char32_t CharCodeToUnicode(unsigned code);

} // namespace postern::platform
