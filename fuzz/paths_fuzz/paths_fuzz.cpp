// Feeds CombinePath and ResolvePath arbitrary relative paths and bases (split at the first NUL).
#include "res/Paths.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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
    if (drive ? result != relative.c_str() : result != out)
        __builtin_trap();
    if (!drive && std::memchr(out, '\0', sizeof out) == nullptr)
        __builtin_trap();
    if (std::strlen(postern::ResolvePath(relative.c_str())) > 259)
        __builtin_trap();
    return 0;
}
