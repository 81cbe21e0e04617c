#pragma once
// File-system helpers the subsystems share: the writable fallback folder and atomic replacement.
#include <string>
#include <string_view>

namespace postern::platform {

bool DirectoryExists(const std::string& path);
bool FileExists(const std::string& path);

// True when files can be created in the folder (a read-only mount or missing permission says no;
// note that root passes permission checks).
bool IsDirectoryWritable(const std::string& path);

// $XDG_STATE_HOME/postern/ (default ~/.local/state/postern/), created with mode 0700 when missing;
// ends with '/'. Empty when it cannot be created. Used where the design writes next to the library
// or the executable and that folder is not writable.
std::string UserStateDirectory();

// The application's own folder under one of the user's base folders (state, cache, data), created
// with mode 0700 when missing and closed to others when it was not; ends with '/'. Empty when it
// cannot be made, or when it is a link or belongs to someone else.
enum class UserFolderKind { State = 0, Cache = 1, Data = 2 };
std::string UserFolder(UserFolderKind kind);

// True for a folder (not a link) of this user's that nobody else can write into: what a per-user
// file may be read from or written to.
bool IsOwnPrivateFolder(const std::string& path);

// The folder of a path, with its trailing '/', or empty when the path has no folder part.
std::string DirectoryOf(const std::string& path);

// Writes the bytes to a temporary file beside the target and renames it over the target, so that a
// reader or a crash never sees half a file. Mode applies to a newly created file. A target that is
// already a plain file of this user's with these very bytes and this mode is left in place (flushed
// to the disk, not rewritten).
bool WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0600);

// Reads a whole file, whatever it is (a tool may be handed a pipe); false when it cannot be opened or
// read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Opens a plain file with the open(2) flags and, when it is created, the mode; never waits to open
// (a FIFO, a device or a folder is refused). The descriptor, or -1.
int OpenRegularFile(const std::string& path, int flags, unsigned mode = 0600);

// Reads a whole plain file without ever waiting to open it: a FIFO, a device or a folder is refused.
// For the application's own files (settings, profiles, lists), which are never anything else.
bool ReadRegularFile(const std::string& path, std::string& bytes);

// Opens a plain file of this user's, never through a link (the last component) and never one owned by
// someone else, with the open(2) flags and, when it is created, the mode. The descriptor, or -1.
int OpenOwnFile(const std::string& path, int flags, unsigned mode = 0600);
// Reads a whole file opened as OpenOwnFile does; false when it cannot be.
bool ReadOwnFile(const std::string& path, std::string& bytes);

// True when anything at all is at the path (after following links).
bool PathExists(const std::string& path);

} // namespace postern::platform
