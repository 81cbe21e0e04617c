#pragma once
// The recording plug-ins (tests/app/modules/RecordingPlugin.cpp) under the real module names in one
// folder, and the test's own handles on them: each module is held open by the test too, so its log
// outlives the plug-in record's unloading.
#include "platform/os/Module.h"

#include <map>
#include <memory>
#include <string>

namespace postern::testing {

class RecordingModules {
public:
    static std::string Folder() { return std::string(POSTERN_TEST_MODULES) + "/recording/"; }

    // The calls the module of that kind ("browser", "notice", "message", "account", "waiting") has
    // seen since the last look.
    std::string Log(const char* kind) {
        auto& handle = modules_[kind];
        if (!handle) {
            handle = std::make_unique<platform::DynamicModule>();
            if (!handle->Open(Folder() + "libpostern-" + kind + ".so"))
                return "(module missing)";
        }
        auto log = reinterpret_cast<const char* (*)()>(handle->Symbol("RecordingLog"));
        auto clear = reinterpret_cast<void (*)()>(handle->Symbol("RecordingClear"));
        std::string text = log();
        clear();
        return text;
    }
    // One of the module's extra entries (RecordingPress, RecordingPageEvent): the test acts as the user.
    template <typename Function> Function Entry(const char* kind, const char* name) {
        Log(kind);
        return reinterpret_cast<Function>(modules_[kind]->Symbol(name));
    }

private:
    std::map<std::string, std::unique_ptr<platform::DynamicModule>> modules_;
};

} // namespace postern::testing
