#include "platform/window/DisplayBackend.h"

#include "platform/window/WindowState.h"

#include <cstdlib>
#include <map>

namespace postern::platform {

namespace {

constexpr const char* DefaultBackendName = "headless";

// What the layer falls back to when no backend was linked in: no screen, nothing shown.
class NoDisplay final : public DisplayBackend {
public:
    const char* Name() const override { return "none"; }
    Rect ScreenBounds() const override { return Rect{}; }
    Rect WorkArea() const override { return Rect{}; }
};

struct Registry {
    std::mutex lock;
    std::map<std::string, DisplayBackendFactory> factories;
    // Never destroyed, and never replaced once chosen: a thread waiting in GetMessage keeps using it,
    // and windows of threads that end during process exit still report to it.
    DisplayBackend* backend = nullptr;
};

Registry& GetRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

std::unique_ptr<DisplayBackend> CreateLocked(Registry& r, const char* requested) {
    for (const char* name : {requested, DefaultBackendName}) {
        if (!name)
            continue;
        auto it = r.factories.find(name);
        if (it == r.factories.end())
            continue;
        if (std::unique_ptr<DisplayBackend> made = it->second())
            return made;
    }
    return std::make_unique<NoDisplay>();
}

} // namespace

bool RegisterDisplayBackend(const std::string& name, DisplayBackendFactory factory) {
    Registry& r = GetRegistry();
    std::lock_guard lock(r.lock);
    if (name.empty() || !factory)
        return false;
    return r.factories.emplace(name, std::move(factory)).second;
}

std::vector<std::string> RegisteredDisplayBackends() {
    Registry& r = GetRegistry();
    std::lock_guard lock(r.lock);
    std::vector<std::string> names;
    for (const auto& entry : r.factories)
        names.push_back(entry.first);
    return names;
}

std::unique_ptr<DisplayBackend> CreateDisplayBackend(const std::string& name) {
    DisplayBackendFactory factory;
    {
        Registry& r = GetRegistry();
        std::lock_guard lock(r.lock);
        auto it = r.factories.find(name);
        if (it == r.factories.end())
            return nullptr;
        factory = it->second;
    }
    // Outside the lock: a factory may open a display connection, which takes its time.
    return factory();
}

DisplayBackend& GetDisplayBackend() {
    Registry& r = GetRegistry();
    std::lock_guard lock(r.lock);
    if (!r.backend)
        r.backend = CreateLocked(r, std::getenv("POSTERN_PLATFORM")).release();
    return *r.backend;
}

bool SetDisplayBackend(std::unique_ptr<DisplayBackend> replacement) {
    Registry& r = GetRegistry();
    std::lock_guard lock(r.lock);
    if (r.backend || !replacement)
        return false;
    r.backend = replacement.release();
    return true;
}

} // namespace postern::platform
