#pragma once
// The one-time migration of an earlier installation's per-account settings. It reads a zipped package
// list and a check list from the base folder, looks for account folders there, and writes one pair of
// values per account into an output profile file. Nothing reads that file back here; it is left for
// the programs that used the earlier settings. The names it uses are documented in docs/settings.md.
#include <map>
#include <string>
#include <utility>

namespace postern {

// key → (firstValue, secondValue); the first element read for a key wins.
using PackageList = std::map<std::string, std::pair<std::string, std::string>>;
// key → checkValue; the first element read for a key wins.
using CheckList = std::map<std::string, std::string>;

// One member of a zip file, read through the unzip library.
class ZipReader {
public:
    ZipReader() = default;
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    bool Open(const std::string& path);
    // Finds a member by name, without regard to letter case.
    bool Locate(const char* memberName);
    bool OpenMember();
    // Bytes read, 0 at the end, negative on an error.
    int Read(void* buffer, unsigned size);
    void CloseMember();

private:
    void* zip_ = nullptr;
    bool memberOpen_ = false;
};

// The output file. Constructing it creates the file's folder (and missing parents).
class ProfileWriter {
public:
    explicit ProfileWriter(std::string path);
    // Writes secondValue under key in the second section, then firstValue under key in the first.
    int WritePair(const std::string& key, const std::string& firstValue, const std::string& secondValue);

private:
    std::string path_;
};

bool ReadPackageList(const std::string& path, PackageList& list);
bool ReadCheckList(const std::string& path, CheckList& list);

// Runs the migration against the base folder; every failure ends it with one trace line.
void MigrateLegacySettings();

} // namespace postern
