/*
 * Reads and writes profile files by splitting the bytes into a list of lines and letting Reindex
 * tag each line with the section it falls under, whether it is a header or a key line, and its
 * trimmed key. Lookups scan that index with ASCII case folding and take the first match. Set edits
 * the line list in place and then re-runs Reindex, so the indexes always describe the current
 * lines. Serialize joins the lines with the single line ending chosen at parse time. Each free
 * function builds a fresh document per call: it loads, finds or sets, then either copies into the
 * caller's buffer or writes the file back atomically.
 */
#include "platform/store/ProfileFile.h"

#include "platform/os/FileSystem.h"

#include <climits>
#include <cstring>
#include <sys/stat.h>

namespace postern::platform {

namespace {

// Newline is not counted as a blank because lines are already split on it; ParseProfileInt accepts
// it separately.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Only ASCII capitals fold, so bytes of other code pages compare exactly.
char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

// A null text counts as having no line break, so a null key or value passes this check.
bool HasLineBreak(const char* text) {
    return text && std::strpbrk(text, "\r\n") != nullptr;
}

// A header is '[' name ']' with anything after the bracket ignored; without the closing bracket the
// line is not a header and stays an ordinary line of the section before it.
bool ParseHeader(std::string_view trimmed, std::string& name) {
    if (trimmed.empty() || trimmed.front() != '[')
        return false;
    // For "[ Main ] ; note" the name is "Main". "[Main" has no closing bracket and returns false.
    size_t close = trimmed.find(']');
    if (close == std::string_view::npos)
        return false;
    name = std::string(Trim(trimmed.substr(1, close - 1)));
    return true;
}

// Values read back without one pair of matching quotes around them, as hosts expect.
std::string_view Unquote(std::string_view value) {
    // "\"abc\"" yields abc. "'abc\"" keeps its quotes because the two ends differ. A single quote
    // character alone is not stripped, since size must be at least 2.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

uint32_t CopyCut(std::string_view text, char* out, uint32_t size) {
    if (!out || size == 0)
        return 0;
    // One byte is held back for the terminator: with size 4 and text "hello", three bytes are
    // copied and 3 is returned.
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(text.size(), size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n;
}

// Names one after the other, each NUL-terminated, closed by one more NUL. A list that does not fit is
// cut at a name boundary or inside the last name, and reports size - 2, as callers of the list form
// expect.
uint32_t CopyList(const std::vector<std::string>& names, char* out, uint32_t size) {
    if (!out || size == 0)
        return 0;
    // One byte leaves room only for the closing NUL, so an empty list is written.
    if (size == 1) {
        out[0] = '\0';
        return 0;
    }
    uint32_t pos = 0;
    for (const std::string& name : names) {
        for (char c : name) {
            // Two bytes are always kept free, for this name's NUL and the closing NUL. With size 6
            // and names "ab" and "cd", the buffer holds "ab\0c", 'd' finds pos 4 with 4 + 2 >= 6,
            // and the result is "ab\0c\0\0" with 4 returned.
            if (pos + 2 >= size) {
                out[pos] = '\0';
                out[pos + 1] = '\0';
                return size - 2;
            }
            out[pos++] = c;
        }
        // A name that fits but leaves no room for its own NUL and the closing NUL also cuts the
        // list here.
        if (pos + 2 >= size) {
            out[pos] = '\0';
            out[pos + 1] = '\0';
            return size - 2;
        }
        out[pos++] = '\0';
    }
    // When everything fits, pos counts every name byte and every name NUL but not the closing NUL:
    // "ab" and "cd" give 6.
    out[pos] = '\0';
    return pos;
}

} // namespace

ProfileDocument::Line ProfileDocument::PlainLine(std::string text) {
    Line line;
    line.text = std::move(text);
    return line;
}

void ProfileDocument::Parse(std::string_view bytes) {
    lines_.clear();
    sections_.clear();
    // One CRLF anywhere makes every line be written back with CRLF; mixed endings are not kept per
    // line.
    lineEnding_ = bytes.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    // Empty input counts as ending in a newline, so a file created from nothing ends its last
    // line.
    endsWithNewline_ = bytes.empty() || bytes.back() == '\n';
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        // A last line without '\n' is still taken, ending at the end of the bytes. A trailing '\n'
        // adds no extra empty line.
        size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
        if (end == std::string_view::npos)
            end = bytes.size();
        std::string_view text = bytes.substr(start, end - start);
        // The '\r' of a CRLF is dropped per line, so keys and values never carry it.
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        lines_.push_back(PlainLine(std::string(text)));
        start = next;
    }
    // The header, key and section fields are filled only here, so Parse must end with this call.
    Reindex();
}

void ProfileDocument::Reindex() {
    sections_.clear();
    // Lines before the first header get section -1, which no name lookup reaches.
    int current = -1;
    for (size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        std::string_view trimmed = Trim(line.text);
        std::string name;
        // A header line carries its own section's index; key scans start on the line after it.
        line.isHeader = ParseHeader(trimmed, name);
        line.isKey = false;
        line.key.clear();
        if (line.isHeader) {
            sections_.push_back(Section{std::move(name), i});
            current = static_cast<int>(sections_.size()) - 1;
            line.section = current;
            continue;
        }
        line.section = current;
        // After trimming, a line starting with ';' is a comment, and blank lines are neither
        // comments nor keys.
        if (trimmed.empty() || trimmed.front() == ';')
            continue;
        size_t equals = trimmed.find('=');
        // A line without '=' stays opaque. "=x" is a key line whose key is empty.
        if (equals == std::string_view::npos)
            continue;
        line.isKey = true;
        line.key = std::string(Trim(trimmed.substr(0, equals)));
    }
}

bool ProfileDocument::Load(const std::string& path) {
    std::string bytes;
    if (!ReadRegularFile(path, bytes)) {
        // Parsing empty input leaves an empty document with "\n" endings, so nothing from an
        // earlier load survives.
        Parse({});
        return false;
    }
    Parse(bytes);
    return true;
}

int ProfileDocument::FindSection(std::string_view name) const {
    std::string_view wanted = Trim(name);
    for (size_t i = 0; i < sections_.size(); ++i)
        if (EqualsFolded(sections_[i].name, wanted))
            return static_cast<int>(i);
    return -1;
}

int ProfileDocument::FindKeyLine(int section, std::string_view key) const {
    std::string_view wanted = Trim(key);
    // This relies on a section's lines being contiguous after its header, which Reindex ensures
    // because a section runs until the next header.
    for (size_t i = sections_[section].headerLine + 1; i < lines_.size() && lines_[i].section == section; ++i)
        if (lines_[i].isKey && EqualsFolded(lines_[i].key, wanted))
            return static_cast<int>(i);
    return -1;
}

bool ProfileDocument::Find(std::string_view section, std::string_view key, std::string& value) const {
    int s = FindSection(section);
    if (s < 0)
        return false;
    int k = FindKeyLine(s, key);
    if (k < 0)
        return false;
    const std::string& text = lines_[k].text;
    // The value is whatever follows the first '='; k is a key line, so find cannot miss. For "Name
    // = 'x y' " the value is x y.
    value = std::string(Unquote(Trim(std::string_view(text).substr(text.find('=') + 1))));
    return true;
}

std::vector<std::string> ProfileDocument::SectionNames() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < sections_.size(); ++i)
        if (FindSection(sections_[i].name) == static_cast<int>(i))
            names.push_back(sections_[i].name);
    return names;
}

