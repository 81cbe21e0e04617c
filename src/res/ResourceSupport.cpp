#include "res/ResourceSupport.h"

#include "res/Paths.h"

namespace postern {

namespace {

class ResourceSupportImpl final : public SupportResources {
public:
    void InitModuleContext(platform::ModuleHandle module) override { postern::InitModuleContext(module); }
    // No package can be registered before the pack file system exists; it takes this over.
    void RemoveAllPackages() override {}
};

} // namespace

SupportResources& ResourceSupport() {
    static ResourceSupportImpl instance;
    return instance;
}

} // namespace postern
