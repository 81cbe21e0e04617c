/*
 * Loads one transport module by file name, keeps its entry points, and creates transports through
 * them. Load picks the folder and calls LoadFrom, which resolves the symbols and runs ModuleStart.
 * CreateTransport sends the secure interface version to a second instance of this class, created
 * on demand for the TLS file and guarded by secureLock_. Unload tears down in reverse: the TLS
 * instance first, then ModuleStop, then the library itself.
 */
#include "net/CompanionModule.h"

#include "platform/os/FileSystem.h"
#include "support/Logger.h"

namespace postern {

bool CompanionModule::LoadFrom(const std::string& path) {
    platform::DynamicModule module;
    if (!module.Open(path)) {
        lastError_ = module.LastError();
        return false;
    }
    // CreateTransport is the one required symbol; without it the opened module is dropped when the
    // local handle goes out of scope.
    auto create = reinterpret_cast<CreateTransportFunction>(module.Symbol(CreateTransportName));
    if (!create) {
        lastError_ = std::string("no ") + CreateTransportName;
        return false;
    }
    // ModuleStart and ModuleStop are optional, and either may be null here.
    start_ = reinterpret_cast<ModuleStartFunction>(module.Symbol(ModuleStartName));
    stop_ = reinterpret_cast<ModuleStopFunction>(module.Symbol(ModuleStopName));
    createTransport_ = create;
    // Nothing is stored in members until every check has passed, so a failed LoadFrom leaves an
    // unloaded object unchanged.
    module_ = std::move(module);
    path_ = path;
    if (start_) {
        start_();
        started_ = true;
    }
    return true;
}

bool CompanionModule::Load(const std::string& directory) {
    if (IsLoaded())
        return true;
    // An empty directory is allowed; any other value must be absolute. For example, "lib" is
    // refused, while "/opt/x" becomes "/opt/x/" plus the file name.
    if (!directory.empty() && directory.front() != '/') {
        LogMessage(Trace, "transport module folder %s refused: not an absolute path", directory.c_str());
        return false;
    }
    std::string first = directory;
    if (first.empty())
        first = platform::DirectoryOf(platform::GetModuleFileName(platform::ThisModule()));
    if (!first.empty() && first.back() != '/')
        first += '/';
    if (LoadFrom(first + fileName_))
        return true;
    // The "../lib/" fallback is tried only when no folder was given; an explicit folder gets
    // exactly one attempt.
    if (directory.empty() && LoadFrom(first + "../lib/" + fileName_))
        return true;
    LogMessage(Trace, "cannot load transport module %s%s: %s", first.c_str(), fileName_, lastError_.c_str());
    return false;
}

void CompanionModule::Unload() {
    {
        // The TLS copy is unloaded under its lock, before this module stops, so CreateTransport
        // cannot hand out a TLS transport halfway through teardown.
        std::lock_guard<std::mutex> guard(secureLock_);
        if (secure_)
            secure_->Unload();
        secure_.reset();
    }
    // ModuleStop runs only if this copy actually ran ModuleStart, which keeps starts and stops
    // paired.
    if (started_ && stop_)
        stop_();
    started_ = false;
    start_ = nullptr;
    stop_ = nullptr;
    createTransport_ = nullptr;
    module_.Close();
    path_.clear();
}

Transport* CompanionModule::CreateTransport(uint32_t version, uint32_t reserved) const {
    if (!createTransport_)
        return nullptr;
    // Every other version, and every request made to the TLS instance itself, goes straight to
    // this module. This also ends the recursion at the TLS copy.
    if (version != SecureTransportInterfaceVersion || fileName_ == std::string(SecureModuleFileName))
        return createTransport_(version, reserved);
    std::lock_guard<std::mutex> guard(secureLock_);
    if (!secure_) {
        // From the folder the plain module came from, whatever folder that was.
        auto secure = std::make_unique<CompanionModule>(SecureModuleFileName);
        // path_ is the full file path of the plain module, so DirectoryOf gives its folder. If the
        // TLS file is not there, nullptr is returned and the next call tries again.
        if (!secure->Load(platform::DirectoryOf(path_)))
            return nullptr;
        secure_ = std::move(secure);
    }
    return secure_->CreateTransport(version, reserved);
}

CompanionModule& ProbeCompanionModule() {
    // This is a function-local static, so it is built on first call and unloaded by its destructor
    // at process exit.
    static CompanionModule module;
    return module;
}

Transport* CreateTransport(uint32_t version, uint32_t reserved) {
    return ProbeCompanionModule().CreateTransport(version, reserved);
}

} // namespace postern
