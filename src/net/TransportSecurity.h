#pragma once
// How one server is reached: in plain, or over TLS with its own trust settings (the server list's
// tls, ca and pin). Both protocol connections make their transport through here, so a server marked
// for TLS never gets a plain transport, not even when the TLS one cannot be had.
#include "net/Transport.h"

#include <functional>
#include <string>

namespace postern {

struct TransportSecurity {
    bool tls = false;
    std::string trustFile;  // PEM file of authorities; empty: the system's
    std::string pin;        // SHA-256 of the server's public key, hexadecimal; empty: none
    std::string serverName; // the name to verify; empty: the host connected to

    bool operator==(const TransportSecurity& other) const {
        return tls == other.tls && trustFile == other.trustFile && pin == other.pin &&
               serverName == other.serverName;
    }
};

using TransportMaker = std::function<Transport*(uint32_t version, uint32_t reserved)>;

// A plain transport, or a TLS one with the settings made; nullptr with one trace line (naming what)
// when a TLS transport cannot be had or refuses a setting.
Transport* CreateSecuredTransport(const TransportMaker& make, const TransportSecurity& security,
                                  const char* what);
// Why a TLS transport refused its connect or broke; empty for a plain one or when it did not say.
std::string TransportFailureReason(const Transport* transport);

} // namespace postern
