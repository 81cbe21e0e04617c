// The module's entry points. The library and the session layer each load the module and call
// ModuleStart; the engine runs from the first start to the last stop.
#include "Engine.h"
#include "TcpTransport.h"
#include "net/Transport.h"

#include <memory>
#include <mutex>

namespace {

std::mutex moduleLock;
int startCount = 0;
std::unique_ptr<postern::transport::Engine> engine;

} // namespace

extern "C" {

__attribute__((visibility("default"))) void ModuleStart() {
    std::lock_guard<std::mutex> guard(moduleLock);
    if (startCount++ > 0)
        return;
    engine = std::make_unique<postern::transport::Engine>();
    if (!engine->Start())
        engine.reset();
}

__attribute__((visibility("default"))) void ModuleStop() {
    std::lock_guard<std::mutex> guard(moduleLock);
    if (startCount == 0 || --startCount > 0)
        return;
    engine.reset();
}

__attribute__((visibility("default"))) postern::Transport* CreateTransport(uint32_t version, uint32_t reserved) {
    if (version != postern::TransportInterfaceVersion || reserved != 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(moduleLock);
    return engine ? engine->CreateTransport() : nullptr;
}

} // extern "C"
