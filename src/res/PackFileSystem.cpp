#include "res/PackFileSystem.h"
#include "res/OwnerThread.h"

#include "res/Crc32.h"
#include "res/PackStream.h"
#include "res/Paths.h"
#include "res/ZipCrypto.h"
#include "support/Logger.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace postern {

namespace {

constexpr size_t PathFieldSize = 256;
constexpr size_t PasswordFieldSize = 64;
// Names up to this length fit the first buffer; longer ones are fetched again in a bigger one.
constexpr size_t NameBufferSize = 260;

constexpr uint32_t EncryptedFlag = 0x0001;
constexpr uint32_t StrongEncryptionFlag = 0x0040;
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
// Deflate cannot expand one input byte into more than 1032 output bytes (a 258-byte match for two
// bits); a member that claims more is lying, and we refuse it before allocating.
constexpr uint64_t DeflateMaxRatio = 1032;
// Compressed bytes are read in pieces of at most this size; a small member takes one read.
constexpr size_t RawChunkSize = 256 * 1024;
// Stored members are read straight into the result in pieces of this size, each checked right after
// its read while it is still in the second-level cache: fewer, larger reads cost less than smaller
// pieces, and a whole large member would no longer be in cache when its check begins.
constexpr size_t StoredPieceSize = 512 * 1024;

constexpr const char* CannotOpenPackageText = "pack: cannot open package %s";
constexpr const char* PackageRegisteredText = "pack: package %s is already registered";
constexpr const char* PackagePathTooLongText = "pack: package path %s is too long";
constexpr const char* CannotReadMemberText = "pack: cannot read %s from package %s (%s)";
constexpr const char* NotInPackagesText = "pack: %s not found in the packages";
constexpr const char* CannotReadFileText = "pack: cannot read file %s";
constexpr const char* NotOnDiskText = "pack: file %s not found on disk";

struct PackArchive {
    char path[PathFieldSize] = {};
    char password[PasswordFieldSize] = {};
    // Folded member name -> its central-directory entry (first occurrence only).
    std::map<std::string, uint64_t> entryOffsets;
    unzFile archive = nullptr;
    PackStream* stream = nullptr; // the file under archive, owned by it
    PackArchive* next = nullptr;

    // Every entry up to and including scanResume has been recorded in entryOffsets; the next scan
    // goes on after it instead of starting again from the first member.
    bool haveScanResume = false;
    uint64_t scanResume = 0;
    uint64_t scannedCount = 0;
    // A scan reached the end: a name not in entryOffsets is not in the package.
    bool scannedAll = false;
    // The version of the file all of the above was learnt from.
    PackStream::Identity identity;
    ~PackArchive() {
        if (archive)
            unzClose(archive);
        explicit_bzero(password, sizeof password);
    }

