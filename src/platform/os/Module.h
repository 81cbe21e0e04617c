#pragma once
// Modules: which file an address belongs to, and loading shared objects by path.
#include "platform/os/Types.h"

#include <string>

namespace postern::platform {

// Full path of the running executable (from /proc/self/exe); empty if it cannot be read.
std::string GetExecutablePath();

// The module whose image contains the address, or nullptr when no loaded object contains it.
ModuleHandle ModuleFromAddress(const void* address);

// The library's module: the one named with SetLibraryModule, else the module that contains this
// function's own code (the executable when linked statically).
ModuleHandle ThisModule();
// Names the library's module. The layers live in a shared toolkit below the library, so the
// library names itself when it is loaded; its folder is where its companion module and plug-ins lie.
void SetLibraryModule(ModuleHandle module);

// Full path of a module's file; nullptr or the main program's handle gives the executable's path.
// The library's own file is the one fixed when it was named. Empty when the file is not known: a
// caller then has no folder to load anything from.
std::string GetModuleFileName(ModuleHandle module);

// A shared object opened with dlopen, closed on destruction.
class DynamicModule {
public:
    DynamicModule() = default;
    ~DynamicModule();
    DynamicModule(const DynamicModule&) = delete;
    DynamicModule& operator=(const DynamicModule&) = delete;
    DynamicModule(DynamicModule&& other) noexcept;
    DynamicModule& operator=(DynamicModule&& other) noexcept;

    // Loads the file at an absolute path; false (with the reason in LastError()) for any other path
    // or when the loader cannot.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    // Address of an exported symbol, or nullptr.
    void* Symbol(const char* name) const;
    // The module handle (image base) of the loaded file.
    ModuleHandle Handle() const;
    const std::string& LastError() const { return lastError_; }

private:
    void* handle_ = nullptr;
    std::string lastError_;
};

} // namespace postern::platform
