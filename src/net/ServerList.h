#pragma once
// The XML server list and named settings the login window reads when it is created. File layout and
// names: docs/server-list.md.
#include "net/TransportSecurity.h"

#include <cstdint>
#include <map>
#include <string>

namespace postern {

struct ServerEntry {
    int32_t id = 0;
    std::string name;
    std::string host;
    int32_t port = 0;
    int32_t extra = 0;            // carried along unchanged
    TransportSecurity security{}; // tls, ca (resolved against the base folder) and pin
};

struct SettingEntry {
    std::string name;
    std::string value;
    std::string extra;
};

using ServerMap = std::map<int32_t, ServerEntry>;
using SettingMap = std::map<std::string, SettingEntry>;

constexpr const char* ServerListFileName = "serverlist.xml";

// Reads the file named ServerListFileName, resolved against the base folder, into the maps (entries
// already present keep their place). False, with one trace line and the maps untouched, when the
// file cannot be loaded or parsed.
bool LoadConfiguration(ServerMap& servers, SettingMap& settings);
// The same for a file given by path (the command-line client's --servers).
bool LoadConfigurationFile(const std::string& path, ServerMap& servers, SettingMap& settings);

} // namespace postern