std::vector<std::string> ProfileDocument::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    int s = FindSection(section);
    if (s < 0)
        return names;
    for (size_t i = sections_[s].headerLine + 1; i < lines_.size() && lines_[i].section == s; ++i)
        if (lines_[i].isKey && FindKeyLine(s, lines_[i].key) == static_cast<int>(i))
            names.push_back(lines_[i].key);
    return names;
}

bool ProfileDocument::Set(const char* section, const char* key, const char* value) {
    // A null section is rejected, while a null key or value passes here and means removal.
    if (!section || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        return false;
    // A ']' in a section name or '=' in a key could not be read back as the same name; a key that
    // starts like a comment or a section header would turn its line into one.
    if (std::strchr(section, ']') || (key && std::strchr(key, '=')))
        return false;
    if (key) {
        std::string_view trimmedKey = Trim(key);
        if (!trimmedKey.empty() && (trimmedKey.front() == ';' || trimmedKey.front() == '['))
            return false;
    }
    int s = FindSection(section);
    if (!key) {
        if (s >= 0) {
            // Everything from the header up to the next header goes, including comments and blank
            // lines. Later sections of the same name stay.
            size_t first = sections_[s].headerLine;
            size_t last = first + 1;
            while (last < lines_.size() && lines_[last].section == s)
                ++last;
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(first),
                         lines_.begin() + static_cast<std::ptrdiff_t>(last));
            Reindex();
        }
        return true;
    }
    if (s < 0) {
        // Removing a key from a section that does not exist changes nothing and still succeeds.
        if (!value)
            return true;
        // A blank separator is added only when the last line has text. A file ending in "a=1"
        // gains "", "[S]" and "k=v". Names are written trimmed; the value is written as given.
        if (!lines_.empty() && !Trim(lines_.back().text).empty())
            lines_.push_back(PlainLine(""));
        lines_.push_back(PlainLine("[" + std::string(Trim(section)) + "]"));
        lines_.push_back(PlainLine(std::string(Trim(key)) + "=" + value));
        Reindex();
        return true;
    }
    int k = FindKeyLine(s, key);
    if (k >= 0) {
        if (value)
            lines_[k].text = lines_[k].key + "=" + value;
        else
            lines_.erase(lines_.begin() + k);
        Reindex();
        return true;
    }
    if (!value)
        return true;
    // New keys go after the section's last non-blank line, so that a blank line separating it from
    // the next section stays where it was.
    size_t insertAt = sections_[s].headerLine + 1;
    // For the lines "[S]", "a=1", "", "[T]", insertAt ends at 2, so the new key goes before the
    // blank line.
    for (size_t i = insertAt; i < lines_.size() && lines_[i].section == s; ++i)
        if (!Trim(lines_[i].text).empty())
            insertAt = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  PlainLine(std::string(Trim(key)) + "=" + value));
    Reindex();
    return true;
}

