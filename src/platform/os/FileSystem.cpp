#include "platform/os/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace postern::platform {

bool DirectoryExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsDirectoryWritable(const std::string& path) {
    return DirectoryExists(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

namespace {

bool MakeDirectories(const std::string& path, mode_t mode) {
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && !DirectoryExists(partial) && mkdir(partial.c_str(), mode) != 0 &&
                errno != EEXIST)
                return false;
        }
        if (i < path.size())
            partial += path[i];
    }
    return DirectoryExists(path);
}

} // namespace

bool IsOwnPrivateFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string UserFolder(UserFolderKind kind) {
    static constexpr struct {
        const char* variable;
        const char* underHome;
    } places[] = {{"XDG_STATE_HOME", "/.local/state"},
                  {"XDG_CACHE_HOME", "/.cache"},
                  {"XDG_DATA_HOME", "/.local/share"}};
    const auto& place = places[static_cast<int>(kind)];
    std::string base;
    if (const char* set = std::getenv(place.variable); set && *set == '/')
        base = set;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + place.underHome;
    else
        return {};
    std::string folder = base + "/postern";
    if (!MakeDirectories(folder, 0700))
        return {};
    // Someone else's folder, or a link to one, would hand our files to whoever owns it; one of ours
    // that others can read is closed up.
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return {};
    if ((info.st_mode & 07777) != 0700 && chmod(folder.c_str(), 0700) != 0)
        return {};
    return folder + "/";
}

std::string UserStateDirectory() {
    return UserFolder(UserFolderKind::State);
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

namespace {

// True when the path already is a plain file of this user's, with no other name, with exactly these
// bytes and this mode: replacing it would change nothing but cost a flush to the disk (files saved
// after every login mostly hold what they held).
bool AlreadyHolds(const std::string& path, std::string_view bytes, unsigned mode) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    bool same = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
                info.st_uid == geteuid() && (info.st_mode & 07777) == (mode & 07777) &&
                static_cast<size_t>(info.st_size) == bytes.size();
    if (same) {
        // One byte more than expected is asked for, so that a file that grew meanwhile differs.
        std::string held(bytes.size() + 1, '\0');
        size_t got = 0;
        while (got < held.size()) {
            ssize_t n = read(fd, held.data() + got, held.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        // Equal bytes were put there by a save like this one, which reached the disk before its
        // rename: nothing to wait for.
        same = got == bytes.size() && held.compare(0, got, bytes) == 0;
    }
    close(fd);
    return same;
}

} // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
    if (AlreadyHolds(path, bytes, mode))
        return true;
    // A short name of its own in the same folder (so the rename stays on one file system): the target
    // name plus a suffix would not fit when the target name is near the longest a folder takes.
    std::string temporary = DirectoryOf(path) + ".tmp-XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    unlink(temporary.c_str());
    return false;
}

namespace {

bool ReadAll(int fd, std::string& bytes) {
    bytes.clear();
    char chunk[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

} // namespace

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    return ReadAll(fd, bytes);
}

int OpenRegularFile(const std::string& path, int flags, unsigned mode) {
    // Opening a FIFO waits for its other end; without blocking it opens at once (or fails) and is
    // then refused like every other thing that is not a plain file.
    int fd = open(path.c_str(), flags | O_NONBLOCK, static_cast<mode_t>(mode));
    if (fd < 0)
        return -1;
    struct stat info {};
    int status = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || status < 0 ||
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ReadRegularFile(const std::string& path, std::string& bytes) {
    int fd = OpenRegularFile(path, O_RDONLY | O_CLOEXEC);
    return fd >= 0 && ReadAll(fd, bytes);
}

int OpenOwnFile(const std::string& path, int flags, unsigned mode) {
    int fd = OpenRegularFile(path, flags | O_NOFOLLOW, mode);
    struct stat info {};
    if (fd >= 0 && (fstat(fd, &info) != 0 || info.st_uid != geteuid())) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ReadOwnFile(const std::string& path, std::string& bytes) {
    int fd = OpenOwnFile(path, O_RDONLY | O_CLOEXEC);
    return fd >= 0 && ReadAll(fd, bytes);
}

bool PathExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

} // namespace postern::platform
