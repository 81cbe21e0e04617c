// postern-client probe: probes every server of a list through the library's own selection and
// transport module, prints each probe's outcome and the server chosen.
#include "Commands.h"

#include "net/CompanionModule.h"
#include "net/ServerSelection.h"
#include "support/MessageCipher.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace postern::client {

namespace {

// How often the selection is stepped; the login window steps it once per frame.
constexpr auto StepInterval = std::chrono::milliseconds(2);
// Used for each probe unless --timeout replaces it.
constexpr unsigned DefaultTimeoutSeconds = 5;

// Accepts only whole decimal seconds from 0 to 3600 and leaves out unchanged on failure: "90"
// gives 90, while "1e3", "3601", "-1" and an empty or null text are rejected. The check on the
// first character is needed because strtoul takes a leading minus sign without setting errno.
bool ParseSeconds(const char* text, unsigned& out) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 3600 || text[0] == '-')
        return false;
    out = static_cast<unsigned>(value);
    return true;
}

} // namespace

// Returns true when argv[i] is one of --tls, --ca or --pin, so the caller can skip its own
// handling. A missing or empty value after --ca or --pin sets bad and leaves i on the option, so
// the caller's message can still name it. Giving --ca or --pin also switches TLS on.
bool ParseSecurityOption(int argc, char** argv, int& i, TransportSecurity& security, bool& bad) {
    std::string name = argv[i];
    if (name == "--tls") {
        security.tls = true;
        return true;
    }
    if (name != "--ca" && name != "--pin")
        return false;
    if (i + 1 >= argc || !*argv[i + 1]) {
        bad = true;
        return true;
    }
    (name == "--ca" ? security.trustFile : security.pin) = argv[++i];
    security.tls = true;
    return true;
}

// Prints the notice only when plain is true and the cipher settings hold the built-in key; with
// TLS everywhere it stays quiet.
void NoteBuiltInKey(bool plain) {
    if (plain && IsBuiltInKey(GetCipherSettings()))
        std::fprintf(stderr, "postern-client: %s\n", BuiltInKeyNotice);
}

// Steps the selection every StepInterval until the owner reports a decision. There is no limit of
// its own here, so how long this takes depends on when the selection decides.
void RunSelection(ServerSelection& selection, ConsoleOwner& owner) {
    selection.StartProbing();
    while (!owner.decided) {
        std::this_thread::sleep_for(StepInterval);
        selection.CheckProbing();
    }
}

// Splits at the last colon, so a bracketed IPv6 address keeps its inner colons: "[::1]:443" gives
// host "::1" and port 443. "host:", ":80", "host:0", "host:70000" and "host:8x" are rejected. Text
// without a colon is rejected too.
bool ParseHostPort(const std::string& text, std::string& host, int& port) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > 65535)
        return false;
    host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    port = static_cast<int>(value);
    return !host.empty();
}