std::string ProfileDocument::Serialize() const {
    std::string bytes;
    for (size_t i = 0; i < lines_.size(); ++i) {
        bytes += lines_[i].text;
        // Each line gets the ending except the last, which gets it only when the parsed bytes
        // ended with a newline.
        if (i + 1 < lines_.size() || endsWithNewline_)
            bytes += lineEnding_;
    }
    return bytes;
}

int ParseProfileInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (IsBlank(text[i]) || text[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    unsigned base = 10;
    // A prefix is taken only when a character follows the 0. "0" alone stays decimal. "0x" gives
    // 0, because no digits follow the prefix.
    if (i + 1 < text.size() && text[i] == '0') {
        char prefix = FoldAscii(text[i + 1]);
        if (prefix == 'x')
            base = 16;
        else if (prefix == 'o')
            base = 8;
        else if (prefix == 'b')
            base = 2;
        if (base != 10)
            i += 2;
    }
    // The result is a 32-bit word: longer numbers wrap, as the integer conversion hosts know does.
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        char c = FoldAscii(text[i]);
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            break;
        // A letter digit stops a decimal number: "12ab" gives 12, while "0x1f" gives 31.
        if (digit >= base)
            break;
        // With wrapping, "4294967296" gives 0.
        value = value * base + digit;
    }
    if (negative)
        value = 0u - value;
    return static_cast<int>(value);
}

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                                 uint32_t size, const char* fileName) {
    if (!out || size == 0)
        return 0;
    ProfileDocument document;
    // An unreadable or missing file is ignored and reads as empty. A null fileName does the same,
    // so only the default or an empty list comes back.
    if (fileName)
        document.Load(fileName);
    if (!section)
        return CopyList(document.SectionNames(), out, size);
    if (!key)
        return CopyList(document.KeyNames(section), out, size);
    std::string value;
    if (document.Find(section, key, value))
        return CopyCut(value, out, size);
    std::string_view fallback = defaultValue ? defaultValue : "";
    // Only trailing blanks are trimmed from the default; leading ones are kept.
    while (!fallback.empty() && IsBlank(fallback.back()))
        fallback.remove_suffix(1);
    return CopyCut(fallback, out, size);
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* fileName) {
    if (!section || !key)
        return defaultValue;
    ProfileDocument document;
    std::string value;
    // "k=" gives the default rather than 0, whereas "k=abc" gives 0.
    if (!fileName || !document.Load(fileName) || !document.Find(section, key, value) || value.empty())
        return defaultValue;
    return ParseProfileInt(value);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName) {
    // Null or empty file names are refused before any file is touched.
    if (!section || !fileName || !*fileName)
        return false;
    ProfileDocument document;
    bool existed = document.Load(fileName);
    // Something that is there but cannot be read (or is no plain file) must not be replaced by a file
    // holding only this key.
    if (!existed && PathExists(fileName))
        return false;
    if (!document.Set(section, key, value))
        return false;
    // An existing file keeps its permissions; a new one is private to the user.
    unsigned mode = 0600;
    struct stat info {};
    // Only the permission bits are kept, including setuid, setgid and sticky; the file-type bits
    // are dropped.
    if (existed && stat(fileName, &info) == 0)
        mode = info.st_mode & 07777;
    return WriteFileAtomically(fileName, document.Serialize(), mode);
}

} // namespace postern::platform
