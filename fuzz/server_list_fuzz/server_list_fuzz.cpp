// The XML server list and settings file (LoadConfigurationFile) from any bytes. Invariants: a failed
// load leaves the maps as they were; a loaded server has a name and a host and is kept under its own
// id; a setting has a name and a value and is kept under its name; loading the same file again into
// the filled maps changes nothing (the first entry of an id or name stays).
#include "common/ScratchFolder.h"
#include "net/ServerList.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace postern;

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

bool SameServers(const ServerMap& a, const ServerMap& b) {
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || i->second.name != j->second.name || i->second.host != j->second.host ||
            i->second.port != j->second.port || i->second.extra != j->second.extra)
            return false;
    return true;
}

bool SameSettings(const SettingMap& a, const SettingMap& b) {
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || i->second.value != j->second.value || i->second.extra != j->second.extra)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz_support::ScratchFolder folder("server_list_fuzz");
    const std::string path = folder / ServerListFileName;
    FILE* file = std::fopen(path.c_str(), "wb");
    Check(file && (size == 0 || std::fwrite(data, 1, size, file) == size) && std::fclose(file) == 0);

    ServerMap servers;
    SettingMap settings;
    servers[-7] = ServerEntry{-7, "kept", "127.0.0.1", 1, 0};
    bool loaded = LoadConfigurationFile(path, servers, settings);
    Check(servers.count(-7) && servers[-7].name == "kept");
    if (!loaded) {
        Check(servers.size() == 1 && settings.empty());
    } else {
        for (const auto& [id, server] : servers) {
            Check(server.id == id);
            Check(!server.name.empty() && !server.host.empty());
        }
        for (const auto& [name, setting] : settings)
            Check(setting.name == name && !name.empty() && !setting.value.empty());
        ServerMap serversAgain = servers;
        SettingMap settingsAgain = settings;
        Check(LoadConfigurationFile(path, serversAgain, settingsAgain));
        Check(SameServers(servers, serversAgain) && SameSettings(settings, settingsAgain));
    }
    folder.Clear();
    return 0;
}
