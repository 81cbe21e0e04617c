/*
 * Hands support start-up the resource layer's SupportResources, one function-local instance whose
 * two methods forward to the module-context and package functions.
 */
#include "res/ResourceSupport.h"

#include "res/PackFileSystem.h"
#include "res/Paths.h"

namespace postern {

namespace {

class ResourceSupportImpl final : public SupportResources {
public:
    void InitModuleContext(platform::ModuleHandle module) override { postern::InitModuleContext(module); }
    void RemoveAllPackages() override { postern::RemoveAllPackages(); }
};

} // namespace

SupportResources& ResourceSupport() {
    static ResourceSupportImpl instance;
    return instance;
}

} // namespace postern