    void ForgetEntries() {
        entryOffsets.clear();
        haveScanResume = false;
        scannedCount = 0;
        scannedAll = false;
    }
};

PackArchive* packages = nullptr;
uint64_t memberSizeLimit = DefaultMemberSizeLimit;
std::string lastFailure;

void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Fail(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    lastFailure = text;
    LogMessage(Trace, "%s", text);
}

std::string Fold(const char* name) {
    std::string folded = name;
    for (char& c : folded) {
        if (c == '/')
            c = '\\';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

bool IsAbsoluteForPackages(const char* path) {
    return path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':');
}

// The current member's information and full name. False when the entry is damaged.
bool CurrentMember(unzFile zip, unz_file_info64& info, std::string& name) {
    char buffer[NameBufferSize + 1];
    if (unzGetCurrentFileInfo64(zip, &info, buffer, NameBufferSize, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    if (info.size_filename < NameBufferSize) {
        name.assign(buffer, info.size_filename);
        return true;
    }
    std::vector<char> longer(info.size_filename + 1);
    if (unzGetCurrentFileInfo64(zip, &info, longer.data(), static_cast<uLong>(longer.size()), nullptr, 0,
                                nullptr, 0) != UNZ_OK)
        return false;
    name.assign(longer.data(), info.size_filename);
    return true;
}

// Positions zip on the first member whose folded name is key, recording the names it passes.
bool FindMember(PackArchive& pack, unzFile zip, const std::string& key, unz_file_info64& info) {
    std::string name;
    auto known = pack.entryOffsets.find(key);
    if (known != pack.entryOffsets.end()) {
        if (unzSetOffset64(zip, known->second) == UNZ_OK && CurrentMember(zip, info, name) &&
            Fold(name.c_str()) == key)
            return true;
        // Only a package reopened for each lookup can change under us; what we learnt is stale.
        pack.ForgetEntries();
    } else if (pack.scannedAll) {
        return false;
    }

    // The scan never goes past the entry count of the end record, just as minizip's own walk from
    // the first member does not (minizip does not trust a count of 0xFFFF, nor do we).
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK)
        return false;
    const bool counted = global.number_entry != 0xFFFF;
    uint64_t index = 0;
    int step = UNZ_OK;
    if (pack.haveScanResume) {
        index = pack.scannedCount;
        step = unzSetOffset64(zip, pack.scanResume);
        if (step == UNZ_OK && !(counted && index >= global.number_entry))
            step = unzGoToNextFile(zip);
        if (step != UNZ_OK) {
            // The file changed under a package reopened for each lookup; a full scan settles it.
            pack.ForgetEntries();
            index = 0;
            step = unzGoToFirstFile(zip);
        }
    } else {
        step = unzGoToFirstFile(zip);
    }
    for (; step == UNZ_OK && !(counted && index >= global.number_entry);
         ++index, step = unzGoToNextFile(zip)) {
        if (!CurrentMember(zip, info, name))
            break;
        std::string folded = Fold(name.c_str());
        uint64_t offset = unzGetOffset64(zip);
        pack.entryOffsets.emplace(folded, offset);
        pack.haveScanResume = true;
        pack.scanResume = offset;
        pack.scannedCount = index + 1;
        if (folded == key)
            return true;
    }
    pack.scannedAll = true;
    return false;
}

// Closes the member's reading state whatever happens, so that the handle can be used again.
class OpenMember {
public:
    explicit OpenMember(unzFile zip) : zip_(zip) {}
    ~OpenMember() {
        if (open_)
            unzCloseCurrentFile(zip_);
    }
    void SetOpen() { open_ = true; }
    int Close() {
        open_ = false;
        return unzCloseCurrentFile(zip_);
    }

private:
    unzFile zip_;
    bool open_ = false;
};

struct Block {
    unsigned char* data = nullptr;
    ~Block() { std::free(data); }
    unsigned char* Release() { return std::exchange(data, nullptr); }
};

// The raw bytes of one member, taken from the front.
struct MemberBytes {
    PackStream* stream;
    uint64_t offset;
    uint64_t remaining;

    bool Take(unsigned char* out, size_t count) {
        if (count > remaining || !stream->ReadAt(offset, out, count))
            return false;
        offset += count;
        remaining -= count;
        return true;
    }
};

// One inflate state per thread, reset between members instead of built anew for each.
class Inflater {
public:
    ~Inflater() {
        if (ready_)
            inflateEnd(&stream_);
    }
    z_stream* Start() {
        if (!ready_) {
            stream_ = z_stream{};
            if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK)
                return nullptr;
            ready_ = true;
        } else if (inflateReset(&stream_) != Z_OK) {
            return nullptr;
        }
        // A member that failed part-way left its input behind; reset keeps it.
        stream_.next_in = nullptr;
        stream_.avail_in = 0;
        return &stream_;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

thread_local Inflater inflater;
thread_local std::vector<unsigned char> rawChunk;

// Deciphers (when encrypted) and inflates (when deflated) a member's bytes into block, and computes
// their CRC. The reason for a failure, or nullptr when block holds exactly size bytes.
const char* DecodeMember(MemberBytes& source, const PackArchive& pack, const unz_file_info64& info,
                         unsigned char* block, size_t size, uint32_t& crc) {
    crc = 0;
    std::optional<ZipCrypto> crypto;
    if (info.flag & EncryptedFlag) {
        if (!pack.password[0])
            return "encrypted and no password";
        crypto.emplace(pack.password);
        unsigned char header[ZipCrypto::HeaderSize];
        if (!source.Take(header, sizeof header))
            return "truncated";
        unsigned char expected =
            ZipCrypto::ExpectedCheckByte(static_cast<uint32_t>(info.flag), static_cast<uint32_t>(info.crc),
                                         static_cast<uint32_t>(info.dosDate));
        if (!crypto->CheckHeader(header, expected))
            return "wrong password";
    }

    if (info.compression_method == MethodStored) {
        // In pieces, so that each is checked while it is still in the processor's cache.
        for (size_t done = 0; done < size;) {
            const size_t n = std::min(size - done, StoredPieceSize);
            if (!source.Take(block + done, n))
                return "truncated";
            if (crypto)
                crypto->Decrypt(block + done, n);
            crc = Crc32(crc, block + done, n);
            done += n;
        }
        return nullptr;
    }

    z_stream* stream = inflater.Start();
    if (!stream)
        return "out of memory";
    size_t produced = 0;
    bool ended = false;
    while (!ended) {
        if (stream->avail_in == 0) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(source.remaining, RawChunkSize));
            if (n == 0)
                break;
            if (rawChunk.size() < n)
                rawChunk.resize(n);
            if (!source.Take(rawChunk.data(), n))
                return "truncated";
            if (crypto)
                crypto->Decrypt(rawChunk.data(), n);
            stream->next_in = rawChunk.data();
            stream->avail_in = static_cast<uInt>(n);
        }
        // Once the declared size is reached, one spare byte tells whether the stream would go on.
        unsigned char spill;
        const bool full = produced == size;
        const size_t room = full ? 1 : std::min<size_t>(size - produced, 1u << 30);
        stream->next_out = full ? &spill : block + produced;
        stream->avail_out = static_cast<uInt>(room);
        int result = inflate(stream, Z_NO_FLUSH);
        const size_t made = room - stream->avail_out;
        if (full && made)
            return "larger than declared";
        if (!full)
            produced += made;
        if (result == Z_STREAM_END)
            ended = true;
        else if (result != Z_OK && !(result == Z_BUF_ERROR && stream->avail_in == 0))
            return "damaged";
    }
    if (!ended || produced != size)
        return "truncated";
    crc = Crc32(0, block, size);
    return nullptr;
}

// Reads the member the handle is positioned on. minizip checks the member's local header and finds
// its data; the bytes themselves are read, deciphered and inflated here, straight into the block.
// The reason for a failure, or nullptr.
const char* ReadMember(unzFile zip, PackStream* stream, const PackArchive& pack, const unz_file_info64& info,
                       Block& block) {
    const bool encrypted = (info.flag & EncryptedFlag) != 0;
    if ((info.flag & StrongEncryptionFlag) ||
        (info.compression_method != MethodStored && info.compression_method != MethodDeflated))
        return "unsupported compression or encryption";
    const uint64_t size = info.uncompressed_size;
    if (size > memberSizeLimit)
        return "declared size above the member size limit";
    const uint64_t overhead = encrypted ? ZipCrypto::HeaderSize : 0;
    if (info.compressed_size < overhead)
        return "damaged";
    const uint64_t payload = info.compressed_size - overhead;
    if (info.compression_method == MethodStored ? payload != size
                                                : size > payload * DeflateMaxRatio + DeflateMaxRatio)
        return "sizes do not match";

    OpenMember member(zip);
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(zip, &method, &level, 1) != UNZ_OK)
        return "damaged local header";
    member.SetOpen();
    const uint64_t dataStart = unzGetCurrentFileZStreamPos64(zip);
    if (dataStart > stream->Size() || info.compressed_size > stream->Size() - dataStart)
        return "data beyond the end of the package";

    // An empty member still gets a block of its own: a valid result is never null.
    block.data = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (!block.data)
        return "out of memory";
    MemberBytes source{stream, dataStart, info.compressed_size};
    uint32_t crc = 0;
    if (const char* reason = DecodeMember(source, pack, info, block.data, size, crc))
        return reason;
    if (crc != info.crc)
        return "CRC mismatch";
    if (member.Close() != UNZ_OK)
        return "damaged";
    return nullptr;
}

} // namespace

