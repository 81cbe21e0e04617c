/*
 * Keeps process-wide path state: the directory of the module given to InitModuleContext, and a
 * base directory that relative paths resolve against. The base starts as that module directory and
 * can be replaced with SetBaseDirectory. Results come back in fixed MaxPath buffers held in
 * statics and are cut to MaxPath - 1 characters, so a later call overwrites an earlier result held
 * in the same buffer. FindNextFileName lists a folder once per search and hands out the matching
 * entries in sorted order.
 */
#include "res/Paths.h"

#include "platform/os/FileSystem.h"
#include "platform/os/Module.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace postern {

namespace {

using platform::MaxPath;

// Separate buffers keep the results of different functions apart; scratchDirectory serves
// GetModuleDirectory for other modules, and combineResult serves ResolveAgainstBase.
struct ModuleContext {
    platform::ModuleHandle module = nullptr;
    char moduleDirectory[MaxPath] = {};
    char scratchDirectory[MaxPath] = {};
    char combineResult[MaxPath] = {};
    char baseDirectory[MaxPath] = {};
};

// The design's search: '*' stands for any run of characters, '?' for one, letter case does not
// matter and every other character (brackets included) stands for itself. A leading dot is an
// ordinary character.
bool WildcardMatches(const char* mask, const char* name) {
    // starMask and starName remember the last '*'. On a mismatch the star swallows one more
    // character of name and matching resumes: for "a*c" against "abbc", the star takes "", then
    // "b", then "bb" before 'c' matches.
    const char* starMask = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*mask == '*') {
            starMask = ++mask;
            starName = name;
        } else if (*mask && (*mask == '?' || std::tolower(static_cast<unsigned char>(*mask)) ==
                                                 std::tolower(static_cast<unsigned char>(*name)))) {
            ++mask;
            ++name;
        } else if (starMask) {
            mask = starMask;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*mask == '*')
        ++mask;
    return *mask == '\0';
}

// A mask ending in ".*" also takes names without an extension, so that "*.*" lists every file and
// "readme.*" finds "readme".
bool NameMatches(const std::string& mask, const std::string& name) {
    if (WildcardMatches(mask.c_str(), name.c_str()))
        return true;
    // Example: "readme.*" fails on "readme" for lack of a dot, and then its stem "readme" matches.
    return mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 &&
           WildcardMatches(mask.substr(0, mask.size() - 2).c_str(), name.c_str());
}

ModuleContext context;
char resolveResult[MaxPath];
char combineReturn[MaxPath];

// The open search of FindNextFileName: the matching names, read when the search starts.
struct FileSearch {
    bool open = false;
    std::vector<std::string> names;
    size_t next = 0;
    char found[MaxPath] = {};
} search;

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

