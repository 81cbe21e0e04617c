/*
 * Keeps the process's active ANSI code page and converts text between it and Unicode. Active()
 * reads POSTERN_CODEPAGE or the user's locale once into an atomic pointer to a static page record,
 * which SetActiveCodePage can later swap. The character walkers (CharNext, CharPrev, CharLength,
 * ReadCharCode) split text using that record's lead and trail byte table. Conversions go through
 * per-thread iconv descriptors held by Converters, which reopens them when the active page
 * changes. Run then drives iconv, growing the output buffer and stepping over undecodable input.
 */
#include "platform/text/CodePage.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>

namespace postern::platform {

// UTF-16 is handed to iconv as "UTF-16LE" and copied straight into char16_t strings, so this only
// holds on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "UTF-16 texts are kept in the machine's order");

namespace {

constexpr const char* CodePageVariable = "POSTERN_CODEPAGE";

struct CodePageInfo {
    unsigned number;
    const char* iconvName;
    // Indexed by byte value; true for each byte in the lead ranges given to MakeInfo, so
    // single-byte pages leave it all false.
    bool lead[256];
    ByteClasses classes;
};

struct LeadRange {
    uint8_t first;
    uint8_t last;
};

// Marks each byte in the inclusive lead ranges as Lead and each byte in the trail ranges as Trail;
// a byte in both kinds of range carries both bits.
CodePageInfo MakeInfo(unsigned number, const char* name, std::initializer_list<LeadRange> leads,
                      std::initializer_list<LeadRange> trails = {}) {
    CodePageInfo info{number, name, {}, {}};
    for (const LeadRange& range : leads)
        for (unsigned b = range.first; b <= range.last; ++b) {
            info.lead[b] = true;
            info.classes.of[b] |= ByteClasses::Lead;
            // firstLead starts at 256, so a page with no lead ranges keeps 256 and every byte
            // counts as a character of its own.
            info.classes.firstLead = std::min<uint16_t>(info.classes.firstLead, static_cast<uint16_t>(b));
        }
    for (const LeadRange& range : trails)
        for (unsigned b = range.first; b <= range.last; ++b)
            info.classes.of[b] |= ByteClasses::Trail;
    return info;
}

const CodePageInfo* Pages(size_t& count) {
    // Built once on first call; FindPage, and through it Active, hand out pointers into this
    // array, which stay valid for the life of the process.
    static const CodePageInfo pages[] = {
        // Trail bytes: never a control, a blank, a digit or one of ! " # $ % & ' ( ) * + , - . / : ; < = > ?
        // so '.', '/' and the terminator cannot hide inside a character ('\\' can: it is a trail byte).
        MakeInfo(936, "CP936", {{0x81, 0xFE}}, {{0x40, 0x7E}, {0x80, 0xFE}}),
        MakeInfo(949, "CP949", {{0x81, 0xFE}}, {{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}}),
        MakeInfo(950, "CP950", {{0x81, 0xFE}}, {{0x40, 0x7E}, {0xA1, 0xFE}}),
        MakeInfo(932, "CP932", {{0x81, 0x9F}, {0xE0, 0xFC}}, {{0x40, 0x7E}, {0x80, 0xFC}}),
        MakeInfo(874, "CP874", {}),
        MakeInfo(1250, "CP1250", {}),
        MakeInfo(1251, "CP1251", {}),
        MakeInfo(1252, "CP1252", {}),
        MakeInfo(1253, "CP1253", {}),
        MakeInfo(1254, "CP1254", {}),
        MakeInfo(1255, "CP1255", {}),
        MakeInfo(1256, "CP1256", {}),
        MakeInfo(1257, "CP1257", {}),
        MakeInfo(1258, "CP1258", {}),
    };
    count = std::size(pages);
    return pages;
}

// Linear search by page number; nullptr for any number the table does not list.
const CodePageInfo* FindPage(unsigned number) {
    size_t count = 0;
    const CodePageInfo* pages = Pages(count);
    for (size_t i = 0; i < count; ++i)
        if (pages[i].number == number)
            return &pages[i];
    return nullptr;
}

struct LanguagePage {
    const char* language;
    unsigned page;
};

// The system code page of a language, as the system assigns it; Chinese goes by territory below.
constexpr LanguagePage LanguagePages[] = {
    {"ja", 932},  {"ko", 949},  {"th", 874},  {"cs", 1250}, {"hu", 1250}, {"pl", 1250},
    {"ro", 1250}, {"sk", 1250}, {"sl", 1250}, {"hr", 1250}, {"sq", 1250}, {"bs", 1250},
    {"ru", 1251}, {"uk", 1251}, {"be", 1251}, {"bg", 1251}, {"mk", 1251}, {"sr", 1251},
    {"kk", 1251}, {"ky", 1251}, {"tt", 1251}, {"mn", 1251}, {"ba", 1251}, {"el", 1253},
    {"tr", 1254}, {"az", 1254}, {"he", 1255}, {"iw", 1255}, {"yi", 1255}, {"ar", 1256},
    {"fa", 1256}, {"ur", 1256}, {"et", 1257}, {"lt", 1257}, {"lv", 1257}, {"vi", 1258},
};

// Set once by Active's initialiser and later only by SetActiveCodePage; release and acquire
// ordering lets any thread read it.
std::atomic<const CodePageInfo*> activePage{nullptr};
// Written only inside Active's one-time initialiser, so later reads need no lock.
std::string rejectedSetting;

const CodePageInfo* Active() {
    // The environment is read exactly once, before anyone can switch the page.
    static const bool initialised = [] {
        const CodePageInfo* page = nullptr;
        // An unset or empty variable is ignored rather than rejected, so rejectedSetting stays
        // empty in that case.
        if (const char* setting = std::getenv(CodePageVariable); setting && *setting) {
            char* end = nullptr;
            unsigned long number = std::strtoul(setting, &end, 10);
            // Accepted only when every character after any leading part was consumed as digits and
            // the number fits 16 bits. "936" passes, while "936x" or "cp936" are rejected and
            // recorded.
            if (end && *end == '\0' && number <= 0xFFFF)
                page = FindPage(static_cast<unsigned>(number));
            if (!page)
                rejectedSetting = setting;
        }
        // A rejected or absent setting falls back to the locale, e.g. LANG=ru_RU.UTF-8 gives 1251.
        if (!page)
            page = FindPage(CodePageForLocale(UserLocaleName()));
        activePage.store(page ? page : FindPage(DefaultCodePage), std::memory_order_release);
        return true;
    }();
    (void)initialised;
    return activePage.load(std::memory_order_acquire);
}

// iconv descriptors are not shareable between threads; each thread keeps its own set for the page that
// was active when it last converted.
enum Conversion { ToUtf8, FromUtf8, ToUtf16, FromUtf16, ConversionCount };

// Each instance belongs to one thread. page_ records which page its descriptors were opened for,
// and an unopened or failed slot holds Invalid().
class Converters {
public:
    ~Converters() { CloseAll(); }

