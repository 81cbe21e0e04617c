#pragma once
// The loader record of one plug-in module: the module, its three entry points and the object it
// created. A module is only ever taken from an absolute path in the plug-in folder beside the
// library, by its bare file name: nothing is looked up along the loader's search paths.
#include "app/PluginInterfaces.h"
#include "platform/os/Module.h"

#include <string>

namespace postern {

// The plug-in folder below the library's own folder.
constexpr const char* PluginSubFolder = "postern/plugins/";

class PluginModule {
public:
    PluginModule() = default;
    ~PluginModule() { Unload(); }
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // Drops what the record holds, then loads the module of that bare file name from the plug-in
    // folder. True when all three entry points were found, init succeeded and create gave an object;
    // on every other path the module is unloaded again and the record stays empty.
    bool Load(const char* moduleName);
    // The same from another absolute folder.
    bool LoadFrom(const std::string& folder, const char* moduleName);
    // Releases the object, runs the exit entry and unloads the module.
    void Unload();

    bool IsLoaded() const { return module.IsOpen(); }

    // The plug-in folder of this library, with its trailing '/'.
    static std::string Folder();

    platform::DynamicModule module;
    PluginInitFunction init = nullptr;
    PluginExitFunction exit = nullptr;
    PluginCreateFunction create = nullptr;
    PluginObject* object = nullptr;
};

} // namespace postern
