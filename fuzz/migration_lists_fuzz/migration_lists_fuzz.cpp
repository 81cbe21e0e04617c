// The legacy migration's two lists from any bytes. The first byte picks the reader: 0 the check list
// (an XML file), 1 the package list as a whole zip file, 2 the package list's XML, which the harness
// wraps in a zip of its own so that the fuzzer works on the XML rather than on the zip.
// Invariants: a failed read leaves nothing stale behind it; every package entry has a value; reading
// the same file again gives the same list.
#include "accounts/LegacyMigration.h"
#include "common/ScratchFolder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <zlib.h>

using namespace postern;

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A zip of one stored member.
std::string StoredZip(const std::string& name, const std::string& data) {
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    std::string zip;
    Put32(zip, 0x04034b50);
    Put16(zip, 10);
    Put16(zip, 0);
    Put16(zip, 0);
    Put32(zip, 0);
    Put32(zip, crc);
    Put32(zip, static_cast<uint32_t>(data.size()));
    Put32(zip, static_cast<uint32_t>(data.size()));
    Put16(zip, static_cast<uint32_t>(name.size()));
    Put16(zip, 0);
    zip += name + data;
    const uint32_t directory = static_cast<uint32_t>(zip.size());
    Put32(zip, 0x02014b50);
    Put16(zip, 20);
    Put16(zip, 10);
    Put16(zip, 0);
    Put16(zip, 0);
    Put32(zip, 0);
    Put32(zip, crc);
    Put32(zip, static_cast<uint32_t>(data.size()));
    Put32(zip, static_cast<uint32_t>(data.size()));
    Put16(zip, static_cast<uint32_t>(name.size()));
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, 0);
    Put32(zip, 0);
    Put32(zip, 0);
    zip += name;
    const uint32_t directorySize = static_cast<uint32_t>(zip.size()) - directory;
    Put32(zip, 0x06054b50);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, 1);
    Put16(zip, 1);
    Put32(zip, directorySize);
    Put32(zip, directory);
    Put16(zip, 0);
    return zip;
}

void Write(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    Check(file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fclose(file) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz_support::ScratchFolder folder("migration_lists_fuzz");
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string path = folder / "list";
    if (data[0] % 3 == 0) {
        Write(path, bytes);
        CheckList list;
        list["stale"] = "x";
        bool ok = ReadCheckList(path, list);
        Check(!list.count("stale") || bytes.find("stale") != std::string::npos);
        CheckList again;
        Check(ReadCheckList(path, again) == ok && again == list);
    } else {
        Write(path, data[0] % 3 == 1 ? bytes : StoredZip("packages.xml", bytes));
        PackageList list;
        list["stale"] = {"x", "y"};
        bool ok = ReadPackageList(path, list);
        Check(!list.count("stale") || bytes.find("stale") != std::string::npos);
        for (const auto& [key, values] : list)
            Check(!values.first.empty() || !values.second.empty());
        PackageList again;
        Check(ReadPackageList(path, again) == ok && again == list);
    }
    folder.Clear();
    return 0;
}
