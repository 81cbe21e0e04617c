#pragma once
// Choosing a server by probing them all at once: the fastest completed handshake wins, with the
// server of id 0 and then the default host as fallbacks. The login window owns one and steps it when a
// probe finishes (the wake handler hands that over to its thread) and from its frames for the
// time-out; everything here but the wake handler runs on that window's thread.
#include "net/ProbeConnection.h"
#include "net/ServerList.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace postern {

// What the selection needs from its owner.
class SelectionOwner {
public:
    // The owner's status line (shown and logged).
    virtual void ShowStatus(const char* text) = 0;
    // Probing has decided: the owner connects to selectedHost and selectedPort.
    virtual void ConnectSelected() = 0;

protected:
    ~SelectionOwner() = default;
};

// How the choice was made, for the owner's display.
enum class SelectionSource { None, Probe, FirstServer, DefaultHost };

class ServerSelection {
public:
    using ProbeFactory = ProbeConnection* (*)();

    // The factory and the clock default to real probes and the system tick count.
    explicit ServerSelection(SelectionOwner& owner, ProbeFactory createProbe = nullptr,
                             TickSource tickCount = nullptr);
    ~ServerSelection();
    ServerSelection(const ServerSelection&) = delete;
    ServerSelection& operator=(const ServerSelection&) = delete;

    // Called on a transport's thread when one of the probes finishes, so that the owner steps the
    // selection at once instead of at its next frame. It must only hand over (post, signal).
    void SetWake(std::function<void()> wake) { wake_ = std::move(wake); }

    void StartProbing();
    // The per-frame step: decides at the first finished probe or at the time-out.
    void CheckProbing();
    void ChooseServer();
    void StopProbing();

    bool IsProbing() const { return probeStart != 0; }
    // The choice fell back at the time-out to a server whose own probe never answered: connecting
    // there would wait on a server already known to be silent, with nothing to bound the wait.
    bool FallbackNeverAnswered() const;

    // Tests drive the window's selection with their own probes and clock.
    void UseProbes(ProbeFactory createProbe, TickSource tickCount);

    ServerMap servers;
    std::map<ProbeConnection*, ServerEntry> probes;
    uint32_t probeStart = 0;
    uint32_t probeTimeoutSeconds = 5;
    std::string selectedHost;
    int32_t selectedPort = 0;
    // How the selected server is reached (TLS and its trust settings); plain for the default host.
    TransportSecurity selectedSecurity;
    char defaultHost[256] = {};
    uint16_t defaultPort = 0;
    SelectionSource selectionSource = SelectionSource::None;
    // The last decision fell at the time-out, not at a finished probe.
    bool timedOut = false;

private:
    void SelectDefault();

    SelectionOwner& owner_;
    ProbeFactory createProbe_;
    TickSource tickCount_;
    std::function<void()> wake_;
};

} // namespace postern