// argv holds only the options after "probe", so parsing starts at index 0. Exit status: 2 for bad
// usage; 1 when the module cannot be loaded, when nothing is selected, or when only the fallback
// was chosen; 0 otherwise.
int RunProbe(int argc, char** argv) {
    ConsoleOwner owner;
    ServerSelection selection(owner);
    selection.probeTimeoutSeconds = DefaultTimeoutSeconds;
    const char* serversFile = nullptr;
    int nextId = 0;
    TransportSecurity security;
    for (int i = 0; i < argc; ++i) {
        bool bad = false;
        if (ParseSecurityOption(argc, argv, i, security, bad)) {
            if (bad) {
                std::fprintf(stderr, "postern-client probe: %s needs a value\n", argv[i]);
                return 2;
            }
            continue;
        }
        std::string name = argv[i];
        // Apart from the security options, every option takes exactly one value, and the ++i below
        // consumes it.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) {
            std::fprintf(stderr, "postern-client probe: %s needs a value\n", name.c_str());
            return 2;
        }
        ++i;
        std::string host;
        int port = 0;
        if (name == "--servers") {
            serversFile = value;
        } else if (name == "--server") {
            if (!ParseHostPort(value, host, port)) {
                std::fprintf(stderr, "postern-client probe: --server needs HOST:PORT, not %s\n", value);
                return 2;
            }
            // Servers given with --server are numbered 0, 1, 2 in the order they appear. The
            // printed rows use these numbers.
            int id = nextId++;
            selection.servers[id] = {id, host, host, port, 0, {}};
        } else if (name == "--timeout") {
            if (!ParseSeconds(value, selection.probeTimeoutSeconds)) {
                std::fprintf(stderr, "postern-client probe: --timeout needs whole seconds (0 to 3600)\n");
                return 2;
            }
        } else if (name == "--default") {
            // The host must fit defaultHost with room for the terminating zero, so snprintf below
            // never cuts it short.
            if (!ParseHostPort(value, host, port) || host.size() >= sizeof selection.defaultHost) {
                std::fprintf(stderr, "postern-client probe: --default needs HOST:PORT\n");
                return 2;
            }
            std::snprintf(selection.defaultHost, sizeof selection.defaultHost, "%s", host.c_str());
            selection.defaultPort = static_cast<uint16_t>(port);
        } else {
            std::fprintf(stderr, "postern-client probe: unknown option %s\n", name.c_str());
            return 2;
        }
    }
    if (serversFile && nextId > 0) {
        std::fprintf(stderr, "postern-client probe: give --servers or --server, not both\n");
        return 2;
    }
    if (serversFile && security.tls) {
        std::fprintf(stderr, "postern-client probe: with --servers the list says which servers speak TLS\n");
        return 2;
    }
    // Applied after all options are read, so --tls, --ca and --pin affect every --server whether
    // they come before or after it. With --servers the map is still empty here.
    for (auto& [id, entry] : selection.servers)
        entry.security = security;
    if (!serversFile && nextId == 0) {
        std::fprintf(stderr, "postern-client probe: no servers (--servers FILE or --server HOST:PORT)\n");
        return 2;
    }
    if (serversFile) {
        SettingMap settings;
        // A list that cannot be read is only reported. The run goes on with whatever entries were
        // loaded.
        if (!LoadConfigurationFile(serversFile, selection.servers, settings))
            std::fprintf(stderr, "postern-client probe: cannot read the server list %s\n", serversFile);
    }
    // The built-in key notice matters only if at least one server will be reached without TLS.
    NoteBuiltInKey(std::any_of(selection.servers.begin(), selection.servers.end(),
                               [](const auto& entry) { return !entry.second.security.tls; }));
    if (!ProbeCompanionModule().Load()) {
        std::fprintf(stderr, "postern-client probe: cannot load %s\n", CompanionModuleFileName);
        return 1;
    }

    RunSelection(selection, owner);

    // The probes map is keyed by the probe, so its order is not server order. The rows are sorted
    // by server id so the output follows the --server order or the list's ids.
    std::vector<std::pair<const ServerEntry*, ProbeConnection*>> rows;
    for (auto& [probe, entry] : selection.probes)
        rows.emplace_back(&entry, probe);
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.first->id < b.first->id; });
    for (auto& [entry, probe] : rows)
        std::printf("%d %s:%d %s %u%s\n", entry->id, entry->host.c_str(), entry->port,
                    ProbeStateName(probe->State()), probe->Duration(), entry->security.tls ? " tls" : "");
    int status = 0;
    if (selection.selectedHost.empty()) {
        std::fprintf(stderr, "postern-client probe: no server selected\n");
        status = 1;
    } else {
        std::printf("selected %s:%d\n", selection.selectedHost.c_str(), selection.selectedPort);
        // A selection that did not come from a finished probe still prints, but the run counts as
        // a failure.
        if (selection.selectionSource != SelectionSource::Probe) {
            std::fprintf(stderr, "postern-client probe: no probe completed; that is the fallback\n");
            status = 1;
        }
    }
    std::fflush(stdout);
    // Probing is stopped while the companion module is still loaded; unloading comes last.
    selection.StopProbing();
    ProbeCompanionModule().Unload();
    return status;
}

} // namespace postern::client
