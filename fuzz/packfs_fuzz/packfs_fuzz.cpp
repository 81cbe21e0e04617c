// Feeds bytes to the pack file system as a package file and reads every member it declares, kept open
// and reopened. Invariants: a returned block holds exactly the size its first central-directory entry
// declares (never more), never above the member size limit, and both ways of opening agree.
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

const std::string& Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/packfs_fuzz-XXXXXX";
        Check(mkdtemp(pattern) != nullptr, "temporary folder");
        return std::string(pattern);
    }();
    return folder;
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
    const std::string package = Folder() + "/input.zip";
    FILE* file = std::fopen(package.c_str(), "wb");
    Check(file != nullptr, "write the input");
    Check(std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0, "write the input");

    std::vector<std::string> names;
    std::map<std::string, uint64_t> declared; // folded name -> size of its first entry
    postern::ListPackageMembers(package.c_str(), [&](const postern::PackMemberInfo& member) {
        names.push_back(member.name);
        declared.emplace(Folded(member.name), member.uncompressedSize);
    });
    names.push_back("absent-name");

    postern::RemoveAllPackages();
    if (!postern::AddPackage(package.c_str(), Password, false))
        return 0;
    auto keptOpen = ReadAll(names, declared);
    postern::RemoveAllPackages();
    Check(postern::AddPackage(package.c_str(), Password, true), "reopening what opened once");
    auto reopened = ReadAll(names, declared);
    postern::RemoveAllPackages();
    Check(keptOpen == reopened, "kept-open and reopened packages disagree");
    return 0;
}
