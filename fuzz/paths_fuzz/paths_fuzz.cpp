// Feeds CombinePath and ResolvePath arbitrary relative paths and bases (split at the first NUL), and
// checks the join against rules stated from its inputs alone: one separator kind, the last segment
// kept as it is, an empty base changing nothing but separators, a plain join being base + relative,
// and a leading separator keeping only the base's drive.
#include "res/Paths.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string WithSeparator(std::string text, char separator) {
    std::replace_if(text.begin(), text.end(), IsSeparator, separator);
    return text;
}

// True when some segment before the last separator is "." or "..", or is empty.
bool HasSpecialSegment(const std::string& relative) {
    size_t start = 0;
    for (size_t i = 0; i < relative.size(); ++i) {
        if (!IsSeparator(relative[i]))
            continue;
        std::string segment = relative.substr(start, i - start);
        if (segment.empty() || segment == "." || segment == "..")
            return true;
        start = i + 1;
    }
    return false;
}

void CheckJoin(const std::string& relative, const std::string& base, const std::string& result) {
    const char s =
        (relative.find('\\') != std::string::npos || base.find('\\') != std::string::npos) ? '\\' : '/';
    Check(result.find(s == '/' ? '\\' : '/') == std::string::npos);

    const size_t lastSeparator = relative.find_last_of("\\/");
    const std::string lastSegment =
        lastSeparator == std::string::npos ? relative : relative.substr(lastSeparator + 1);
    Check(result.size() >= lastSegment.size() &&
          result.compare(result.size() - lastSegment.size(), lastSegment.size(), lastSegment) == 0);

    const bool baseDrive = base.size() >= 2 && base[1] == ':';
    const std::string drive = baseDrive ? base.substr(0, 2) : std::string();
    std::string rest = baseDrive ? base.substr(2) : base;
    if (rest.empty()) {
        Check(result == WithSeparator(drive + relative, s));
        return;
    }
    if (!IsSeparator(rest.back()))
        rest += s;
    if (IsSeparator(relative[0]))
        Check(result == WithSeparator(drive + std::string(1, s) + relative.substr(1), s));
    else if (!HasSpecialSegment(relative))
        Check(result == WithSeparator(drive + rest + relative, s));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t cut = input.find('\0');
    std::string relative = input.substr(0, cut);
    std::string base = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    base = base.substr(0, base.find('\0'));

    char out[260];
    std::memset(out, 'Z', sizeof out);
    const char* result = postern::CombinePath(relative.c_str(), base.c_str(), out);
    bool drive = relative.size() >= 2 && relative[1] == ':';
    Check(drive ? result == relative.c_str() : result == out);
    if (!drive) {
        Check(std::memchr(out, '\0', sizeof out) != nullptr);
        // The rules hold for results that fit the buffer; longer ones are cut.
        if (std::strlen(out) < sizeof out - 1)
            CheckJoin(relative, base, out);
    }
    Check(std::strlen(postern::ResolvePath(relative.c_str())) <= 259);
    return 0;
}
