/*
 * Loads the server list XML into a ServerMap and a SettingMap. The file is size-checked and read
 * whole, then parsed with a nesting limit. Every server element under each servers list, and every
 * setting element under each settings list below the root, becomes an entry. A server without a
 * name or host, or whose security attributes cannot be honoured, is skipped with a trace line. The
 * maps are touched only after parsing has succeeded, and emplace leaves an entry already present
 * under the same key in place.
 */
#include "net/ServerList.h"

#include "platform/os/FileSystem.h"
#include "res/Paths.h"
#include "res/XmlNesting.h"
#include "support/Logger.h"

#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>

namespace postern {

namespace {

constexpr const char* ServerListElement = "servers";
constexpr const char* ServerElement = "server";
constexpr const char* SettingListElement = "settings";
constexpr const char* SettingElement = "setting";
// The list is a few dozen entries two levels down; anything far beyond is refused unparsed.
constexpr size_t MaxServerListBytes = 4u << 20;
// Passed to ParseTinyXml, which reports TooDeep past this depth instead of parsing on.
constexpr int MaxServerListNesting = 64;

// A missing attribute reads as empty text, and callers test for empty rather than for absence.
std::string TextAttribute(const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value ? value : "";
}

// Leading digits in decimal, 0 when there are none; values beyond 32 bits are clamped rather than
// left undefined.
int32_t IntegerAttribute(const TiXmlElement* element, const char* name) {
    // For example, "12abc" gives 12, "abc" gives 0 and "99999999999" gives INT32_MAX.
    const char* value = element->Attribute(name);
    if (!value)
        return 0;
    errno = 0;
    long long number = std::strtoll(value, nullptr, 10);
    if (number > INT32_MAX)
        return INT32_MAX;
    if (number < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(number);
}

// tls, ca and pin of a server; false (with the reason) when they cannot be honoured, which skips
// the server rather than reach it in plain.
bool ReadSecurity(const TiXmlElement* element, TransportSecurity& security, const char*& why) {
    // The pin is stored before the checks; a refusal skips the whole entry, so it is never used.
    std::string tls = TextAttribute(element, "tls");
    std::string ca = TextAttribute(element, "ca");
    security.pin = TextAttribute(element, "pin");
    // Only "", "0" and "1" are accepted: an absent or "0" value means plain, and anything else,
    // such as "yes", refuses the server.
    if (tls != "" && tls != "0" && tls != "1") {
        why = "tls is neither 0 nor 1";
        return false;
    }
    security.tls = tls == "1";
    if (!security.tls && (!ca.empty() || !security.pin.empty())) {
        why = "ca or pin without tls=\"1\"";
        return false;
    }
    // A relative ca path is resolved against the base folder, so trustFile never depends on the
    // working directory.
    if (!ca.empty())
        security.trustFile = IsAbsolutePath(ca.c_str()) ? ca : std::string(ResolveAgainstBase(ca.c_str()));
    return true;
}

} // namespace

bool LoadConfigurationFile(const std::string& path, ServerMap& servers, SettingMap& settings) {
    // Read whole (a regular file of a sane size only) and parsed like every XML of the system.
    std::string text;
    struct stat info {};
    // A directory, special file or oversized file fails here with the same message as an
    // unreadable one.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) > MaxServerListBytes || !platform::ReadWholeFile(path, text)) {
        LogMessage(Trace, "server list %s not loaded: cannot be read", path.c_str());
        return false;
    }
    TiXmlDocument document;
    XmlParseResult parsed = ParseTinyXml(document, text, MaxServerListNesting);
    if (parsed != XmlParseResult::Parsed) {
        LogMessage(Trace, "server list %s not loaded: %s", path.c_str(),
                   parsed == XmlParseResult::TooDeep ? "nests too deeply" : document.ErrorDesc());
        return false;
    }
    // The root's own name is not checked; only its servers and settings children are read.
    const TiXmlElement* root = document.FirstChildElement();
    if (!root) {
        LogMessage(Trace, "server list %s has no root element", path.c_str());
        return false;
    }
    for (const TiXmlElement* list = root->FirstChildElement(ServerListElement); list;
         list = list->NextSiblingElement(ServerListElement)) {
        for (const TiXmlElement* e = list->FirstChildElement(ServerElement); e;
             e = e->NextSiblingElement(ServerElement)) {
            ServerEntry entry;
            // A missing id reads as 0, which makes the entry the fallback server in
            // ServerSelection.
            entry.id = IntegerAttribute(e, "id");
            entry.name = TextAttribute(e, "name");
            entry.host = TextAttribute(e, "host");
            entry.port = IntegerAttribute(e, "port");
            entry.extra = IntegerAttribute(e, "extra");
            if (entry.name.empty() || entry.host.empty())
                continue;
            const char* why = nullptr;
            if (!ReadSecurity(e, entry.security, why)) {
                LogMessage(Trace, "server %d skipped: %s", entry.id, why);
                continue;
            }
            LogMessage(Trace, "server %d: %s:%d extra %d (%s)%s", entry.id, entry.host.c_str(), entry.port,
                       entry.extra, entry.name.c_str(), entry.security.tls ? " over TLS" : "");
            // With a duplicate id, the first entry read is kept and later ones are dropped
            // silently after their trace line.
            servers.emplace(entry.id, std::move(entry));
        }
    }
    for (const TiXmlElement* list = root->FirstChildElement(SettingListElement); list;
         list = list->NextSiblingElement(SettingListElement)) {
        for (const TiXmlElement* e = list->FirstChildElement(SettingElement); e;
             e = e->NextSiblingElement(SettingElement)) {
            SettingEntry entry{TextAttribute(e, "name"), TextAttribute(e, "value"),
                               TextAttribute(e, "extra")};
            // A setting needs both a name and a value; extra may be empty.
            if (entry.name.empty() || entry.value.empty())
                continue;
            LogMessage(Trace, "setting %s = %s (%s)", entry.name.c_str(), entry.value.c_str(),
                       entry.extra.c_str());
            settings.emplace(entry.name, std::move(entry));
        }
    }
    return true;
}

bool LoadConfiguration(ServerMap& servers, SettingMap& settings) {
    return LoadConfigurationFile(ResolveAgainstBase(ServerListFileName), servers, settings);
}

} // namespace postern
