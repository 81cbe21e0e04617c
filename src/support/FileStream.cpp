#include "support/FileStream.h"

#include "platform/os/FileSystem.h"
#include "platform/os/Types.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace postern {

using namespace FileStreamFlags;

// How the flag word maps onto Linux:
// - access and creation map directly (create-always truncates, keep-existing does not);
// - no-inherit is O_CLOEXEC, write-through is O_DSYNC;
// - random access and sequential scan become posix_fadvise hints;
// - the sharing bits have no Linux effect (files are never locked against other openers; use
//   Lock/Unlock for that), though their refused values stay refused;
// - no-buffering has no effect: O_DIRECT would demand aligned buffers and fails on tmpfs, which would
//   break callers the design's flag never broke;
// - binary mode has no effect anywhere; text mode is refused as the design refuses it.

FileStream::~FileStream() {
    if (handle_ >= 0 && closeOnDelete_)
        ::close(handle_);
}

bool FileStream::Open(const char* path, uint32_t flags) {
    if ((flags & Text) || handle_ >= 0 || !path || std::strlen(path) >= platform::MaxPath)
        return false;
    uint32_t access = flags & AccessMask;
    if (access == 3)
        return false;
    uint32_t share = flags & ShareMask;
    if (share > ShareReadWrite)
        return false;
    if ((flags & RandomAccess) && (flags & SequentialScan))
        return false;

    int mode = access == AccessRead ? O_RDONLY : access == AccessWrite ? O_WRONLY : O_RDWR;
    if (flags & Create)
        mode |= (flags & KeepExisting) ? O_CREAT : (O_CREAT | O_TRUNC);
    if (flags & NoInherit)
        mode |= O_CLOEXEC;
    if (flags & WriteThrough)
        mode |= O_DSYNC;

    // The streams hold the user's own files: only plain files, never opened by waiting, and new ones
    // private to the user.
    int fd = platform::OpenRegularFile(path, mode, 0600);
    if (fd < 0)
        return false;
    if (flags & RandomAccess)
        posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    if (flags & SequentialScan)
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    handle_ = fd;
    closeOnDelete_ = true;
    return true;
}

int FileStream::Close() {
    if (handle_ < 0)
        return 0;
    int result = ::close(handle_) == 0 ? 1 : 0;
    handle_ = -1;
    closeOnDelete_ = false;
    return result;
}

uint32_t FileStream::Read(void* buffer, uint32_t count) {
    if (handle_ < 0 || !buffer || count == 0)
        return 0;
    ssize_t n;
    do {
        n = ::read(handle_, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : static_cast<uint32_t>(n);
}

uint32_t FileStream::Write(const void* buffer, uint32_t count) {
    if (handle_ < 0 || !buffer || count == 0)
        return 0;
    const char* bytes = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::write(handle_, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

int64_t FileStream::Seek(int64_t offset, int origin) {
    if (handle_ < 0 || origin < 0 || origin > 2)
        return handle_ < 0 ? 0 : -1;
    static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t result = ::lseek(handle_, static_cast<off_t>(offset), whence[origin]);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

int64_t FileStream::Position() {
    if (handle_ < 0)
        return 0;
    off_t result = ::lseek(handle_, 0, SEEK_CUR);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

int64_t FileStream::Length() {
    if (handle_ < 0)
        return 0;
    struct stat info {};
    return fstat(handle_, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

int FileStream::SetLength(int64_t length) {
    if (handle_ < 0 || Seek(length, 0) < 0)
        return 0;
    return ::ftruncate(handle_, static_cast<off_t>(length)) == 0 ? 1 : 0;
}

int FileStream::Flush() {
    if (handle_ < 0)
        return 0;
    return ::fsync(handle_) == 0 ? 1 : 0;
}

namespace {

// Open-file-description locks belong to the handle, not the process, so a second handle in the same
// process is refused as the design's handle locks are. A read-only handle can only take a read lock.
int RangeLock(int fd, short type, int64_t offset, int64_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    if (fcntl(fd, F_OFD_SETLK, &range) == 0)
        return 1;
    if (type == F_WRLCK && errno == EBADF) {
        range.l_type = F_RDLCK;
        return fcntl(fd, F_OFD_SETLK, &range) == 0 ? 1 : 0;
    }
    return 0;
}

} // namespace

int FileStream::Lock(int64_t offset, int64_t length) {
    if (handle_ < 0)
        return 0;
    return RangeLock(handle_, F_WRLCK, offset, length);
}

int FileStream::Unlock(int64_t offset, int64_t length) {
    if (handle_ < 0)
        return 0;
    return RangeLock(handle_, F_UNLCK, offset, length);
}

std::unique_ptr<FileStream> OpenFileStream(const char* path, uint32_t flags) {
    auto stream = std::make_unique<FileStream>();
    if (!stream->Open(path, flags))
        return nullptr;
    return stream;
}

} // namespace postern