    iconv_t Get(Conversion kind) {
        const CodePageInfo* page = Active();
        // A page switch from another thread is noticed here, and every descriptor of the old page
        // is closed before any new one is opened.
        if (page != page_) {
            CloseAll();
            page_ = page;
        }
        iconv_t& cd = descriptors_[kind];
        if (cd == Invalid()) {
            switch (kind) {
            case ToUtf8:
                cd = iconv_open("UTF-8", page->iconvName);
                break;
            case FromUtf8:
                cd = iconv_open(page->iconvName, "UTF-8");
                break;
            case ToUtf16:
                cd = iconv_open("UTF-16LE", page->iconvName);
                break;
            default:
                cd = iconv_open(page->iconvName, "UTF-16LE");
                break;
            }
        } else {
            // Resets the shift state left by an earlier conversion, so each call starts clean. A
            // failed iconv_open leaves the slot Invalid and is retried on the next call.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        return cd;
    }

private:
    static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

    void CloseAll() {
        for (iconv_t& cd : descriptors_) {
            if (cd != Invalid())
                iconv_close(cd);
            cd = Invalid();
        }
    }

    const CodePageInfo* page_ = nullptr;
    iconv_t descriptors_[ConversionCount] = {Invalid(), Invalid(), Invalid(), Invalid()};
};

// thread_local because iconv descriptors must not be shared; each thread closes its own in
// ~Converters when it exits.
thread_local Converters converters;

enum class Source { Ansi, Utf8, Utf16 };

// How many input bytes one undecodable character occupies, so that conversion can step over it.
size_t BadInputLength(Source source, const char* in, size_t left) {
    switch (source) {
    case Source::Ansi:
        return 1;
    case Source::Utf8: {
        auto lead = static_cast<uint8_t>(in[0]);
        // Length taken from the lead byte, then checked against continuation bytes. E.g. 0xE4
        // followed by two 10xxxxxx bytes gives 3, while 0xE4 followed by 'A' gives 1, so only the
        // lead byte is skipped.
        size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length > left)
            return 1;
        for (size_t i = 1; i < length; ++i)
            if ((static_cast<uint8_t>(in[i]) & 0xC0) != 0x80)
                return 1;
        return length;
    }
    case Source::Utf16: {
        if (left < 2)
            return left;
        uint16_t unit = static_cast<uint8_t>(in[0]) | static_cast<uint16_t>(static_cast<uint8_t>(in[1]) << 8);
        // A high surrogate followed by a low one is skipped as one 4-byte character; a lone
        // surrogate or any other unit skips 2 bytes.
        if (unit >= 0xD800 && unit < 0xDC00 && left >= 4) {
            uint16_t low =
                static_cast<uint8_t>(in[2]) | static_cast<uint16_t>(static_cast<uint8_t>(in[3]) << 8);
            if (low >= 0xDC00 && low < 0xE000)
                return 4;
        }
        return 2;
    }
    }
    return 1;
}

// Runs one conversion into a byte string. replacement is the encoded stand-in for what cannot be
// converted. False when the converter is unavailable or anything was replaced.
bool Run(iconv_t cd, Source source, const char* data, size_t size, std::string_view replacement,
         std::string& out) {
    out.clear();
    // An unavailable converter gives an empty out and false.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    bool exact = true;
    // The first guess at the output size: 10 input bytes start with 36 bytes of room, doubled each
    // time iconv reports E2BIG.
    out.resize(size * 2 + 16);
    size_t used = 0;
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    while (true) {
        char* outPos = out.data() + used;
        size_t outLeft = out.size() - used;
        // With no input left, the call with null input flushes any pending shift sequence into the
        // output.
        size_t result = inLeft ? iconv(cd, &in, &inLeft, &outPos, &outLeft)
                               : iconv(cd, nullptr, nullptr, &outPos, &outLeft);
        int error = errno;
        // Recomputed after every call, since iconv advances outLeft even when it fails part way.
        used = out.size() - outLeft;
        if (result != static_cast<size_t>(-1)) {
            if (inLeft == 0)
                break;
            continue;
        }
        // E2BIG means the input so far was converted; only room ran out, so the loop retries with
        // the same in and inLeft.
        if (error == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        exact = false;
        // A single doubling is enough here because the replacements passed in are at most three
        // bytes.
        if (out.size() - used < replacement.size())
            out.resize(out.size() * 2);
        std::memcpy(out.data() + used, replacement.data(), replacement.size());
        used += replacement.size();
        // EILSEQ: skip exactly one bad character (per BadInputLength) and reset the state before
        // continuing; the replacement has already been written for it.
        if (error == EILSEQ) {
            size_t skip = BadInputLength(source, in, inLeft);
            in += skip;
            inLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            // An incomplete character at the end, or a failure iconv cannot name: nothing more converts.
            break;
        }
    }
    out.resize(used);
    return exact;
}

constexpr char Utf8Replacement[] = "\xEF\xBF\xBD";
constexpr char Utf16Replacement[] = {'\xFD', '\xFF'};

} // namespace

// Returns the first non-empty variable's raw value, e.g. "de_DE.UTF-8", so a later variable is
// never consulted once an earlier one is set.
std::string UserLocaleName() {
    // The order the C library reads them in for character classes.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(variable); value && *value)
            return value;
    return {};
}

unsigned CodePageForLocale(std::string_view locale) {
    // language[_TERRITORY][.charset][@modifier]
    std::string_view name = locale.substr(0, locale.find_first_of(".@"));
    std::string_view language = name.substr(0, name.find('_'));
    // Everything after the first '_' in name, so "sr_RS@latin" gives territory "RS" and modifier
    // "latin", which maps to 1250.
    std::string_view territory = name.size() > language.size() ? name.substr(language.size() + 1) : "";
    std::string_view modifier =
        locale.find('@') != std::string_view::npos ? locale.substr(locale.find('@') + 1) : "";
    if (language == "zh")
        return territory == "TW" || territory == "HK" || territory == "MO" ? 950 : 936;
    if (language == "sr" && modifier == "latin")
        return 1250;
    for (const LanguagePage& entry : LanguagePages)
        if (language == entry.language)
            return entry.page;
    // Everything else, the C and POSIX locales included, is Western.
    return 1252;
}

unsigned GetACP() {
    return Active()->number;
}

bool IsCodePageSupported(unsigned codePage) {
    return FindPage(codePage) != nullptr;
}

bool SetActiveCodePage(unsigned codePage) {
    // Forces the one-time environment read first; otherwise a first Active() after this switch
    // would overwrite the page chosen here.
    Active();
    const CodePageInfo* page = FindPage(codePage);
    if (!page)
        return false;
    activePage.store(page, std::memory_order_release);
    return true;
}

std::string RejectedCodePageSetting() {
    Active();
    return rejectedSetting;
}

bool IsDBCSLeadByte(uint8_t byte) {
    return Active()->lead[byte];
}

const ByteClasses& ActiveByteClasses() {
    return Active()->classes;
}

bool IsDoubleByteChar(uint8_t lead, uint8_t trail) {
    return ActiveByteClasses().PairAt(lead, trail);
}

// Null and the terminator return text unchanged. A lead byte followed by the terminator is a
// single-byte character because '\0' is no trail byte.
const char* CharNext(const char* text) {
    if (!text || *text == '\0')
        return text;
    if (IsDoubleByteChar(static_cast<uint8_t>(text[0]), static_cast<uint8_t>(text[1])))
        return text + 2;
    return text + 1;
}

const char* CharPrev(const char* start, const char* current) {
    if (!start || !current || current <= start)
        return start;
    const char* p = start;
    while (true) {
        const char* next = CharNext(p);
        // next == p only at the terminator, which stops the walk when current lies beyond the
        // string's end.
        if (next >= current || next == p)
            return p;
        p = next;
    }
}

size_t CharLength(const char* text, size_t size) {
    if (size == 0)
        return 0;
    if (size >= 2 && IsDoubleByteChar(static_cast<uint8_t>(text[0]), static_cast<uint8_t>(text[1])))
        return 2;
    return 1;
}

unsigned ReadCharCode(const char* text, size_t size, size_t* length) {
    size_t n = CharLength(text, size);
    if (length)
        *length = n;
    if (n == 0)
        return 0;
    if (n == 1)
        return static_cast<uint8_t>(text[0]);
    // Lead byte in the high byte: lead 0x81 and trail 0x40 give 0x8140.
    return static_cast<unsigned>(static_cast<uint8_t>(text[0])) << 8 | static_cast<uint8_t>(text[1]);
}

bool AnsiToUtf8(std::string_view text, std::string& out) {
    return Run(converters.Get(ToUtf8), Source::Ansi, text.data(), text.size(), Utf8Replacement, out);
}

bool Utf8ToAnsi(std::string_view text, std::string& out) {
    return Run(converters.Get(FromUtf8), Source::Utf8, text.data(), text.size(), "?", out);
}

bool AnsiToUtf16(std::string_view text, std::u16string& out) {
    std::string bytes;
    bool exact = Run(converters.Get(ToUtf16), Source::Ansi, text.data(), text.size(),
                     std::string_view(Utf16Replacement, 2), bytes);
    // An odd final byte, which a well-formed UTF-16 output never has, would be dropped by the
    // division.
    out.resize(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return exact;
}

// The char16_t units are passed to iconv as bytes, little-endian per the static_assert, hence size
// times two.
bool Utf16ToAnsi(std::u16string_view text, std::string& out) {
    return Run(converters.Get(FromUtf16), Source::Utf16, reinterpret_cast<const char*>(text.data()),
               text.size() * 2, "?", out);
}

char32_t CharCodeToUnicode(unsigned code) {
    // Bytes below 0x80 map to the same code point in every page without asking iconv.
    if (code < 0x80)
        return code;
    char bytes[2];
    size_t size;
    if (code > 0xFF) {
        if (code > 0xFFFF || !IsDoubleByteChar(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)))
            return 0;
        bytes[0] = static_cast<char>(code >> 8);
        bytes[1] = static_cast<char>(code & 0xFF);
        size = 2;
    } else {
        // A lone lead byte is no complete character in this page, so it maps to 0.
        if (IsDBCSLeadByte(static_cast<uint8_t>(code)))
            return 0;
        bytes[0] = static_cast<char>(code);
        size = 1;
    }
    // Called for every glyph a font rasterises: one iconv call on the stack, no strings.
    iconv_t cd = converters.Get(ToUtf16);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return 0;
    char16_t units[4] = {};
    char* in = bytes;
    size_t inLeft = size;
    char* out = reinterpret_cast<char*>(units);
    size_t outLeft = sizeof units;
    if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
        return 0;
    size_t count = (sizeof units - outLeft) / 2;
    // One unit outside the surrogate range is the scalar itself.
    if (count == 1 && (units[0] < 0xD800 || units[0] >= 0xE000))
        return units[0];
    // A surrogate pair is combined, e.g. 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600; any other result gives 0.
    if (count == 2 && units[0] >= 0xD800 && units[0] < 0xDC00 && units[1] >= 0xDC00 && units[1] < 0xE000)
        return 0x10000 + ((static_cast<char32_t>(units[0]) - 0xD800) << 10) + (units[1] - 0xDC00);
    return 0;
}

} // namespace postern::platform
