#pragma once
// The file under a minizip handle: positioned reads (pread) behind a small page cache, so that the
// many few-byte reads of central-directory walks cost no system call once their pages are in, and the
// pack file system can read member data straight into its blocks.
#include <minizip/unzip.h>

#include <cstddef>
#include <cstdint>

namespace postern {

class PackStream {
public:
    static constexpr size_t PageSize = 4096;
    static constexpr size_t PageCount = 64;
    // Reads at least this long bypass the cache.
    static constexpr size_t DirectReadSize = 16 * 1024;

    // What tells one version of a file from another: device, inode, size and modification time.
    struct Identity {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };

    PackStream(int fd, const Identity& identity);
    ~PackStream();
    PackStream(const PackStream&) = delete;
    PackStream& operator=(const PackStream&) = delete;

    uint64_t Size() const { return size_; }
    const Identity& FileIdentity() const { return identity_; }
    // Exactly size bytes at offset; false on a read error or the end of the file.
    bool ReadAt(uint64_t offset, void* out, size_t size);

    // The minizip side: sequential reads at the current position.
    size_t Read(void* out, size_t size);
    uint64_t Tell() const { return position_; }
    bool Seek(uint64_t position);
    bool HadError() const { return error_; }

private:
    // Bytes at offset served from the cache (loading a page when needed); 0 at the end or on error.
    size_t ReadCached(uint64_t offset, unsigned char* out, size_t size);

    int fd_;
    Identity identity_;
    uint64_t size_;
    uint64_t position_ = 0;
    bool error_ = false;
    // The cache comes with the first cached read and holds no more pages than the file has: a package
    // opened to be listed, or a small one, costs no quarter-megabyte block.
    bool MakeCache();
    unsigned char* pages_ = nullptr;
    size_t slots_ = 0;
    uint64_t tags_[PageCount] = {};    // page index + 1 held by each slot, 0 when empty
    uint32_t lengths_[PageCount] = {}; // bytes valid in each slot (short for the file's last page)
};

// Opens a zip over a PackStream. *stream receives the stream, which the handle owns (unzClose ends
// it). Nullptr when the path is not a regular file or not a zip.
unzFile OpenPackage(const char* path, PackStream** stream);

} // namespace postern
