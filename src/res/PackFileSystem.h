#pragma once
// The pack file system: every resource is read whole through LoadFile, from disk first and, for
// relative names that are not on disk, from the registered zip packages, newest package first.
//
// Member names are found without regard to letter case or to the kind of slash ('/' or '\'); disk
// paths are native. Blocks handed out by LoadFile and ReadFromPackages belong to the caller, hold
// exactly the file's bytes (no terminating zero; an empty file gives a valid block of size 0) and are
// released with FreeFileData. All of this is for the user-interface thread only: the package list
// and its name caches are unguarded.
//
// A member is returned only when it is read completely and its CRC-32 matches. Members whose declared
// size is above the member size limit (256 MiB unless changed) are refused before anything is
// allocated. Failures are a null result plus one Trace line in the log.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace postern {

constexpr uint64_t DefaultMemberSizeLimit = 256ull * 1024 * 1024;

// Registers a zip package (a path resolved against the base folder). The password is used for
// encrypted members (traditional zip encryption) and is cut to 63 bytes; nullptr or "" is none.
// reopenEachTime: the zip is opened for each lookup instead of being kept open. False when a package
// with the same path (ignoring letter case) is already registered, the path is too long (more than
// 255 bytes once resolved) or the file cannot be opened as a zip.
bool AddPackage(const char* path, const char* password = nullptr, bool reopenEachTime = false);

// Closes and forgets every package. Blocks already handed out stay valid.
void RemoveAllPackages();

// Finds a member in the packages (newest first) and reads it whole. The search stops at the first
// package that holds the name, even when that member cannot be read (wrong password, damage): then
// the result is null and *size is 0. When no package has the name, *size is left untouched.
unsigned char* ReadFromPackages(const char* name, size_t* size = nullptr);

// Reads a file whole: the path resolved against the base folder on disk, or, when nothing is there
// and the path is relative and diskOnly is false, the member of that name in the packages. Absolute
// paths never reach the packages. *size is set when there is a result.
unsigned char* LoadFile(const char* path, size_t* size = nullptr, bool diskOnly = false);

// Releases a block from LoadFile or ReadFromPackages; nullptr is allowed.
void FreeFileData(void* block);

struct FileDataDeleter {
    void operator()(void* block) const { FreeFileData(block); }
};
// For callers that prefer RAII: FileData data(LoadFile(name, &size));
using FileData = std::unique_ptr<unsigned char[], FileDataDeleter>;

// The largest declared member size that is read; larger members are refused. Returns the old value.
uint64_t SetMemberSizeLimit(uint64_t bytes);
uint64_t GetMemberSizeLimit();

// The text of the last failure line the pack file system wrote to the log (empty when none), for
// tools that report on standard error instead.
const char* GetLastPackFailure();

// One member of a package as its central directory declares it.
struct PackMemberInfo {
    const char* name; // as stored (not folded)
    uint64_t compressedSize;
    uint64_t uncompressedSize;
    uint32_t crc;
    uint16_t method; // 0 stored, 8 deflated
    bool encrypted;
};

// Calls visit for every member of a zip file (not a registered package; nothing is registered), in
// the order of its central directory. False when the file cannot be opened as a zip or its central
// directory is damaged part-way (the members before the damage have been visited).
bool ListPackageMembers(const char* path, const std::function<void(const PackMemberInfo&)>& visit);

} // namespace postern
