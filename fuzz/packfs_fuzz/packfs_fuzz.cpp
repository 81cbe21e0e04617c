// Feeds bytes to the pack file system as a package file and reads every member it declares. The file
// is opened twice per input: once to list its members, once as a registered package kept open for all
// the reads (opening is the costly part; the reopen-each-time way reads through the same code).
// Invariants: a returned block holds exactly the size its first central-directory entry declares
// (never more), never above the member size limit, and the same name reads the same bytes twice.
#include "common/ScratchFolder.h"
#include "res/PackFileSystem.h"
#include "res/Paths.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* Password = "fuzz";

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "packfs_fuzz: invariant broken: %s\n", what);
        std::abort();
    }
}

std::string Folded(std::string name) {
    for (char& c : name) {
        if (c == '/')
            c = '\\';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

// Reads every name; the bytes (or "<none>") per name.
std::map<std::string, std::string> ReadAll(const std::vector<std::string>& names,
                                           const std::map<std::string, uint64_t>& declared) {
    std::map<std::string, std::string> results;
    for (const std::string& name : names) {
        size_t size = 0;
        postern::FileData data(postern::ReadFromPackages(name.c_str(), &size));
        if (!data) {
            results[name] = "<none>";
            continue;
        }
        auto entry = declared.find(Folded(name));
        Check(entry != declared.end(), "a block for a name the package does not declare");
        Check(size == entry->second, "block size differs from the declared size");
        Check(size <= postern::GetMemberSizeLimit(), "block above the member size limit");
        results[name] = std::string(reinterpret_cast<const char*>(data.get()), size);
    }
    return results;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz_support::ScratchFolder folder("packfs_fuzz");
    const std::string package = folder / "input.zip";
    FILE* file = std::fopen(package.c_str(), "wb");
    Check(file != nullptr, "write the input");
    Check((size == 0 || std::fwrite(data, 1, size, file) == size) && std::fclose(file) == 0,
          "write the input");

    std::vector<std::string> names;
    std::map<std::string, uint64_t> declared; // folded name -> size of its first entry
    postern::ListPackageMembers(package.c_str(), [&](const postern::PackMemberInfo& member) {
        names.push_back(member.name);
        declared.emplace(Folded(member.name), member.uncompressedSize);
    });
    names.push_back("absent-name");

    postern::RemoveAllPackages();
    if (postern::AddPackage(package.c_str(), Password, false)) {
        auto first = ReadAll(names, declared);
        // Names repeat in a damaged directory; the first read of a name decides, and a second read of
        // it (from the kept-open handle, its state moved on) must agree.
        Check(ReadAll(names, declared) == first, "a name read twice gives different results");
    }
    postern::RemoveAllPackages();
    folder.Clear();
    return 0;
}