bool AddPackage(const char* path, const char* password, bool reopenEachTime) {
    UiThread().Check("The pack file system");
    if (!path)
        return false;
    std::string resolved = ResolvePath(path);
    if (resolved.size() >= PathFieldSize) {
        // A cut path would name another file the next time the package is opened.
        Fail(PackagePathTooLongText, resolved.c_str());
        return false;
    }
    for (PackArchive* p = packages; p; p = p->next) {
        if (strcasecmp(p->path, resolved.c_str()) == 0) {
            Fail(PackageRegisteredText, resolved.c_str());
            return false;
        }
    }
    PackStream* stream = nullptr;
    unzFile zip = OpenPackage(resolved.c_str(), &stream);
    if (!zip) {
        Fail(CannotOpenPackageText, resolved.c_str());
        return false;
    }
    auto* pack = new PackArchive;
    std::memcpy(pack->path, resolved.c_str(), resolved.size() + 1);
    if (password && *password) {
        size_t n = std::min(std::strlen(password), PasswordFieldSize - 1);
        std::memcpy(pack->password, password, n);
    }
    pack->identity = stream->FileIdentity();
    if (reopenEachTime) {
        unzClose(zip);
    } else {
        pack->archive = zip;
        pack->stream = stream;
    }
    pack->next = packages;
    packages = pack;
    return true;
}

