/*
 * Turns argv into ServerOptions in one left-to-right pass; every option that takes a value
 * consumes the next argument. Numbers are checked against a range per option, and the first
 * problem stops parsing with a message in error. A repeated option overwrites the earlier value,
 * except --listen, --plain-listen and --push, which accumulate. After the pass, at least one
 * address is required, and the certificate and key must be given together; fields that are never
 * named keep the values already in options.
 */
#include "ServerOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace postern::server {

namespace {

// Accepts only decimal text that strtol consumes entirely, and errno catches overflow of long. For
// example, "12x" fails, "-1" fails when low is 0, and null or empty text fails.
bool ParseNumber(const char* text, long low, long high, long& out) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool ParseAddress(const std::string& text, ListenAddress& out) {
    // Splits at the last colon, so "[::1]:8080" gives host "::1" and port 8080, and "::1:80" gives
    // host "::1" and port 80. Text starting with a colon, such as ":80", is rejected, while port 0
    // is allowed.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    long port = 0;
    if (!ParseNumber(text.c_str() + colon + 1, 0, 65535, port))
        return false;
    std::string host = text.substr(0, colon);
    // The brackets are stripped only around a host longer than two characters.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    out = {host, static_cast<unsigned>(port)};
    return true;
}

struct NamedMisbehaviour {
    const char* name;
    Misbehaviour value;
};
// Searched by --misbehave; the names are distinct, so at most one entry matches.
constexpr NamedMisbehaviour Misbehaviours[] = {
    {"garbage", Misbehaviour::Garbage},   {"oversize", Misbehaviour::Oversize},
    {"truncate", Misbehaviour::Truncate}, {"reset", Misbehaviour::Reset},
    {"dribble", Misbehaviour::Dribble},   {"unknown-type", Misbehaviour::UnknownType},
};

} // namespace

const char* UsageText() {
    return "usage: postern-server --listen HOST:PORT [--listen HOST:PORT ...] [--hello-result N]\n"
           "                      [--key-length N] [--delay-ms N] [--close-after N] [--extras]\n"
           "                      [--misbehave garbage|oversize|truncate|reset|dribble|unknown-type]\n"
           "                      [--accounts FILE] [--push FILE]... [--scenario FILE]\n"
           "                      [--bad-password-status N] [--idle-timeout SECONDS] [--quiet]\n"
           "                      [--mute | --mute-first N] [--max-clients N]\n"
           "                      [--tls-cert FILE --tls-key FILE [--plain-listen HOST:PORT]... [--tls-max "
           "1.1|1.2|1.3]]\n";
}

bool ParseServerOptions(int argc, char** argv, ServerOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        // Null when the option is the last argument; each branch checks this before using it.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long number = 0;
        // On success it consumes the value by advancing i: for "--delay-ms 5", number becomes 5
        // and the loop then skips "5".
        auto needNumber = [&](long low, long high) {
            if (!ParseNumber(value, low, high, number)) {
                error = name + " needs a number from " + std::to_string(low) + " to " + std::to_string(high);
                return false;
            }
            ++i;
            return true;
        };
        if (name == "--listen") {
            ListenAddress address;
            if (!value || !ParseAddress(value, address)) {
                error = "--listen needs HOST:PORT";
                return false;
            }
            options.listen.push_back(address);
            ++i;
        } else if (name == "--plain-listen") {
            ListenAddress address;
            if (!value || !ParseAddress(value, address)) {
                error = "--plain-listen needs HOST:PORT";
                return false;
            }
            address.plain = true;
            options.listen.push_back(address);
            ++i;
        } else if (name == "--tls-cert" || name == "--tls-key") {
            if (!value || !*value) {
                error = name + " needs a file";
                return false;
            }
            (name == "--tls-cert" ? options.tlsCertificate : options.tlsKey) = value;
            ++i;
        } else if (name == "--tls-max") {
            std::string version = value ? value : "";
            if (version != "1.1" && version != "1.2" && version != "1.3") {
                error = "--tls-max needs 1.1, 1.2 or 1.3";
                return false;
            }
            // version[2] is the digit after the dot, so "1.2" gives 10 + 2 = 12.
            options.tlsMaxVersion = static_cast<unsigned>(10 + (version[2] - '0'));
            ++i;
        } else if (name == "--hello-result") {
            if (!needNumber(0, UINT32_MAX))
                return false;
            options.helloResult = static_cast<unsigned>(number);
        } else if (name == "--key-length") {
            // The count is one byte; values over 32 exist to test clients that must refuse them.
            if (!needNumber(0, 255))
                return false;
            options.keyLength = static_cast<unsigned>(number);
        } else if (name == "--delay-ms") {
            if (!needNumber(0, 600000))
                return false;
            options.delayMs = static_cast<unsigned>(number);
        } else if (name == "--close-after") {
            if (!needNumber(0, 1000000))
                return false;
            // Stays a long so that the default of -1 can mean never close.
            options.closeAfter = number;
        } else if (name == "--extras") {
            options.extras = true;
        } else if (name == "--misbehave") {
            bool found = false;
            // The loop does not break early; without a value it finds nothing and reports the
            // error.
            for (const auto& m : Misbehaviours)
                if (value && std::strcmp(value, m.name) == 0) {
                    options.misbehave = m.value;
                    found = true;
                }
            if (!found) {
                error = "--misbehave needs one of garbage, oversize, truncate, reset, dribble, unknown-type";
                return false;
            }
            ++i;
        } else if (name == "--accounts" || name == "--push" || name == "--scenario") {
            if (!value) {
                error = name + " needs a file";
                return false;
            }
            if (name == "--accounts")
                options.accountsPath = value;
            else if (name == "--push")
                options.pushPaths.push_back(value);
            else
                options.scenarioPath = value;
            ++i;
        } else if (name == "--bad-password-status") {
            if (!needNumber(0, 255))
                return false;
            options.badPasswordStatus = static_cast<unsigned>(number);
        } else if (name == "--idle-timeout") {
            if (!needNumber(1, 86400))
                return false;
            options.idleTimeoutSeconds = static_cast<unsigned>(number);
        } else if (name == "--max-clients") {
            if (!needNumber(1, 100000))
                return false;
            options.maxClients = number;
        } else if (name == "--mute") {
            options.mute = true;
        } else if (name == "--mute-first") {
            if (!needNumber(1, 1000000))
                return false;
            options.muteFirst = number;
        } else if (name == "--quiet") {
            options.quiet = true;
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    // These checks run only after every argument has been read, so options may appear in any
    // order.
    if (options.listen.empty()) {
        error = "at least one --listen HOST:PORT is needed";
        return false;
    }
    // Either both are empty or both are set; a certificate without a key is refused.
    if (options.tlsCertificate.empty() != options.tlsKey.empty()) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    return true;
}

} // namespace postern::server
