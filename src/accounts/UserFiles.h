#pragma once
// Where the user's own files go when the folder they belong in cannot be written (a system-wide
// install): the user's state folder. Readers look in the usual place first, then there.
#include <string>

namespace postern {

// The path to write: the preferred one when its folder is writable, otherwise the same file name in
// the user's state folder (empty when that cannot be created either).
std::string WritableFilePath(const std::string& preferred);

// The path to read: the preferred one when the file is there, else the state folder's copy when that
// exists, else the preferred path (so that "missing" is reported for the usual place).
std::string ReadableFilePath(const std::string& preferred);

// Where a file private to the user goes and is read from (the hand-off): the preferred path when its
// folder is the user's own and nobody else can write into it (another user could plant or swap
// files there), otherwise the same file name in the user's state folder (empty when that cannot be
// created either).
std::string PrivateFilePath(const std::string& preferred);

} // namespace postern