void RemoveAllPackages() {
    UiThread().Check("The pack file system");
    while (packages) {
        PackArchive* next = packages->next;
        delete packages;
        packages = next;
    }
}

unsigned char* ReadFromPackages(const char* name, size_t* size) {
    UiThread().Check("The pack file system");
    if (!name)
        return nullptr;
    const std::string key = Fold(name);
    for (PackArchive* pack = packages; pack; pack = pack->next) {
        unzFile zip = pack->archive;
        PackStream* stream = pack->stream;
        if (!zip) {
            zip = OpenPackage(pack->path, &stream);
            if (!zip)
                continue;
            // The file may have been replaced since the last lookup; then nothing learnt holds.
            if (!(stream->FileIdentity() == pack->identity)) {
                pack->ForgetEntries();
                pack->identity = stream->FileIdentity();
            }
        }
        struct CloseReopened {
            unzFile zip;
            bool owned;
            ~CloseReopened() {
                if (owned)
                    unzClose(zip);
            }
        } closer{zip, pack->archive == nullptr};

        unz_file_info64 info{};
        if (!FindMember(*pack, zip, key, info))
            continue;

        Block block;
        const char* reason = ReadMember(zip, stream, *pack, info, block);
        if (reason) {
            Fail(CannotReadMemberText, key.c_str(), pack->path, reason);
            if (size)
                *size = 0;
            return nullptr;
        }
        if (size)
            *size = static_cast<size_t>(info.uncompressed_size);
        return block.Release();
    }
    Fail(NotInPackagesText, key.c_str());
    return nullptr;
}

unsigned char* LoadFile(const char* path, size_t* size, bool diskOnly) {
    UiThread().Check("The pack file system");
    if (!path || !*path)
        return nullptr;
    const std::string resolved = ResolvePath(path);
    // Non-blocking so that a FIFO cannot stall us; anything but a regular file counts as absent.
    int fd = open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        fd = -1;
    }
    if (fd >= 0) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        const size_t length = static_cast<size_t>(info.st_size);
        Block block;
        block.data = static_cast<unsigned char*>(std::malloc(length ? length : 1));
        size_t done = 0;
        while (block.data && done < length) {
            ssize_t n = read(fd, block.data + done, length - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        close(fd);
        if (!block.data || done != length) {
            Fail(CannotReadFileText, path);
            return nullptr;
        }
        if (size)
            *size = length;
        return block.Release();
    }
    if (IsAbsoluteForPackages(path)) {
        Fail(CannotReadFileText, path);
        return nullptr;
    }
    if (diskOnly) {
        Fail(NotOnDiskText, path);
        return nullptr;
    }
    return ReadFromPackages(path, size);
}

void FreeFileData(void* block) {
    std::free(block);
}

uint64_t SetMemberSizeLimit(uint64_t bytes) {
    return std::exchange(memberSizeLimit, bytes);
}

uint64_t GetMemberSizeLimit() {
    return memberSizeLimit;
}

const char* GetLastPackFailure() {
    return lastFailure.c_str();
}

bool ListPackageMembers(const char* path, const std::function<void(const PackMemberInfo&)>& visit) {
    if (!path)
        return false;
    unzFile zip = OpenPackage(path, nullptr);
    if (!zip)
        return false;
    struct Closer {
        unzFile zip;
        ~Closer() { unzClose(zip); }
    } closer{zip};
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK)
        return false;
    if (global.number_entry == 0)
        return true;
    std::string name;
    unz_file_info64 info{};
    int step = unzGoToFirstFile(zip);
    for (; step == UNZ_OK; step = unzGoToNextFile(zip)) {
        if (!CurrentMember(zip, info, name))
            return false;
        PackMemberInfo member{name.c_str(),
                              info.compressed_size,
                              info.uncompressed_size,
                              static_cast<uint32_t>(info.crc),
                              static_cast<uint16_t>(info.compression_method),
                              (info.flag & EncryptedFlag) != 0};
        visit(member);
    }
    return step == UNZ_END_OF_LIST_OF_FILE;
}

} // namespace postern
