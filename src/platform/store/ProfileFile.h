#pragma once
// Initialisation files ("profile" files): sections in brackets, one key=value per line. The reader and
// writer keep the rules hosts and older installations rely on: section and key names match without
// regard to letter case, blanks around names and values are trimmed, the first matching section and
// the first matching key in it win, and a write keeps every other line (comments included) as it was.
// Bytes are passed through unchanged (the system code page); only ASCII letters fold.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace postern::platform {

// A profile file parsed once, for callers that read many values from the same file.
class ProfileDocument {
public:
    // Parses the bytes of a file. Never fails: anything that is not a section header or a key line is
    // kept as an opaque line.
    void Parse(std::string_view bytes);
    // Reads and parses a file; false (and an empty document) when it cannot be read.
    bool Load(const std::string& path);

    // The value of the first key of that name in the first section of that name, trimmed and with one
    // pair of surrounding quotes removed; false when the section or key is missing.
    bool Find(std::string_view section, std::string_view key, std::string& value) const;
    // Section names in file order (duplicates once), and the key names of the first matching section.
    std::vector<std::string> SectionNames() const;
    std::vector<std::string> KeyNames(std::string_view section) const;

    // Sets (value non-null) or removes (value null) a key; key null removes the whole first matching
    // section. Missing sections and keys are appended. False when a name or value holds a line break,
    // which would change the meaning of the following lines.
    bool Set(const char* section, const char* key, const char* value);
    std::string Serialize() const;

private:
    struct Line {
        std::string text; // without its line ending
        int section = -1; // index into sections_ of the section the line belongs to (-1: before any)
        bool isHeader = false;
        bool isKey = false;
        std::string key; // trimmed, for key lines
    };
    struct Section {
        std::string name;
        size_t headerLine = 0;
    };
    static Line PlainLine(std::string text);
    int FindSection(std::string_view name) const;
    int FindKeyLine(int section, std::string_view key) const;
    void Reindex();

    std::vector<Line> lines_;
    std::vector<Section> sections_;
    std::string lineEnding_ = "\n";
    bool endsWithNewline_ = true;
};

// Copies the value into out (at most size - 1 bytes and a NUL) and returns the number of bytes copied.
// Missing file, section or key: the default (trimmed of trailing blanks; nullptr counts as "").
// section nullptr: every section name, each NUL-terminated, then one more NUL; key nullptr: every key
// of the section in the same form. A list cut by the buffer returns size - 2.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                                 uint32_t size, const char* fileName);

// The integer value of a key: the default when the value is missing or empty, otherwise its number
// (blanks, an optional sign, and decimal digits or a 0x/0o/0b prefix; digits stop at the first other
// character; 0 when there are none).
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* fileName);

// Writes a key (value nullptr deletes it; key nullptr deletes the section), creating the file, section
// and key as needed. The file is replaced atomically. False when the file cannot be written or a name
// or value contains a line break.
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName);

// The integer rule of GetPrivateProfileInt applied to a text.
int ParseProfileInt(std::string_view text);

} // namespace postern::platform
