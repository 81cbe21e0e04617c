/*
 * Makes one server's transport through the given maker. With TLS off it is a plain one. Otherwise
 * a TLS one is asked for, its version checked, and its server name, trust file and pin set in that
 * order; it is closed and dropped at the first refusal. TransportFailureReason supplies the
 * module's words for that trace line.
 */
#include "net/TransportSecurity.h"

#include "support/Logger.h"

namespace postern {

Transport* CreateSecuredTransport(const TransportMaker& make, const TransportSecurity& security,
                                  const char* what) {
    if (!make)
        return nullptr;
    if (!security.tls)
        return make(TransportInterfaceVersion, 0);
    Transport* transport = make(SecureTransportInterfaceVersion, 0);
    if (!transport) {
        LogMessage(Trace, "%s: no TLS transport (nothing is tried in plain)", what);
        return nullptr;
    }
    // The cast below relies on this check, which stops a module that ignored the requested version
    // from being used as TLS.
    if (transport->InterfaceVersion() != SecureTransportInterfaceVersion) {
        LogMessage(Trace, "%s: the transport offered is not TLS; not used", what);
        transport->Close();
        return nullptr;
    }
    auto* secure = static_cast<SecureTransport*>(transport);
    const char* refused = nullptr;
    if (!secure->SetServerName(security.serverName.c_str()))
        refused = "server name";
    else if (!secure->SetTrustFile(security.trustFile.c_str()))
        refused = "CA file";
    else if (!secure->SetPin(security.pin.c_str()))
        refused = "pin";
    if (refused) {
        LogMessage(Trace, "%s: TLS %s refused: %s", what, refused, TransportFailureReason(transport).c_str());
        // Closing is the only release: the module reclaims the object.
        transport->Close();
        return nullptr;
    }
    return transport;
}

std::string TransportFailureReason(const Transport* transport) {
    if (!transport || transport->InterfaceVersion() != SecureTransportInterfaceVersion)
        return {};
    char reason[512];
    // A reason the module does not give reads as empty, as for a plain transport.
    if (!static_cast<const SecureTransport*>(transport)->FailureReason(reason, sizeof reason))
        return {};
    return reason;
}

} // namespace postern
