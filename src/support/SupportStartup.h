#pragma once
// Start-up and shutdown of the support services, and the random generator they seed.
#include "platform/os/Types.h"

#include <cstdint>

namespace postern {

constexpr uint32_t InterfaceVersion = 0x02050303;

// Seven words handed in by the toolkit's start-up. The name words are pointer-sized: they carry the
// address of a text.
struct SupportConfig {
    uintptr_t logDisabled;    // 0: open the log
    uintptr_t logOpened;      // set to 0 when the log is opened
    uintptr_t audioSwitch;    // always 0 in this system
    uintptr_t extraLibSwitch; // always 0 in this system
    const char* logName;      // base name of the log files
    const char* audioLibrary; // unused while audioSwitch is 0
    const char* extraLibrary; // unused while extraLibSwitch is 0
};
static_assert(sizeof(SupportConfig) == 7 * sizeof(void*));

// What start-up and shutdown need from the resource layer, which sits above support: recording the
// module and its folders, and forgetting the zip packages. The resource layer provides the
// implementation (ResourceSupport in res/ResourceSupport.h); start-up takes it as an argument, so no
// start path can leave the module context unset or the packages behind.
class SupportResources {
public:
    virtual ~SupportResources() = default;
    virtual void InitModuleContext(platform::ModuleHandle module) = 0;
    virtual void RemoveAllPackages() = 0;
};

// The resources are kept until StopSupport, which forgets the packages through them.
bool StartSupport(uint32_t version, platform::ModuleHandle module, SupportConfig* config,
                  SupportResources& resources, const char* startText = nullptr);
bool StopSupport(const char* endText = nullptr);

// The module recorded by StartSupport (nullptr, the main program, before it).
platform::ModuleHandle SupportModule();

// Uniform value between low and high (both reachable), from the generator seeded at start-up.
float RandomBetween(float low, float high);

} // namespace postern
