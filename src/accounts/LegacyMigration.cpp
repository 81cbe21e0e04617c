/*
 * Carries account settings from an earlier installation into a profile file under the base folder.
 * MigrateLegacySettings first reads two lists, a package list (an XML member inside a zip archive,
 * read through ZipReader) and a check list (a plain XML file), and stops with no output unless
 * both read. It then walks the base folder's subfolders in sorted order, and each folder that
 * passes the plain-folder test, has a marker file and has a package entry gets its two package
 * values written through ProfileWriter. Both readers cap the input's size and nesting before
 * parsing.
 */
#include "accounts/LegacyMigration.h"

#include "platform/os/FileSystem.h"
#include "platform/store/ProfileFile.h"
#include "res/Paths.h"
#include "res/XmlNesting.h"
#include "support/Logger.h"

#include <minizip/unzip.h>
#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace postern {

namespace {

constexpr const char* PackageFileName = "postern-packages.zip";
constexpr const char* PackageMemberName = "packages.xml";
constexpr const char* PackageEntryName = "Package";
constexpr const char* PackageValueName = "Value";
constexpr const char* KeyAttribute = "name";
constexpr const char* FirstAttribute = "first";
constexpr const char* SecondAttribute = "second";

constexpr const char* CheckListFileName = "postern-checklist.xml";
constexpr const char* CheckGroupName = "Accounts";
constexpr const char* CheckEntryName = "Account";
constexpr const char* CheckValueAttribute = "value";

// Relative to the base folder; ProfileWriter creates the migrated folder when it is missing.
constexpr const char* OutputFileName = "migrated/postern-accounts.ini";
constexpr const char* FirstSection = "First";
constexpr const char* SecondSection = "Second";

constexpr const char* MarkerSeparator = "/";
constexpr const char* MarkerExtension = ".account";
constexpr const char* AccountSettingFormat = "%s/%s.ini";
constexpr const char* AccountSettingName = "Check";
constexpr uint32_t AccountSettingSize = 128;

constexpr unsigned ReadPiece = 2048;
// Lists of an earlier installation are small. Larger input is refused before it is held in memory,
// and nesting beyond what the lists use is refused before the recursive parser sees it.
constexpr size_t MaxListBytes = 16u << 20;
constexpr int MaxListNesting = 64;

// The nesting limit is checked before the parser recurses, so a deeply nested list only fails to
// parse.
bool ParseList(const std::string& text, TiXmlDocument& document) {
    return ParseTinyXml(document, text, MaxListNesting) == XmlParseResult::Parsed;
}

// A missing attribute reads as an empty string, so callers compare and store values without null
// checks.
const char* AttributeOrEmpty(const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value ? value : "";
}

// unzOpen gets an absolute path; a relative one is joined to the working directory, and if that
// cannot be read the path is passed on unchanged.
std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

// Creates each missing prefix at every slash and at the end, so "a/b/c" creates "a", then "a/b",
// then "a/b/c". A leading slash gives an empty first prefix, which is skipped. EEXIST counts as
// success, since the folder may appear between the check and mkdir.
bool MakeFolders(const std::string& path) {
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if ((i == path.size() || path[i] == '/') && !partial.empty() && !platform::DirectoryExists(partial)) {
            if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
        if (i < path.size())
            partial += path[i];
    }
    return true;
}

// The earlier installation's rule was "a folder and nothing more": no hidden, read-only, system or
// link attribute. Here a hidden folder is one whose name starts with a dot, a read-only folder one
// its owner may not write, and a link to a folder is not a folder.
bool IsPlainFolder(const std::string& base, const std::string& name) {
    if (name.empty() || name[0] == '.')
        return false;
    struct stat info {};
    // lstat does not follow links, so a link to a folder fails S_ISDIR and is refused.
    if (lstat((base + name).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    return (info.st_mode & S_IWUSR) != 0;
}

std::vector<std::string> FolderEntries(const std::string& base) {
    std::vector<std::string> names;
    DIR* dir = opendir(base.c_str());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    // The folder's own order differs between file systems; a fixed order keeps the output stable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

ZipReader::~ZipReader() {
    CloseMember();
    if (zip_)
        unzClose(static_cast<unzFile>(zip_));
}

// A reader holds one archive; a second Open on the same reader fails instead of replacing it.
bool ZipReader::Open(const std::string& path) {
    if (zip_)
        return false;
    zip_ = unzOpen(AbsolutePath(path).c_str());
    return zip_ != nullptr;
}

bool ZipReader::Locate(const char* memberName) {
    // Minizip's case-sensitivity value 2 makes the member-name match ignore letter case.
    constexpr int CaseInsensitive = 2;
    return zip_ && unzLocateFile(static_cast<unzFile>(zip_), memberName, CaseInsensitive) == UNZ_OK;
}

// Only one member can be open at a time; Read returns -1 until this succeeds.
bool ZipReader::OpenMember() {
    if (!zip_ || memberOpen_)
        return false;
    memberOpen_ = unzOpenCurrentFile(static_cast<unzFile>(zip_)) == UNZ_OK;
    return memberOpen_;
}

int ZipReader::Read(void* buffer, unsigned size) {
    if (!memberOpen_)
        return -1;
    return unzReadCurrentFile(static_cast<unzFile>(zip_), buffer, size);
}

// Also called by the destructor, so a member left open is closed before the archive.
void ZipReader::CloseMember() {
    if (memberOpen_) {
        unzCloseCurrentFile(static_cast<unzFile>(zip_));
        memberOpen_ = false;
    }
}

ProfileWriter::ProfileWriter(std::string path) : path_(std::move(path)) {
    // The folder is whatever comes before the last backslash, or failing that the last slash. A
    // cut at position 0 (a path like "/x") creates nothing.
    size_t cut = path_.find_last_of('\\');
    if (cut == std::string::npos)
        cut = path_.find_last_of('/');
    if (cut != std::string::npos && cut > 0) {
        std::string folder = path_.substr(0, cut);
        // A failed creation shows later, as writes that fail.
        if (!platform::DirectoryExists(folder))
            MakeFolders(folder);
    }
}

// The second section is written before the first. A failed write is only traced, and the result is
// 1 either way.
int ProfileWriter::WritePair(const std::string& key, const std::string& firstValue,
                             const std::string& secondValue) {
    bool second =
        platform::WritePrivateProfileString(SecondSection, key.c_str(), secondValue.c_str(), path_.c_str());
    bool first =
        platform::WritePrivateProfileString(FirstSection, key.c_str(), firstValue.c_str(), path_.c_str());
    if (!first || !second)
        LogMessage(Trace, "migration: cannot write the values of %s to %s", key.c_str(), path_.c_str());
    return 1;
}

bool ReadPackageList(const std::string& path, PackageList& list) {
    list.clear();
    if (!platform::FileExists(path))
        return false;
    ZipReader zip;
    if (!zip.Open(path) || !zip.Locate(PackageMemberName) || !zip.OpenMember())
        return false;
    std::string text;
    char piece[ReadPiece];
    // Reading stops at the end of the member (0) or on an error (negative), and whatever text has
    // come in so far is parsed. The size check runs after each append, so up to one piece beyond
    // the cap is held before the list is refused.
    for (;;) {
        int n = zip.Read(piece, sizeof piece);
        if (n <= 0)
            break;
        text.append(piece, static_cast<size_t>(n));
        if (text.size() > MaxListBytes)
            return false;
    }
    zip.CloseMember();
    if (text.empty())
        return false;

    TiXmlDocument document;
    if (!ParseList(text, document))
        return false;
    const TiXmlElement* root = document.RootElement();
    if (!root)
        return false;
    // The walk follows every sibling after the first Package element, whatever its name. A sibling
    // that is not an element, such as a comment, makes the whole list fail.
    for (const TiXmlNode* node = root->FirstChild(PackageEntryName); node; node = node->NextSibling()) {
        const TiXmlElement* element = node->ToElement();
        if (!element)
            return false;
        const TiXmlElement* value = element->FirstChildElement(PackageValueName);
        if (!value)
            continue;
        std::string key = AttributeOrEmpty(element, KeyAttribute);
        std::string first = AttributeOrEmpty(value, FirstAttribute);
        std::string second = AttributeOrEmpty(value, SecondAttribute);
        // An entry whose Value element has neither attribute is skipped, so it counts as having no
        // package entry.
        if (first.empty() && second.empty())
            continue;
        LogMessage(Trace, "migration: package %s: %s, %s", key.c_str(), first.c_str(), second.c_str());
        list.emplace(std::move(key), std::make_pair(std::move(first), std::move(second)));
    }
    return true;
}

bool ReadCheckList(const std::string& path, CheckList& list) {
    list.clear();
    std::string text;
    struct stat info {};
    // The file's size is checked with stat before anything is read, so an oversized check list is
    // never held in memory.
    if (!platform::FileExists(path) || stat(path.c_str(), &info) != 0 ||
        static_cast<uint64_t>(info.st_size) > MaxListBytes || !platform::ReadRegularFile(path, text))
        return false;
    TiXmlDocument document;
    if (!ParseList(text, document))
        return false;
    const TiXmlElement* root = document.RootElement();
    if (!root)
        return false;
    const TiXmlNode* group = root->FirstChild(CheckGroupName);
    // With no Accounts group the loop does not run, and an empty list still counts as read.
    const TiXmlNode* first = group ? group->FirstChild(CheckEntryName) : nullptr;
    for (const TiXmlNode* node = first; node; node = node->NextSibling()) {
        const TiXmlElement* element = node->ToElement();
        if (!element)
            return false;
        std::string key = AttributeOrEmpty(element, KeyAttribute);
        std::string value = AttributeOrEmpty(element, CheckValueAttribute);
        LogMessage(Trace, "migration: check %s: %s", key.c_str(), value.c_str());
        list.emplace(std::move(key), std::move(value));
    }
    return true;
}

void MigrateLegacySettings() {
    // The base gets a trailing slash so file names and folder names can be appended directly.
    std::string base = ResolveAgainstBase("");
    if (base.empty() || base.back() != '/')
        base += '/';

    PackageList packages;
    if (!ReadPackageList(base + PackageFileName, packages)) {
        LogMessage(Trace, "migration: no package list in %s", base.c_str());
        return;
    }
    CheckList checks;
    if (!ReadCheckList(base + CheckListFileName, checks)) {
        LogMessage(Trace, "migration: no check list in %s", base.c_str());
        return;
    }
    ProfileWriter writer(base + OutputFileName);

    // The base is listed once, in sorted order, so repeated runs write the pairs in the same
    // order.
    for (const std::string& name : FolderEntries(base)) {
        if (!IsPlainFolder(base, name))
            continue;
        // A folder counts only when it holds a file named after itself, e.g.
        // base/alpha/alpha.account for folder alpha.
        std::string marker = base + name + MarkerSeparator + name + MarkerExtension;
        if (!platform::FileExists(marker))
            continue;
        auto package = packages.find(name);
        if (package == packages.end()) {
            LogMessage(Trace, "migration: %s has no package entry", marker.c_str());
            continue;
        }
        char settingFile[260];
        std::snprintf(settingFile, sizeof settingFile, AccountSettingFormat, ResolveAgainstBase(name.c_str()),
                      name.c_str());
        char setting[AccountSettingSize];
        // An empty default leaves setting[0] zero when the account's file or key is absent, and
        // that alone is enough to keep the account.
        platform::GetPrivateProfileString(AccountSettingName, AccountSettingName, "", setting, sizeof setting,
                                          settingFile);
        auto check = checks.find(name);
        // An account is skipped only when all of these hold: its setting is non-empty, the check
        // list has a non-empty value for it, and that value differs from the package's second
        // value. For example, a setting "1" with check "B" and package second "C" is skipped,
        // while the same account with no check entry is migrated.
        if (setting[0] && check != checks.end() && !check->second.empty() &&
            check->second != package->second.second) {
            LogMessage(Trace, "migration: %s skipped: its check value differs", name.c_str());
            continue;
        }
        LogMessage(Trace, "migration: %s: %s, %s", name.c_str(), package->second.first.c_str(),
                   package->second.second.c_str());
        writer.WritePair(name, package->second.first, package->second.second);
    }
}

} // namespace postern
