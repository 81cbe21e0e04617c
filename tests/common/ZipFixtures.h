#pragma once
// Zip packages for the pack file system's tests, made at run time by independent writers: Info-ZIP's
// zip (also with -P for traditional encryption) and Python's zipfile for names zip will not store.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using Members = std::vector<std::pair<std::string, std::string>>; // name, bytes

struct ZipOptions {
    std::string password; // zip -P
    bool store = false;   // zip -0
};

// Writes the members into a staging folder under work and zips them (in the given order) into zipPath.
// Throws when zip fails.
void MakeZip(const std::string& work, const std::string& zipPath, const Members& members,
             const ZipOptions& options = {});

// Python's zipfile, deflated: allows names such as "/abs.txt" and duplicate names.
void MakePythonZip(const std::string& work, const std::string& zipPath, const Members& members);

// The central-directory entry and local header of a member in a zip's bytes (npos when absent).
size_t CentralEntryOffset(const std::string& zip, const std::string& name);
size_t MemberDataOffset(const std::string& zip, const std::string& name);
void PatchLittleEndian32(std::string& bytes, size_t offset, uint32_t value);
uint32_t ReadLittleEndian32(const std::string& bytes, size_t offset);

// Seeded pseudo-random bytes; compressible when text is true.
std::string RandomBytes(uint32_t seed, size_t size, bool text = false);

} // namespace testing_support
