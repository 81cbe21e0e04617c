/*
 * Loads one plug-in module by its bare name from an absolute folder, resolves its three entry
 * points, runs init and keeps the object that create returns. Unload undoes these steps in reverse
 * order. LoadFrom calls it before loading and again on any failure, so the record is either fully
 * loaded or empty.
 */
#include "app/PluginModule.h"

#include "res/Paths.h"
#include "support/Logger.h"

#include <cstring>

namespace postern {

namespace {

// A bare file name: no folder part, nothing that climbs out of the plug-in folder.
bool IsBareName(const char* name) {
    return name != nullptr && *name != '\0' && std::strchr(name, '/') == nullptr &&
           std::strchr(name, '\\') == nullptr && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

} // namespace

std::string PluginModule::Folder() {
    const char* directory = GetModuleDirectory(nullptr);
    // Without a module directory this yields the relative "postern/plugins/", which LoadFrom
    // refuses because it does not start with '/'.
    return std::string(directory != nullptr ? directory : "") + PluginSubFolder;
}

bool PluginModule::Load(const char* moduleName) {
    return LoadFrom(Folder(), moduleName);
}

bool PluginModule::LoadFrom(const std::string& folder, const char* moduleName) {
    Unload();
    if (!IsBareName(moduleName) || folder.empty() || folder.front() != '/') {
        LogMessage(Trace, "plug-in %s refused: not a bare name in an absolute folder",
                   moduleName != nullptr ? moduleName : "(null)");
        return false;
    }
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    path += moduleName;
    if (!module.Open(path)) {
        LogMessage(Trace, "plug-in %s not loaded: %s", path.c_str(), module.LastError().c_str());
        return false;
    }
    init = reinterpret_cast<PluginInitFunction>(module.Symbol(PluginInitName));
    exit = reinterpret_cast<PluginExitFunction>(module.Symbol(PluginExitName));
    create = reinterpret_cast<PluginCreateFunction>(module.Symbol(PluginCreateName));
    // init runs only when all three symbols exist, and a zero from it counts as refusal; create is
    // called only after init succeeds.
    if (init != nullptr && exit != nullptr && create != nullptr && init() != 0) {
        object = create();
        if (object != nullptr)
            return true;
    }
    LogMessage(Trace, "plug-in %s is incomplete or refused to start; unloaded", path.c_str());
    Unload();
    return false;
}

void PluginModule::Unload() {
    if (object != nullptr) {
        // The object is released while the module that created it is still loaded, before exit
        // runs and the module closes.
        object->Release();
        object = nullptr;
    }
    if (module.IsOpen() && exit != nullptr)
        exit();
    module.Close();
    // Clearing the entry points means a later Unload, such as the destructor's after a failed
    // load, does not run exit again.
    init = nullptr;
    exit = nullptr;
    create = nullptr;
}

} // namespace postern
