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
    auto create = reinterpret_cast<CreateTransportFunction>(module.Symbol(CreateTransportName));
    if (!create) {
        lastError_ = std::string("no ") + CreateTransportName;
        return false;
    }
    start_ = reinterpret_cast<ModuleStartFunction>(module.Symbol(ModuleStartName));
    stop_ = reinterpret_cast<ModuleStopFunction>(module.Symbol(ModuleStopName));
    createTransport_ = create;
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
    if (!directory.empty() && directory.front() != '/') {
        LogMessage(Trace, "transport module folder %s refused: not an absolute path", directory.c_str());
        return false;
    }
    std::string first = directory;
    if (first.empty())
        first = platform::DirectoryOf(platform::GetModuleFileName(platform::ThisModule()));
    if (!first.empty() && first.back() != '/')
        first += '/';
    if (LoadFrom(first + CompanionModuleFileName))
        return true;
    if (directory.empty() && LoadFrom(first + "../lib/" + CompanionModuleFileName))
        return true;
    LogMessage(Trace, "cannot load transport module %s%s: %s", first.c_str(), CompanionModuleFileName,
               lastError_.c_str());
    return false;
}

void CompanionModule::Unload() {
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
    return createTransport_ ? createTransport_(version, reserved) : nullptr;
}

CompanionModule& ProbeCompanionModule() {
    static CompanionModule module;
    return module;
}

Transport* CreateTransport(uint32_t version, uint32_t reserved) {
    return ProbeCompanionModule().CreateTransport(version, reserved);
}

} // namespace postern
