#pragma once
// The byte channel under both protocol connections. Transports come from the companion module
// (libpostern-transport.so, or libpostern-transport-tls.so for servers that speak TLS), which the library
// loads at run time; this header is the whole contract between the two, so it includes nothing of either
// side.
//
// The system calls the operations at table positions 1, 8, 12, 13 and 15 and relies on those
// positions; the others are small queries a module offers besides. Never reorder the declarations.
// There is no public destructor: the system never destroys a Transport. It calls Close and drops the
// pointer, and the module reclaims the object.
#include <cstddef>
#include <cstdint>

namespace postern {

class Transport;

constexpr uint32_t TransportInterfaceVersion = 0x10001;

// Events of one transport. A module calls them on a thread of its own, one at a time per transport.
//
// Once Close has returned, no callback of that transport starts, and Close waits for a callback
// running on another thread, so a listener may be destroyed right after closing its transport. A
// callback may itself call Close (it then returns at once, and the callback runs on to its end: a
// listener that lets its callbacks close the transport must wait for them before it goes). A thread
// that calls Close while holding a lock that the callbacks also take can deadlock.
class TransportListener {
public:
    // The connect request finished; error 0 means connected, otherwise an errno value, or a
    // negative getaddrinfo code when the name could not be resolved.
    virtual void OnConnected(Transport* transport, int error) = 0;
    // The peer closed (reason 0) or the connection broke (reason an errno value).
    virtual void OnDisconnected(Transport* transport, int reason) = 0;
    // Data can be read; called again while data remains and the listener keeps reading.
    virtual void OnReadable(Transport* transport, int error) = 0;
    // Sending is possible again after a refused Send; value is reserved (0).
    virtual void OnWritable(Transport* transport, int value) = 0;

protected:
    ~TransportListener() = default;
};

enum class TransportState : int { Idle = 0, Resolving, Connecting, Connected, Disconnected, Closed };

class Transport {
public:
    /* 0 */ virtual uint32_t InterfaceVersion() const = 0;
    /* 1 */ virtual void SetListener(TransportListener* listener) = 0;
    /* 2 */ virtual TransportListener* Listener() const = 0;
    /* 3 */ virtual TransportState State() const = 0;
    /* 4 */ virtual int LastError() const = 0;
    // The peer's numeric address ("127.0.0.1:4000"); false until connected.
    /* 5 */ virtual bool PeerAddress(char* buffer, size_t size) const = 0;
    /* 6 */ virtual uint16_t LocalPort() const = 0;
    /* 7 */ virtual uint64_t BytesSent() const = 0;
    // Starts resolving and connecting; non-zero when the request was accepted. The result arrives
    // through OnConnected.
    /* 8 */ virtual int Connect(uint32_t port, const char* host) = 0;
    /* 9 */ virtual uint64_t BytesReceived() const = 0;
    // Bytes Receive could return now without waiting.
    /* 10 */ virtual size_t Available() const = 0;
    // Bytes taken by Send but not yet handed to the network.
    /* 11 */ virtual size_t Queued() const = 0;
    /* 12 */ virtual void Close() = 0;
    // Takes the whole frame (which then goes out in order) or nothing: negative when it cannot be
    // taken now, followed later by OnWritable.
    /* 13 */ virtual int Send(const void* data, size_t length, int flags) = 0;
    /* 14 */ virtual bool IsOpen() const = 0;
    // Bytes read (at most maxLength); 0 or less when nothing was read.
    /* 15 */ virtual int Receive(void* buffer, size_t maxLength, int flags) = 0;

protected:
    ~Transport() = default;
};

constexpr uint32_t SecureTransportInterfaceVersion = 0x10002;

// What the TLS module (libpostern-transport-tls.so) hands out for SecureTransportInterfaceVersion:
// the same table, with the per-server settings appended after it. A caller checks InterfaceVersion()
// before it calls any of these; the plain module refuses this version, so a server that must be
// reached over TLS is never reached in plain. The settings are made before Connect.
class SecureTransport : public Transport {
public:
    // The name the certificate must carry (a host name, or an IPv4/IPv6 address matched against the
    // certificate's IP addresses); null or empty: the host given to Connect. Sent as the server name
    // indication only when it is a name.
    /* 16 */ virtual bool SetServerName(const char* name) = 0;
    // A PEM file of the certificate authorities to trust instead of the system's; null or empty: the
    // system's. False when the file cannot be used (the transport then never connects).
    /* 17 */ virtual bool SetTrustFile(const char* path) = 0;
    // The SHA-256 of the server's public key (its DER SubjectPublicKeyInfo) as 64 hexadecimal digits,
    // colons allowed. Without a trust file the pin replaces the chain: a self-signed certificate
    // then passes when its key matches. The name and the dates are checked all the same.
    /* 18 */ virtual bool SetPin(const char* sha256) = 0;
    // True once the handshake ended with the server verified: what is sent is then readable by that
    // server alone.
    /* 19 */ virtual bool Verified() const = 0;
    // Why the last connect was refused or the connection broken, in words; false when there is
    // nothing to say.
    /* 20 */ virtual bool FailureReason(char* buffer, size_t size) const = 0;

protected:
    ~SecureTransport() = default;
};

// Whether the transport runs over TLS with a verified server (false for any plain transport).
inline bool IsVerifiedSecure(const Transport* transport) {
    if (!transport || transport->InterfaceVersion() != SecureTransportInterfaceVersion)
        return false;
    return static_cast<const SecureTransport*>(transport)->Verified();
}

// The module's entry points, resolved by name.
using ModuleStartFunction = void (*)();
using ModuleStopFunction = void (*)();
using CreateTransportFunction = Transport* (*)(uint32_t version, uint32_t reserved);

constexpr const char* ModuleStartName = "ModuleStart";
constexpr const char* ModuleStopName = "ModuleStop";
constexpr const char* CreateTransportName = "CreateTransport";

} // namespace postern
