/*
 * Builds zip fixtures by shelling out to Info-ZIP's zip or to a python3 script, and reads and
 * patches raw zip bytes so tests can damage chosen fields. MakeZip stages each member as a file
 * and zips the staging folder. MakePythonZip passes name and content-file pairs to a generated
 * script. CentralEntryOffset finds a member's central-directory entry, and MemberDataOffset
 * follows that entry to the member's data.
 */
#include "common/ZipFixtures.h"

#include "common/TempDir.h"

#include <filesystem>
#include <random>
#include <stdexcept>

namespace testing_support {

namespace {

// Gives each MakeZip call in the process its own staging folder. A folder left behind by a failed
// call is never reused.
int stagingCounter = 0;

uint16_t ReadLittleEndian16(const std::string& bytes, size_t offset) {
    // Bytes go through unsigned char so that values of 0x80 and above are not sign-extended. For
    // example, 0x34 then 0x12 gives 0x1234.
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                 static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

} // namespace

void MakeZip(const std::string& work, const std::string& zipPath, const Members& members,
             const ZipOptions& options) {
    std::string staging = work + "/staging" + std::to_string(stagingCounter++);
    std::filesystem::create_directories(staging);
    std::string names;
    for (const auto& [name, bytes] : members) {
        std::filesystem::path file = std::filesystem::path(staging) / name;
        std::filesystem::create_directories(file.parent_path());
        WriteFile(file.string(), bytes);
        names += " '" + name + "'";
    }
    // The command runs inside staging, so members are stored under their relative names in the
    // listed order. -X leaves out extra file attributes and -D leaves out directory entries.
    std::string command = "cd '" + staging + "' && zip -q -X -D";
    if (options.store)
        command += " -0";
    if (!options.password.empty())
        command += " -P '" + options.password + "'";
    // A relative zipPath is resolved from the staging folder, because of the cd.
    command += " '" + zipPath + "'" + names;
    if (RunCommand(command) != 0)
        throw std::runtime_error("zip failed: " + command);
    // This is reached only when zip succeeded. After the throw the staging folder stays on disk.
    std::filesystem::remove_all(staging);
}

void MakePythonZip(const std::string& work, const std::string& zipPath, const Members& members) {
    std::string script = work + "/writezip.py";
    WriteFile(script, "import sys, warnings, zipfile\n"
                      "warnings.simplefilter('ignore')\n"
                      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                      "    for i in range(2, len(sys.argv), 2):\n"
                      "        z.writestr(sys.argv[i], open(sys.argv[i + 1], 'rb').read())\n");
    std::string command = "python3 '" + script + "' '" + zipPath + "'";
    int n = 0;
    for (const auto& [name, bytes] : members) {
        // Each member's bytes go to a numbered file, so a name is only ever an argument and never
        // a path on disk. This is what lets absolute and duplicate names through.
        std::string content = work + "/content" + std::to_string(n++);
        WriteFile(content, bytes);
        command += " '" + name + "' '" + content + "'";
    }
    if (RunCommand(command) != 0)
        throw std::runtime_error("python zip failed: " + command);
}

size_t CentralEntryOffset(const std::string& zip, const std::string& name) {
    // Every central-directory signature is tried, because member data can hold the same four bytes
    // by chance. The search resumes 4 bytes after each hit.
    for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
        // The entry's fixed part is 46 bytes, and the name follows it.
        if (at + 46 > zip.size())
            break;
        // The file-name length sits at offset 28 of a central entry.
        uint16_t nameLength = ReadLittleEndian16(zip, at + 28);
        if (zip.compare(at + 46, nameLength, name) == 0 && nameLength == name.size())
            return at;
    }
    return std::string::npos;
}

size_t MemberDataOffset(const std::string& zip, const std::string& name) {
    size_t central = CentralEntryOffset(zip, name);
    if (central == std::string::npos)
        return central;
    // Offset 42 of the central entry holds the local header's offset. The local header is 30
    // bytes, followed by the name (length at 26) and the extra field (length at 28). For example,
    // a header at 0 with a 5-byte name and no extra field puts the data at 35.
    size_t local = ReadLittleEndian32(zip, central + 42);
    return local + 30 + ReadLittleEndian16(zip, local + 26) + ReadLittleEndian16(zip, local + 28);
}

void PatchLittleEndian32(std::string& bytes, size_t offset, uint32_t value) {
    // Least significant byte first: 0x12345678 is written as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t ReadLittleEndian32(const std::string& bytes, size_t offset) {
    return static_cast<uint32_t>(ReadLittleEndian16(bytes, offset)) |
           static_cast<uint32_t>(ReadLittleEndian16(bytes, offset + 2)) << 16;
}

std::string RandomBytes(uint32_t seed, size_t size, bool text) {
    // mt19937 is fully specified by the standard, so a seed gives the same bytes on every
    // platform.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(text ? "abcdefgh \n"[generator() % 10] : generator() & 0xFF);
    return bytes;
}

} // namespace testing_support
