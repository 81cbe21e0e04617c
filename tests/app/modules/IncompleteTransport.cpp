// A transport module that lacks ModuleStop: the library must refuse it as it refuses a missing one.
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) void ModuleStart() {}

__attribute__((visibility("default"))) void* CreateTransport(uint32_t, uint32_t) {
    return nullptr;
}
}
