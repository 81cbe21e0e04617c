/*
 * Chooses a server by probing. StartProbing launches one probe per listed server and stamps
 * probeStart. CheckProbing polls them each frame and calls ChooseServer at the first finished
 * probe or at the time-out. ChooseServer takes the shortest completed duration, or falls back to
 * entry 0 and then the default host, and asks the owner to connect. probeStart doubles as the
 * probing flag, 0 meaning idle, and the probes are owned here until StopProbing closes, waits for
 * and deletes them.
 */
#include "net/ServerSelection.h"

#include <algorithm>

#include "platform/os/Clock.h"
#include "support/Logger.h"
#include "support/MessageCipher.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace postern {

namespace {

constexpr const char* ProgressText = "Looking for the fastest server...";
constexpr const char* FoundPattern = "Server %s answered in %u ms";

uint32_t SystemTickCount() {
    return platform::GetTickCount();
}
ProbeConnection* NewProbe() {
    return new (std::nothrow) ProbeConnection();
}

} // namespace

// Null arguments select the real probe factory and the system clock, as UseProbes does later.
ServerSelection::ServerSelection(SelectionOwner& owner, ProbeFactory createProbe, TickSource tickCount)
    : owner_(owner), createProbe_(createProbe ? createProbe : &NewProbe),
      tickCount_(tickCount ? tickCount : &SystemTickCount) {}

ServerSelection::~ServerSelection() {
    StopProbing();
}

void ServerSelection::UseProbes(ProbeFactory createProbe, TickSource tickCount) {
    createProbe_ = createProbe ? createProbe : &NewProbe;
    tickCount_ = tickCount ? tickCount : &SystemTickCount;
}

// Advance(0) closes each probe's transport and waits out any running callback, so the delete
// cannot race a callback.
void ServerSelection::StopProbing() {
    probeStart = 0;
    for (auto& [probe, entry] : probes) {
        probe->Advance(0);
        delete probe;
    }
    probes.clear();
}

void ServerSelection::SelectDefault() {
    selectedHost = defaultHost;
    selectedPort = defaultPort;
    selectedSecurity = {};
    selectionSource = SelectionSource::DefaultHost;
    LogMessage(Trace, "no server to probe: default host %s:%d", selectedHost.c_str(), selectedPort);
}

void ServerSelection::StartProbing() {
    StopProbing();
    // The previous choice's source and time-out flag are cleared before a new round.
    selectionSource = SelectionSource::None;
    timedOut = false;
    // With nothing to probe, the default host is chosen and connected at once, without waiting.
    if (servers.empty()) {
        SelectDefault();
        owner_.ConnectSelected();
        return;
    }
    // Probes of servers marked for TLS run inside it; only a plain one shows the key's work.
    bool anyPlain = std::any_of(servers.begin(), servers.end(),
                                [](const auto& entry) { return !entry.second.security.tls; });
    if (anyPlain && IsBuiltInKey(GetCipherSettings()))
        LogMessage(Trace, "server selection: %s", BuiltInKeyNotice);
    probeStart = tickCount_();
    // A tick count of exactly 0 would read as "not probing".
    if (probeStart == 0)
        probeStart = 1;
    // A probe that cannot be created is skipped; if none can be, CheckProbing waits for the
    // time-out and ChooseServer falls back.
    for (const auto& [id, entry] : servers) {
        ProbeConnection* probe = createProbe_();
        if (!probe)
            continue;
        if (wake_)
            probe->SetFinishedHandler(wake_);
        probe->Connect(static_cast<uint16_t>(entry.port), entry.host.c_str(), entry.security);
        probes.emplace(probe, entry);
    }
}

void ServerSelection::CheckProbing() {
    if (probeStart == 0)
        return;
    owner_.ShowStatus(ProgressText);
    // Whole seconds, using unsigned subtraction across a tick wrap: with probeStart 1000 and now
    // 7000, elapsed is 6, which exceeds the default 5; at 5999 ms it is still 5 and probing goes
    // on.
    uint32_t elapsed = (tickCount_() - probeStart) / 1000;
    if (elapsed > probeTimeoutSeconds) {
        timedOut = true;
        ChooseServer();
        probeStart = 0;
        return;
    }
    int finished = 0;
    // One finished probe is enough, whether Completed or Failed; ChooseServer then considers only
    // the Completed ones.
    for (const auto& [probe, entry] : probes) {
        ProbeState state = probe->State();
        if (state == ProbeState::Completed || state == ProbeState::Failed)
            ++finished;
    }
    if (finished == 0)
        return;
    ChooseServer();
    probeStart = 0;
}

bool ServerSelection::FallbackNeverAnswered() const {
    // Returns true only when the time-out forced a fallback whose host, port and security match a
    // probe that never completed.
    if (!timedOut || selectionSource == SelectionSource::Probe)
        return false;
    for (const auto& [probe, entry] : probes)
        if (entry.host == selectedHost && entry.port == selectedPort && entry.security == selectedSecurity &&
            probe->State() != ProbeState::Completed)
            return true;
    return false;
}

void ServerSelection::ChooseServer() {
    const ServerEntry* best = nullptr;
    // The strict less-than keeps the first of equal durations, in the probes map's pointer order.
    uint32_t bestDuration = 0xFFFFFFFF;
    for (const auto& [probe, entry] : probes) {
        if (probe->State() != ProbeState::Completed)
            continue;
        uint32_t duration = probe->Duration();
        if (duration < bestDuration) {
            bestDuration = duration;
            best = &entry;
            LogMessage(Trace, "probe %s:%d answered in %u ms", entry.host.c_str(), entry.port, duration);
        }
    }
    if (best && !best->host.empty()) {
        char status[512];
        std::snprintf(status, sizeof status, FoundPattern, best->host.c_str(), bestDuration);
        owner_.ShowStatus(status);
        // The probe holds a copy of its entry, so the winner is taken only while its id is still
        // in the list.
        if (servers.count(best->id)) {
            selectedHost = best->host;
            selectedPort = best->port;
            selectedSecurity = best->security;
            selectionSource = SelectionSource::Probe;
            LogMessage(Trace, "selected %s:%d", selectedHost.c_str(), selectedPort);
            owner_.ConnectSelected();
            return;
        }
    }
    // Looked up with insertion, as the window's fallback always was: an empty entry 0 appears when
    // there is none, and then the default host applies.
    const ServerEntry& first = servers[0];
    selectedHost = first.host;
    selectedPort = first.port;
    selectedSecurity = first.security;
    selectionSource = SelectionSource::FirstServer;
    if (selectedHost.empty())
        SelectDefault();
    LogMessage(Trace, "selected %s:%d", selectedHost.c_str(), selectedPort);
    owner_.ConnectSelected();
}

} // namespace postern