void CopyCut(char* out, const std::string& text) {
    size_t n = std::min(text.size(), static_cast<size_t>(MaxPath - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::string NativeSeparators(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::string DirectoryOfModule(platform::ModuleHandle module) {
    return platform::DirectoryOf(platform::GetModuleFileName(module));
}

} // namespace

// Only a leading '/' or '\' counts, so "C:\x" is relative here; null is not absolute.
bool IsAbsolutePath(const char* path) {
    return path && IsSeparator(path[0]);
}

void InitModuleContext(platform::ModuleHandle module) {
    context.module = module;
    CopyCut(context.moduleDirectory, DirectoryOfModule(module));
    SetBaseDirectory(nullptr);
}

platform::ModuleHandle GetLibraryModule() {
    return context.module;
}

const char* GetModuleDirectory(platform::ModuleHandle module) {
    if (!module)
        return context.moduleDirectory;
    // The directories of other modules share one scratch buffer, which the next such call
    // overwrites.
    CopyCut(context.scratchDirectory, DirectoryOfModule(module));
    return context.scratchDirectory;
}

const char* GetBaseDirectory() {
    return context.baseDirectory;
}

bool SetBaseDirectory(const char* directory) {
    // Null restores the module directory, "" leaves no base at all, and a relative folder is
    // refused.
    if (!directory) {
        std::memcpy(context.baseDirectory, context.moduleDirectory, MaxPath);
        return true;
    }
    if (!*directory) {
        context.baseDirectory[0] = '\0';
        return true;
    }
    if (!IsSeparator(directory[0]))
        return false;
    std::string folder = directory;
    // Trailing separators are stripped and exactly one '/' is put back: "/data//" is checked as
    // "/data" and stored as "/data/", and "/" stays "/".
    while (!folder.empty() && IsSeparator(folder.back()))
        folder.pop_back();
    folder = NativeSeparators(folder);
    // The root itself loses its only character above; it is still a folder.
    if (!platform::DirectoryExists(folder.empty() ? std::string("/") : folder))
        return false;
    folder += '/';
    // A folder that would not fit whole is refused rather than cut.
    if (folder.size() >= static_cast<size_t>(MaxPath))
        return false;
    CopyCut(context.baseDirectory, folder);
    return true;
}

const char* ResolvePath(const char* path) {
    if (!path)
        path = "";
    std::string result = IsAbsolutePath(path) ? std::string(path) : std::string(context.baseDirectory) + path;
    CopyCut(resolveResult, NativeSeparators(result));
    return resolveResult;
}

const char* CombinePath(const char* relative, const char* base, char* out) {
    if (!relative)
        relative = "";
    if (!base)
        base = "";
    // A relative path with a drive letter comes back as that same pointer and is not copied into
    // out.
    if (relative[0] && relative[1] == ':')
        return relative;

    const char s = (std::strchr(relative, '\\') || std::strchr(base, '\\')) ? '\\' : '/';
    std::string drive;
    std::string b = base;
    if (b.size() >= 2 && b[1] == ':') {
        drive = b.substr(0, 2);
        b.erase(0, 2);
    }
    if (!b.empty() && !IsSeparator(b.back()))
        b += s;

    std::string w = relative;
    // Leading segments of relative are applied to b one by one, and the last name is appended:
    // base "/a/b" with "../c/d.txt" gives "/a/", then "/a/c/", then "/a/c/d.txt". Once b is empty,
    // the rest of relative is kept as written.
    while (!b.empty()) {
        size_t cut = w.find_first_of("\\/");
        if (cut == std::string::npos)
            break;
        std::string segment = w.substr(0, cut);
        w.erase(0, cut + 1);
        // A leading separator restarts from the root and keeps any drive: "\x" against "C:\a"
        // gives "C:\x".
        if (segment.empty()) {
            b.assign(1, s);
            break;
        }
        if (segment == "..") {
            // b ends with a separator; its last component sits between the separator before that
            // one and the end.
            size_t previous = b.size() >= 2 ? b.find_last_of("\\/", b.size() - 2) : std::string::npos;
            size_t start = previous == std::string::npos ? 0 : previous + 1;
            std::string last = b.substr(start, b.size() - 1 - start);
            // A base that already climbs out keeps climbing: base "../" with "../x" gives
            // "../../x".
            if (last == "..") {
                b += "..";
                b += s;
            } else {
                b.erase(start);
            }
        } else if (segment != ".") {
            b += segment;
            b += s;
        }
    }

    std::string result = drive + b + w;
    const char other = s == '/' ? '\\' : '/';
    std::replace(result.begin(), result.end(), other, s);
    // Without out, the result lands in a static buffer that the next such call overwrites; out
    // must hold MaxPath bytes.
    char* target = out ? out : combineReturn;
    CopyCut(target, result);
    return target;
}

const char* ResolveAgainstBase(const char* relative, char* out) {
    CombinePath(relative, context.baseDirectory, context.combineResult);
    // CombinePath returns a drive-letter path without writing combineResult, so it is copied in
    // here.
    if (relative && relative[0] && relative[1] == ':')
        CopyCut(context.combineResult, relative);
    if (out) {
        std::memcpy(out, context.combineResult, MaxPath);
        return out;
    }
    return context.combineResult;
}

const char* FindNextFileName(const char* pattern) {
    // A pattern starts a new search and drops any open one; null continues the open search.
    if (pattern) {
        search = FileSearch{};
        std::string full = ResolvePath(pattern);
        size_t slash = full.find_last_of('/');
        std::string folder = slash == std::string::npos ? std::string(".") : full.substr(0, slash + 1);
        std::string mask = slash == std::string::npos ? full : full.substr(slash + 1);
        DIR* dir = opendir(folder.c_str());
        if (!dir)
            return nullptr;
        // Only matching entries that stat reads and that are not directories are kept; stat
        // follows symbolic links.
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (!NameMatches(mask, name))
                continue;
            struct stat info {};
            if (stat((folder + name).c_str(), &info) != 0 || S_ISDIR(info.st_mode))
                continue;
            search.names.push_back(name);
        }
        closedir(dir);
        if (search.names.empty())
            return nullptr;
        // The sort is byte-wise, so uppercase names come before lowercase ones.
        std::sort(search.names.begin(), search.names.end());
        search.open = true;
    } else if (!search.open) {
        return nullptr;
    }
    // After the last name the search is closed, so further null calls return null.
    if (search.next >= search.names.size()) {
        search = FileSearch{};
        return nullptr;
    }
    CopyCut(search.found, search.names[search.next++]);
    return search.found;
}

} // namespace postern
