/*
 * Picks the path to write, read or keep private for a file that belongs next to the program,
 * falling back to the same file name in the user's state folder whenever the preferred folder
 * fails its check.
 */
#include "accounts/UserFiles.h"

#include "platform/os/FileSystem.h"

namespace postern {

namespace {

std::string FileNameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A bare name such as "list.txt" has no folder part, so the current folder "." is checked instead
// of an empty path.
std::string FolderOf(const std::string& path) {
    std::string folder = platform::DirectoryOf(path);
    return folder.empty() ? std::string(".") : folder;
}

} // namespace

std::string WritableFilePath(const std::string& preferred) {
    if (platform::IsDirectoryWritable(FolderOf(preferred)))
        return preferred;
    std::string state = platform::UserStateDirectory();
    return state.empty() ? std::string() : state + FileNameOf(preferred);
}

std::string ReadableFilePath(const std::string& preferred) {
    if (platform::FileExists(preferred))
        return preferred;
    // Only a folder we could not write to sends files to the state folder; otherwise a stale copy
    // there must not shadow the usual place.
    if (!platform::IsDirectoryWritable(FolderOf(preferred))) {
        std::string state = platform::UserStateDirectory();
        if (!state.empty() && platform::FileExists(state + FileNameOf(preferred)))
            return state + FileNameOf(preferred);
    }
    return preferred;
}

std::string PrivateFilePath(const std::string& preferred) {
    std::string folder = FolderOf(preferred);
    // Both checks must pass: a writable folder owned by someone else, or one of the user's own
    // that cannot be written, sends the file to the state folder.
    if (platform::IsOwnPrivateFolder(folder) && platform::IsDirectoryWritable(folder))
        return preferred;
    std::string state = platform::UserStateDirectory();
    return state.empty() ? std::string() : state + FileNameOf(preferred);
}

} // namespace postern
