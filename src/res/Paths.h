#pragma once
// The module and base folders, and the path operations every subsystem uses. Results live in fixed
// 260-byte buffers owned here and are overwritten by the next call of the same operation, so these
// are for the user-interface thread only. Paths are native ('/'); inputs accept '\' and '/'.
#include "platform/os/Types.h"

namespace postern {

void InitModuleContext(platform::ModuleHandle module);
platform::ModuleHandle GetLibraryModule();
// The folder of a module's file with its trailing '/'; nullptr gives the recorded module's folder.
const char* GetModuleDirectory(platform::ModuleHandle module = nullptr);
const char* GetBaseDirectory();
// nullptr: back to the module's folder; "": relative names resolve against the current folder;
// otherwise an existing absolute folder. False (nothing changes) for anything else.
bool SetBaseDirectory(const char* directory);
// Absolute paths as they are, relative ones prefixed with the base folder; separators made native.
const char* ResolvePath(const char* path);
// Joins a relative path onto a base with '.' and '..' handling (a pure text operation).
const char* CombinePath(const char* relative, const char* base, char* out = nullptr);
const char* ResolveAgainstBase(const char* relative, char* out = nullptr);
// Pattern given: starts a new search; nullptr: continues it. The bare name of the next file (never a
// folder), or nullptr when there is none.
const char* FindNextFileName(const char* pattern);

// True when a path is absolute on this system (starts with a separator).
bool IsAbsolutePath(const char* path);

} // namespace postern
