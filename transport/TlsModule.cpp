// The TLS module's entry points: the same three as the plain module's, over engines of its own.
// Every transport it makes is a TLS client on a TCP transport of one of them. A handshake costs far
// more processor time than anything plain, so a few engines (a fixed number, never one per
// connection) share the handshakes of many servers probed at once.
#include "Engine.h"
#include "TcpTransport.h"
#include "TlsTransport.h"
#include "net/Transport.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

using postern::transport::Engine;
using postern::transport::TlsContexts;
using postern::transport::TlsTransport;

constexpr unsigned MaxEngines = 4;

struct Machinery {
    std::vector<std::unique_ptr<Engine>> engines;
    size_t nextEngine = 0; // under moduleLock
    TlsContexts contexts;
    std::mutex lock;
    std::unordered_set<TlsTransport*> live; // under lock
};

std::mutex moduleLock;
int startCount = 0;
// A plain pointer, not an object with a destructor: the module is loaded after its users, so its
// static destructors would run at exit before theirs, and their last ModuleStop would find the
// engine gone.
Machinery* machinery = nullptr;

void Reclaim(Machinery* owner, TlsTransport* transport) {
    {
        std::lock_guard<std::mutex> guard(owner->lock);
        owner->live.erase(transport);
    }
    delete transport;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void ModuleStart() {
    std::lock_guard<std::mutex> guard(moduleLock);
    if (startCount++ > 0)
        return;
    machinery = new Machinery();
    unsigned count = std::clamp(std::thread::hardware_concurrency() / 2, 1u, MaxEngines);
    for (unsigned i = 0; i < count; ++i) {
        auto engine = std::make_unique<Engine>();
        if (engine->Start())
            machinery->engines.push_back(std::move(engine));
    }
    if (machinery->engines.empty()) {
        delete machinery;
        machinery = nullptr;
    }
}

__attribute__((visibility("default"))) void ModuleStop() {
    std::lock_guard<std::mutex> guard(moduleLock);
    if (startCount == 0 || --startCount > 0)
        return;
    if (!machinery)
        return;
    // The engine's thread is gone after Stop, so nothing calls into a transport any more; those it
    // had not reclaimed yet go now.
    for (auto& engine : machinery->engines)
        engine->Stop();
    for (TlsTransport* transport : machinery->live)
        delete transport;
    delete machinery;
    machinery = nullptr;
}

__attribute__((visibility("default"))) postern::Transport* CreateTransport(uint32_t version,
                                                                           uint32_t reserved) {
    // The first version gets the same TLS transport with its defaults: the system's authorities
    // and the host given to Connect.
    if ((version != postern::SecureTransportInterfaceVersion &&
         version != postern::TransportInterfaceVersion) ||
        reserved != 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(moduleLock);
    if (!machinery)
        return nullptr;
    Machinery* owner = machinery;
    Engine& engine = *owner->engines[owner->nextEngine++ % owner->engines.size()];
    postern::Transport* carrier = engine.CreateTransport();
    if (!carrier)
        return nullptr;
    auto* transport = new TlsTransport(engine, owner->contexts, carrier,
                                       [owner](TlsTransport* done) { Reclaim(owner, done); });
    std::lock_guard<std::mutex> live(owner->lock);
    owner->live.insert(transport);
    return transport;
}

} // extern "C"
