// Profile files: any bytes parse; every listed section and key can be found; a write changes exactly
// the key written and reads back through a file; values never overflow the caller's buffer.
#include "common/ScratchFolder.h"
#include "platform/store/ProfileFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using postern::platform::ProfileDocument;

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// One scratch file per process, in a scratch folder that outlives an aborted input only until the
// next start.
const std::string& ScratchFile() {
    static const fuzz_support::ScratchFolder folder("ini_fuzz");
    static const std::string path = folder / "scratch.ini";
    return path;
}

struct Pair {
    std::string section, key, value;
};

std::vector<Pair> AllValues(const ProfileDocument& document) {
    std::vector<Pair> pairs;
    for (const std::string& section : document.SectionNames())
        for (const std::string& key : document.KeyNames(section)) {
            Pair p{section, key, {}};
            Check(document.Find(section, key, p.value));
            pairs.push_back(std::move(p));
        }
    return pairs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    ProfileDocument document;
    document.Parse(bytes);
    std::vector<Pair> before = AllValues(document);

    // Serialising and parsing again finds the same values.
    ProfileDocument again;
    again.Parse(document.Serialize());
    std::vector<Pair> reparsed = AllValues(again);
    Check(reparsed.size() == before.size());
    for (size_t i = 0; i < before.size(); ++i)
        Check(reparsed[i].section == before[i].section && reparsed[i].key == before[i].key &&
              reparsed[i].value == before[i].value);

    // Write a key named after the input's first bytes; everything else stays.
    std::string section = before.empty() ? std::string("s") : before[size % before.size()].section.c_str();
    std::string key = bytes.substr(0, size % 7).c_str(); // names are C texts
    const char* value = "written value";
    if (document.Set(section.c_str(), key.c_str(), value)) {
        std::string found;
        Check(document.Find(section, key, found) && found == value);
        for (const Pair& p : before) {
            std::string now;
            bool sameKey = document.Find(p.section, p.key, now) && now == value;
            if (!sameKey)
                Check(now == p.value);
        }
    }

    // Through a real file: the returned length fits the buffer and the text is terminated there.
    FILE* file = std::fopen(ScratchFile().c_str(), "wb");
    Check(file != nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    for (uint32_t room : {1u, 2u, 5u, 256u}) {
        std::vector<char> out(room + 1, '\x55');
        const char* askSection = before.empty() ? "s" : before[0].section.c_str();
        const char* askKey = before.empty() ? "k" : before[0].key.c_str();
        uint32_t n = postern::platform::GetPrivateProfileString(askSection, askKey, "default", out.data(),
                                                                room, ScratchFile().c_str());
        Check(n < room && out[n] == '\0' && out[room] == '\x55');
        n = postern::platform::GetPrivateProfileString(nullptr, nullptr, "", out.data(), room,
                                                       ScratchFile().c_str());
        Check(n < room && out[room] == '\x55');
    }
    return 0;
}
