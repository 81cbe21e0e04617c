/*
 * Serves minizip through a callback table whose file handle is a PackStream: OpenPackage passes
 * the address of a local pointer as opaque so that OpenCallback can hand back the stream it makes.
 * Reads shorter than DirectReadSize go through a direct-mapped page cache, and longer ones go
 * straight to pread. A failed read sets error_, which ErrorCallback reports, and CloseCallback
 * deletes the stream.
 */
#include "res/PackStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <minizip/ioapi.h>
#include <sys/stat.h>
#include <unistd.h>

namespace postern {

PackStream::PackStream(int fd, const Identity& identity)
    : fd_(fd), identity_(identity), size_(identity.size) {}

PackStream::~PackStream() {
    close(fd_);
    std::free(pages_);
}

// Loops because pread can return fewer bytes than asked; a return of 0 means the file ended first,
// so a request running past the end fails instead of giving a short count.
bool PackStream::ReadAt(uint64_t offset, void* out, size_t size) {
    auto* target = static_cast<unsigned char*>(out);
    while (size > 0) {
        ssize_t n = pread(fd_, target, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        target += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool PackStream::MakeCache() {
    if (pages_)
        return true;
    // Example: a 10,000-byte file has 3 pages, so 3 slots (12 KiB) are allocated instead of 64; an
    // empty file still gets one slot, which keeps the modulo below from dividing by zero.
    const uint64_t filePages = std::max<uint64_t>(1, (size_ + PageSize - 1) / PageSize);
    slots_ = static_cast<size_t>(std::min<uint64_t>(PageCount, filePages));
    pages_ = static_cast<unsigned char*>(std::malloc(PageSize * slots_));
    return pages_ != nullptr;
}

size_t PackStream::ReadCached(uint64_t offset, unsigned char* out, size_t size) {
    if (!MakeCache()) {
        error_ = true;
        return 0;
    }
    size_t done = 0;
    while (done < size && offset < size_) {
        const uint64_t page = offset / PageSize;
        const size_t slot = page % slots_;
        unsigned char* cached = pages_ + slot * PageSize;
        // Page p always goes to slot p % slots_, so with 64 slots pages 0 and 64 evict each other;
        // the tag is cleared first so a failed load leaves no slot claiming half-read bytes.
        if (tags_[slot] != page + 1) {
            tags_[slot] = 0;
            // For the last page only the remaining bytes are read: page 2 of a 10,000-byte file
            // loads 10,000 - 8,192 = 1,808.
            const size_t want = static_cast<size_t>(std::min<uint64_t>(PageSize, size_ - page * PageSize));
            if (!ReadAt(page * PageSize, cached, want)) {
                error_ = true;
                break;
            }
            tags_[slot] = page + 1;
            lengths_[slot] = static_cast<uint32_t>(want);
        }
        const size_t within = static_cast<size_t>(offset - page * PageSize);
        if (within >= lengths_[slot])
            break;
        const size_t n = std::min(size - done, static_cast<size_t>(lengths_[slot]) - within);
        std::memcpy(out + done, cached + within, n);
        done += n;
        offset += n;
    }
    return done;
}

size_t PackStream::Read(void* out, size_t size) {
    size_t done = 0;
    if (size >= DirectReadSize) {
        // The direct path clamps the request to what is left: at 100 in a 20,000-byte file, a
        // 20,000-byte request reads 19,900, and at or past the end it reads 0.
        size = static_cast<size_t>(std::min<uint64_t>(size, position_ < size_ ? size_ - position_ : 0));
        if (!ReadAt(position_, out, size)) {
            error_ = true;
            return 0;
        }
        done = size;
    } else {
        done = ReadCached(position_, static_cast<unsigned char*>(out), size);
    }
    position_ += done;
    return done;
}

bool PackStream::Seek(uint64_t position) {
    if (position > size_)
        return false;
    position_ = position;
    return true;
}

namespace {

voidpf OpenCallback(voidpf opaque, const void* filename, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; the regular-file check
    // below then turns such files away.
    int fd = open(static_cast<const char*>(filename), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    // Only regular files: a FIFO or a device would block or never end.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    PackStream::Identity identity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                                  static_cast<uint64_t>(info.st_size),
                                  static_cast<int64_t>(info.st_mtim.tv_sec),
                                  static_cast<int64_t>(info.st_mtim.tv_nsec)};
    // The stream owns fd from here on and is the handle minizip passes to every later callback.
    auto* stream = new PackStream(fd, identity);
    *static_cast<PackStream**>(opaque) = stream;
    return stream;
}

uLong ReadCallback(voidpf, voidpf stream, void* buffer, uLong size) {
    return static_cast<uLong>(static_cast<PackStream*>(stream)->Read(buffer, size));
}

uLong WriteCallback(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T TellCallback(voidpf, voidpf stream) {
    return static_cast<PackStream*>(stream)->Tell();
}

// Example: SEEK_END with -22 arrives as 2^64 - 22, and adding Size() wraps it to Size() - 22; an
// offset landing before 0 wraps to a huge value that Seek refuses.
long SeekCallback(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<PackStream*>(stream);
    uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = s->Tell();
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = s->Size();
        break;
    default:
        return -1;
    }
    // minizip passes negative offsets from the end as wrapped unsigned values.
    return s->Seek(base + offset) ? 0 : -1;
}

int CloseCallback(voidpf, voidpf stream) {
    delete static_cast<PackStream*>(stream);
    return 0;
}

int ErrorCallback(voidpf, voidpf stream) {
    return static_cast<PackStream*>(stream)->HadError() ? 1 : 0;
}

} // namespace

unzFile OpenPackage(const char* path, PackStream** stream) {
    PackStream* opened = nullptr;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenCallback;
    functions.zread_file = ReadCallback;
    functions.zwrite_file = WriteCallback;
    functions.ztell64_file = TellCallback;
    functions.zseek64_file = SeekCallback;
    functions.zclose_file = CloseCallback;
    functions.zerror_file = ErrorCallback;
    functions.opaque = &opened;
    unzFile zip = unzOpen2_64(path, &functions);
    if (!zip)
        return nullptr;
    // opened is set only if minizip reaches OpenCallback, and *stream only on success, so a
    // failure leaves the caller's pointer as it was.
    if (stream)
        *stream = opened;
    return zip;
}

} // namespace postern
