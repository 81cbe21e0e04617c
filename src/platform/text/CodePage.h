#pragma once
// The ANSI code page: the one byte-string encoding of every text the system keeps (window texts, file
// contents, account names, skin names). Single-byte pages and the double-byte pages of East Asia are
// supported; in a double-byte page a lead byte and the byte after it form one character.
//
// The active page is chosen once per process: POSTERN_CODEPAGE (a number such as 936 or 1252) when it
// names a supported page, otherwise the system code page of the user's locale (CodePageForLocale of
// LC_ALL, LC_CTYPE or LANG, the first one set). Any thread may read it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace postern::platform {

// What a locale the table does not place falls back to is CodePageForLocale's (Western); this is the
// page of last resort should a table entry ever name an unsupported page.
constexpr unsigned DefaultCodePage = 1252;

// The system code page of a locale name (language[_TERRITORY][.charset][@modifier]): zh_CN and zh_SG
// 936, zh_TW, zh_HK and zh_MO 950, ja 932, ko 949, th 874, Central European languages 1250, Cyrillic
// ones 1251 (sr@latin 1250), el 1253, tr and az 1254, he 1255, ar, fa and ur 1256, et, lt and lv 1257,
// vi 1258, everything else (C and POSIX included) 1252. The character set part plays no role.
unsigned CodePageForLocale(std::string_view locale);
// The user's locale name as the C library would take it for character classes: LC_ALL, LC_CTYPE,
// LANG, the first one set and not empty; empty when none is.
std::string UserLocaleName();

// The active code page.
unsigned GetACP();
// Switches the active page; false (nothing changes) for an unsupported page. Meant for start-up and
// tests: texts already converted are not revisited.
bool SetActiveCodePage(unsigned codePage);
bool IsCodePageSupported(unsigned codePage);
// The value of POSTERN_CODEPAGE when it was set but refused (empty otherwise), so that a layer with a
// log can say why the default is in use.
std::string RejectedCodePageSetting();

// True when the byte can start a two-byte character in the active page.
bool IsDBCSLeadByte(uint8_t byte);
// The one rule for splitting text into characters (ActiveByteClasses is the same rule as a table): a lead
// byte and the byte after it form one character only when that byte is a trail byte of the active page.
// Otherwise the lead byte is a character of its own, so a separator ('.', '/', '\0' and the like are never
// trail bytes) is never swallowed. Every walk over text (CharNext, CharLength, ReadCharCode and their
// callers) follows it.
bool IsDoubleByteChar(uint8_t lead, uint8_t trail);

// What each byte may be in the active page, for loops that decode characters inline rather than
// calling out per character. A lead byte pairs only with a trail byte of the page; before anything else
// (the terminator included) it is a character of its own.
struct ByteClasses {
    static constexpr uint8_t Lead = 1;
    static constexpr uint8_t Trail = 2;
    uint8_t of[256] = {};
    // The lowest lead byte (256 in a page without any): every byte below it is a character of its own.
    uint16_t firstLead = 256;
    bool PairAt(uint8_t first, uint8_t second) const { return (of[first] & Lead) && (of[second] & Trail); }
};
// The table of the active page; it stays valid (pages are never freed) after a switch of page.
const ByteClasses& ActiveByteClasses();
// The next character after the one at text; text itself at the terminating zero. The terminator is no
// trail byte, so it is never skipped.
const char* CharNext(const char* text);
// The start of the character before current, walking from start (the only safe way to go backwards in a
// double-byte page); start when current is at or before it.
const char* CharPrev(const char* start, const char* current);
// Length in bytes (1 or 2) of the character at text within size bytes; 0 when size is 0. A lead byte
// that ends the text, or is followed by a byte that is no trail byte, is one character of one byte.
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
