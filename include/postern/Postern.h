#pragma once
// The functions libpostern.so exports with C linkage. A host program either links the library or
// loads it with dlopen and resolves these names; the *Function types are for the latter.
//
// Order of use: StartLibrary, optionally SetHostSink, CreateLoginController, Open ... Release,
// StopLibrary. Everything runs on the host's user-interface thread.
#include <postern/AccountRecord.h>
#include <postern/HostSink.h>
#include <postern/LoginController.h>
#include <postern/Types.h>

#include <cstdint>

#define POSTERN_EXPORT __attribute__((visibility("default")))

extern "C" {

// Loads the transport module from the library's folder and starts the toolkit and the log. 1 on
// success; 0 (after a message box) when the transport module is missing or incomplete.
POSTERN_EXPORT std::int32_t StartLibrary();
// Stops the toolkit and unloads the transport module; 1.
POSTERN_EXPORT std::int32_t StopLibrary();
// A new controller, or null when memory runs out. Free it with its Release.
POSTERN_EXPORT postern::LoginController* CreateLoginController();
// The host's callbacks (null: none). Returns 1.
POSTERN_EXPORT std::int32_t SetHostSink(postern::HostSink* sink);
// Writes one line of the host's own to the library's trace log. The second value is not used.
POSTERN_EXPORT std::int32_t WriteHostLog(const char* text, std::int32_t unused);
// Marks the process as hosted; nothing reads the mark. Returns 1.
POSTERN_EXPORT std::int32_t SetHostFlag();

} // extern "C"

namespace postern {
using StartLibraryFunction = std::int32_t (*)();
using StopLibraryFunction = std::int32_t (*)();
using CreateLoginControllerFunction = LoginController* (*)();
using SetHostSinkFunction = std::int32_t (*)(HostSink*);
using WriteHostLogFunction = std::int32_t (*)(const char*, std::int32_t);
using SetHostFlagFunction = std::int32_t (*)();
} // namespace postern
