#pragma once
// Loading the transport module (libpostern-transport.so) and creating transports through it. The
// probe side and the session side each hold a loaded copy; the loader counts them, and the module
// counts its starts, so either may stop first.
#include "net/Transport.h"
#include "platform/os/Module.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace postern {

constexpr const char* CompanionModuleFileName = "libpostern-transport.so";
// The TLS module, loaded beside the plain one the first time a TLS transport is asked for.
constexpr const char* SecureModuleFileName = "libpostern-transport-tls.so";

class CompanionModule {
public:
    explicit CompanionModule(const char* fileName = CompanionModuleFileName) : fileName_(fileName) {}
    ~CompanionModule() { Unload(); }
    CompanionModule(const CompanionModule&) = delete;
    CompanionModule& operator=(const CompanionModule&) = delete;

    // Loads the module from an absolute folder (with or without its trailing '/'); an empty folder
    // means the folder of the code that is running this (the library, or a program linked
    // statically), then the "lib" folder beside it, as in the build tree and an install. Nothing is
    // looked up along the loader's search paths; files a server pushes never go to these folders. Calls
    // ModuleStart when both it and CreateTransport were found. False with one trace line when nothing could
    // be loaded.
    bool Load(const std::string& directory = {});
    // Calls ModuleStop and unloads (the TLS module too, when it was loaded); every transport of this
    // copy must have been closed.
    void Unload();
    bool IsLoaded() const { return createTransport_ != nullptr; }
    // Loaded with all three entry points (a module may lack ModuleStart and ModuleStop).
    bool IsComplete() const { return start_ != nullptr && stop_ != nullptr && createTransport_ != nullptr; }
    const std::string& Path() const { return path_; }

    // A new transport, or nullptr when the module is not loaded or refuses the version. For
    // SecureTransportInterfaceVersion the TLS module of the same folder answers (loaded then), never
    // the plain one.
    Transport* CreateTransport(uint32_t version, uint32_t reserved) const;

private:
    bool LoadFrom(const std::string& path);

    platform::DynamicModule module_;
    ModuleStartFunction start_ = nullptr;
    ModuleStopFunction stop_ = nullptr;
    CreateTransportFunction createTransport_ = nullptr;
    bool started_ = false;
    std::string path_;
    std::string lastError_;
    const char* fileName_;
    mutable std::mutex secureLock_;
    mutable std::unique_ptr<CompanionModule> secure_; // under secureLock_
};

// The probe side's copy, loaded when the library starts (and by the tools).
CompanionModule& ProbeCompanionModule();

// A transport from the probe side's copy; nullptr when it is not loaded.
Transport* CreateTransport(uint32_t version, uint32_t reserved);

} // namespace postern
