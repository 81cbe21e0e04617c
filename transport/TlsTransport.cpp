/*
 * A TLS client runs over a carrier transport: the carrier's events arrive here as its listener,
 * its bytes are written into the memory buffer in_, OpenSSL turns them into handshake progress or
 * clear bytes in clear_, and every record OpenSSL produces is read out of out_ into pending_ and
 * sent through the carrier. lock_ guards the OpenSSL objects and the buffers, while dispatch_ and
 * closed_ decide whether a listener callback may still start. Settings are accepted only while
 * Idle and before Connect; the carrier's OnConnected starts the handshake, OnReadable finishes it,
 * checks the pin and hands out data, and Close sends the close alert, closes the carrier and posts
 * the object's release to the engine.
 */
#include "TlsTransport.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

namespace postern::transport {

namespace {

// Bytes Send may hold beyond what the carrier takes, as the plain transport allows.
constexpr size_t MaxQueuedBytes = 256 * 1024;
// Deciphered bytes (and records not yet deciphered) held for a listener that does not read; beyond,
// the rest waits in the socket until Receive asks for it.
constexpr size_t MaxHeldBytes = 256 * 1024;
// Size of each stack buffer used for one carrier read, one BIO read or one SSL_read.
constexpr size_t Chunk = 16 * 1024;
// Upper bound on the listener callbacks one Deliver makes, so a listener that keeps taking bytes
// cannot hold the I/O thread forever.
constexpr int MaxReadRounds = 512;
constexpr size_t MaxHostLength = 255;

// Only the oldest queued OpenSSL error is named, for example "handshake failed: <OpenSSL text>";
// the queue is then cleared so a later call does not report a stale error.
std::string OpenSslError(const char* what) {
    std::string text = what;
    unsigned long code = ERR_get_error();
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    ERR_clear_error();
    return text;
}

bool IsAddressLiteral(const std::string& name) {
    unsigned char bytes[16];
    // The 16-byte buffer fits either an IPv4 or an IPv6 address; a bracketed "[::1]" is not a
    // literal here, which is why Connect strips the brackets first.
    return inet_pton(AF_INET, name.c_str(), bytes) == 1 || inet_pton(AF_INET6, name.c_str(), bytes) == 1;
}

// Errors that only say the chain does not lead to a trusted authority; a pin stands in for them.
bool IsTrustError(int error) {
    // Any other failure, such as an expired certificate or a name mismatch, still ends the
    // handshake even when a pin is set.
    switch (error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return true;
    default:
        return false;
    }
}

// Runs for each certificate OpenSSL checks; returning 1 overrides the error for that certificate
// only, and 0 makes the handshake fail.
int CheckCertificate(int ok, X509_STORE_CTX* store) {
    if (ok)
        return 1;
    // The SSL is found through the store's ex data, and the transport through the app data set in
    // StartHandshakeLocked.
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* transport = ssl ? static_cast<TlsTransport*>(SSL_get_app_data(ssl)) : nullptr;
    // The pin is compared once the handshake has ended, before anything is sent.
    if (transport && transport->PinReplacesChain() && IsTrustError(X509_STORE_CTX_get_error(store)))
        return 1;
    return 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    // tolower makes 'A' to 'F' count as 10 to 15 too; anything that is not a hex digit gives -1.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

TlsContexts::~TlsContexts() {
    for (auto& entry : contexts_)
        SSL_CTX_free(entry.second);
}

// Contexts are cached by trust file, with the empty string standing for the system's store. The
// lock is held while one is made, so two callers never make two for the same key, and a failure is
// not cached, so the next call tries again.
SSL_CTX* TlsContexts::For(const std::string& trustFile, std::string& error) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = contexts_.find(trustFile);
    if (found != contexts_.end())
        return found->second;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        error = OpenSslError("cannot make a TLS context");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // Each connection makes a full handshake: nothing of an earlier one is kept or offered.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    // With SSL_VERIFY_PEER, a failed chain ends the handshake unless CheckCertificate answers 1.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, CheckCertificate);
    bool trusted = trustFile.empty()
                       ? SSL_CTX_set_default_verify_paths(context) == 1
                       : SSL_CTX_load_verify_locations(context, trustFile.c_str(), nullptr) == 1;
    if (!trusted) {
        error = OpenSslError(trustFile.empty() ? "cannot read the system's certificate authorities"
                                               : ("cannot read CA file " + trustFile).c_str());
        SSL_CTX_free(context);
        return nullptr;
    }
    contexts_.emplace(trustFile, context);
    return context;
}

// Registering as the carrier's listener is what routes its connect, read, write and close events
// into this object.
TlsTransport::TlsTransport(Engine& engine, TlsContexts& contexts, Transport* carrier,
                           std::function<void(TlsTransport*)> reclaim)
    : engine_(engine), contexts_(contexts), reclaim_(std::move(reclaim)), carrier_(carrier) {
    carrier_->SetListener(this);
}

TlsTransport::~TlsTransport() {
    // SSL_set_bio gave ssl_ ownership of in_ and out_, so freeing ssl_ frees them as well.
    if (ssl_)
        SSL_free(ssl_);
}

// closed_ is tested while dispatch_ is held, and Close sets it under the same mutex, so no
// callback starts once Close has returned.
template <typename Call> void TlsTransport::Dispatch(Call call) {
    std::lock_guard<std::recursive_mutex> guard(dispatch_);
    if (closed_.load() || !listener_)
        return;
    call(listener_);
}

void TlsTransport::SetListener(TransportListener* listener) {
    std::lock_guard<std::recursive_mutex> guard(dispatch_);
    listener_ = listener;
}

TransportListener* TlsTransport::Listener() const {
    std::lock_guard<std::recursive_mutex> guard(dispatch_);
    return listener_;
}

bool TlsTransport::PeerAddress(char* buffer, size_t size) const {
    std::lock_guard<std::mutex> guard(lock_);
    // An address is given only while Connected, not during the connect or the handshake.
    return carrier_ && state_.load() == TransportState::Connected && carrier_->PeerAddress(buffer, size);
}

uint16_t TlsTransport::LocalPort() const {
    std::lock_guard<std::mutex> guard(lock_);
    return carrier_ ? carrier_->LocalPort() : 0;
}

size_t TlsTransport::Available() const {
    std::lock_guard<std::mutex> guard(lock_);
    return clear_.size();
}

size_t TlsTransport::Queued() const {
    std::lock_guard<std::mutex> guard(lock_);
    // Counts record bytes, which include TLS framing, not the application bytes given to Send.
    return pending_.size() + (carrier_ ? carrier_->Queued() : 0);
}

bool TlsTransport::SetServerName(const char* name) {
    std::lock_guard<std::mutex> guard(lock_);
    // A null name clears an earlier one, so that Connect takes the host as the name.
    if (state_.load() != TransportState::Idle || (name && std::strlen(name) > MaxHostLength))
        return false;
    serverName_ = name ? name : "";
    return true;
}

bool TlsTransport::SetTrustFile(const char* path) {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_.load() != TransportState::Idle)
        return false;
    trustFile_ = path ? path : "";
    std::string error;
    // The context is made now so an unreadable CA file is reported before Connect; settingFailed_
    // stays set and makes every later Connect return 0.
    if (!trustFile_.empty() && !contexts_.For(trustFile_, error)) {
        settingFailed_ = true;
        reason_ = error;
        return false;
    }
    return true;
}

bool TlsTransport::SetPin(const char* sha256) {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_.load() != TransportState::Idle)
        return false;
    // A null or empty string removes the pin and always succeeds.
    if (!sha256 || !*sha256) {
        hasPin_ = false;
        return true;
    }
    unsigned char pin[32];
    size_t count = 0;
    int high = -1;
    // Colons are skipped, so both "0a1b..." and "0A:1B:..." are read; "0a1B" gives the bytes 0x0a
    // and 0x1b.
    for (const char* p = sha256; *p; ++p) {
        if (*p == ':')
            continue;
        int value = HexValue(*p);
        // A count of 33 marks a bad digit or more than 32 bytes, and cannot pass the check below.
        if (value < 0 || count == sizeof pin) {
            count = sizeof pin + 1;
            break;
        }
        if (high < 0) {
            high = value;
        } else {
            pin[count++] = static_cast<unsigned char>(high << 4 | value);
            high = -1;
        }
    }
    // high at or above zero means an odd number of digits, whose last nibble has no partner.
    if (count != sizeof pin || high >= 0) {
        // A pin that cannot be read must not leave the connection unpinned.
        settingFailed_ = true;
        reason_ = "pin is not 64 hexadecimal digits";
        return false;
    }
    std::memcpy(pin_, pin, sizeof pin);
    hasPin_ = true;
    return true;
}

bool TlsTransport::FailureReason(char* buffer, size_t size) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (reason_.empty() || !buffer || size == 0)
        return false;
    // The text is cut to size - 1 bytes and always ends with a zero byte: with size 5, "pin is..."
    // becomes "pin ".
    size_t count = std::min(reason_.size(), size - 1);
    std::memcpy(buffer, reason_.data(), count);
    buffer[count] = '\0';
    return true;
}

// Returns 1 when the carrier has started connecting and 0 otherwise.
int TlsTransport::Connect(uint32_t port, const char* host) {
    if (closed_.load() || !host || !*host || std::strlen(host) > MaxHostLength)
        return 0;
    Transport* carrier;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (settingFailed_ || !carrier_)
            return 0;
        TransportState expected = TransportState::Idle;
        // Moving from Idle to Resolving in one step lets only one Connect go on; a second one
        // returns 0.
        if (!state_.compare_exchange_strong(expected, TransportState::Resolving))
            return 0;
        if (serverName_.empty()) {
            serverName_ = host;
            // "[::1]" names an address: the certificate carries it without the brackets.
            if (serverName_.size() > 2 && serverName_.front() == '[' && serverName_.back() == ']')
                serverName_ = serverName_.substr(1, serverName_.size() - 2);
        }
        carrier = carrier_;
    }
    // lock_ is released before the carrier is asked, since the carrier's events lock it again in
    // OnConnected and OnReadable.
    if (carrier->Connect(port, host) != 0)
        return 1;
    // Going back to Idle lets the caller change settings and call Connect again.
    state_.store(TransportState::Idle);
    return 0;
}

bool TlsTransport::StartHandshakeLocked(std::string& reason) {
    SSL_CTX* context = contexts_.For(trustFile_, reason);
    if (!context)
        return false;
    ssl_ = SSL_new(context);
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    if (!ssl_ || !in_ || !out_) {
        BIO_free(in_);
        BIO_free(out_);
        in_ = out_ = nullptr;
        reason = OpenSslError("cannot start TLS");
        return false;
    }
    // From here on ssl_ owns both buffers; nothing else frees them.
    SSL_set_bio(ssl_, in_, out_);
    // CheckCertificate finds this object through the app data.
    SSL_set_app_data(ssl_, this);
    SSL_set_connect_state(ssl_);
    X509_VERIFY_PARAM* parameters = SSL_get0_param(ssl_);
    bool named;
    if (IsAddressLiteral(serverName_)) {
        // An address is matched against the certificate's IP entries, and no server name extension
        // is sent for it.
        named = X509_VERIFY_PARAM_set1_ip_asc(parameters, serverName_.c_str()) == 1;
    } else {
        // A partial wildcard such as "w*.example.com" matches no name.
        X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = SSL_set_tlsext_host_name(ssl_, serverName_.c_str()) == 1 &&
                SSL_set1_host(ssl_, serverName_.c_str()) == 1;
    }
    if (!named) {
        reason = OpenSslError(("cannot check the server name " + serverName_).c_str());
        return false;
    }
    state_.store(TransportState::Connecting);
    return true;
}

void TlsTransport::PullCarrierLocked() {
    char buffer[Chunk];
    // The stop at MaxHeldBytes leaves the rest in the socket, where Receive fetches it later; a
    // carrier Receive of zero or less means it is empty for now.
    while (carrier_ && BIO_ctrl_pending(in_) < MaxHeldBytes) {
        int n = carrier_->Receive(buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        BIO_write(in_, buffer, n);
    }
}

// Each record OpenSSL produced is moved to pending_, then sent in Chunk pieces: 40 KiB goes as 16,
// 16 and 8 KiB. Whatever the carrier refuses stays at the front of pending_ for the next flush.
void TlsTransport::FlushLocked() {
    char buffer[Chunk];
    for (int n; (n = BIO_read(out_, buffer, sizeof buffer)) > 0;)
        pending_.append(buffer, static_cast<size_t>(n));
    size_t sent = 0;
    while (carrier_ && sent < pending_.size()) {
        size_t count = std::min(Chunk, pending_.size() - sent);
        // A refusal is followed by the carrier's OnWritable, which flushes again.
        if (carrier_->Send(pending_.data() + sent, count, 0) < 0)
            break;
        sent += count;
    }
    pending_.erase(0, sent);
}

// The pin is the SHA-256 of the server's DER-encoded public key info, so a renewed certificate
// with the same key still matches; CRYPTO_memcmp takes the same time whatever bytes differ.
bool TlsTransport::CheckPinLocked(std::string& reason) {
    if (!hasPin_)
        return true;
    X509* certificate = SSL_get0_peer_certificate(ssl_);
    unsigned char* der = nullptr;
    int length = certificate ? i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der) : -1;
    unsigned char digest[32];
    unsigned int digestLength = 0;
    bool hashed = length > 0 && EVP_Digest(der, static_cast<size_t>(length), digest, &digestLength,
                                           EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    if (!hashed || digestLength != sizeof digest || CRYPTO_memcmp(digest, pin_, sizeof digest) != 0) {
        reason = "server key does not match the pin";
        return false;
    }
    return true;
}

int TlsTransport::AdvanceHandshakeLocked(std::string& reason) {
    ERR_clear_error();
    int result = SSL_do_handshake(ssl_);
    // Flushed after every step, so the records the step produced, such as the first hello, reach
    // the carrier.
    FlushLocked();
    if (result == 1)
        return CheckPinLocked(reason) ? 1 : -1;
    int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return 0;
    // A verify result other than X509_V_OK tells a refused certificate apart from any other
    // handshake failure.
    long verify = SSL_get_verify_result(ssl_);
    if (verify != X509_V_OK) {
        reason = std::string("certificate refused: ") + X509_verify_cert_error_string(verify);
        ERR_clear_error();
    } else {
        reason = OpenSslError("handshake failed");
    }
    return -1;
}

bool TlsTransport::DecryptLocked(std::string& reason) {
    char buffer[Chunk];
    // clear_ can end up as much as Chunk - 1 bytes above MaxHeldBytes, since each pass appends up
    // to 16 KiB.
    while (clear_.size() < MaxHeldBytes) {
        ERR_clear_error();
        int n = SSL_read(ssl_, buffer, sizeof buffer);
        if (n > 0) {
            clear_.append(buffer, static_cast<size_t>(n));
            continue;
        }
        int error = SSL_get_error(ssl_, n);
        // A post-handshake message (a ticket, a key update) may have queued an answer.
        FlushLocked();
        // A close alert (SSL_ERROR_ZERO_RETURN) only stops the loop here; the listener learns of
        // the end through the carrier's OnDisconnected.
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_ZERO_RETURN)
            return true;
        reason = OpenSslError("record refused");
        return false;
    }
    return true;
}

void TlsTransport::OnConnected(Transport*, int error) {
    if (closed_.load())
        return;
    // A carrier failure reaches the listener as it is, with no TLS reason set.
    if (error != 0) {
        lastError_.store(error);
        state_.store(TransportState::Disconnected);
        Dispatch([&](TransportListener* l) { l->OnConnected(this, error); });
        return;
    }
    std::string reason;
    int progress;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The listener is not told of a successful TCP connect; OnConnected(0) waits until the
        // handshake and the pin check pass in OnReadable.
        progress = StartHandshakeLocked(reason) ? AdvanceHandshakeLocked(reason) : -1;
    }
    if (progress < 0)
        Refuse(EPROTO, reason);
}

// Everything that touches OpenSSL runs under lock_, while the listener callbacks come after it is
// released, because the listener may call Receive or Send, which take lock_.
void TlsTransport::OnReadable(Transport*, int) {
    if (closed_.load())
        return;
    bool established = false;
    std::string reason;
    int progress = 1;
    bool readable = true;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!ssl_ || !carrier_)
            return;
        PullCarrierLocked();
        if (state_.load() == TransportState::Connecting) {
            progress = AdvanceHandshakeLocked(reason);
            if (progress == 1) {
                established = true;
                // verified_ is set only once the chain, or the pin that stands in for it, and the
                // pin check have both passed.
                verified_.store(true);
                state_.store(TransportState::Connected);
            }
        }
        // Records that came with the end of the handshake are read now: no event announces them again.
        if (state_.load() == TransportState::Connected)
            readable = DecryptLocked(reason);
    }
    if (progress < 0) {
        Refuse(EPROTO, reason);
        return;
    }
    if (established)
        Dispatch([&](TransportListener* l) { l->OnConnected(this, 0); });
    Deliver();
    if (!readable)
        Break(reason);
}

// Rounds go on while the listener takes bytes, and stop when it takes none or clear_ is empty: 40
// KiB read 16 KiB per callback takes three rounds, and the fourth finds nothing.
void TlsTransport::Deliver() {
    for (int round = 0; round < MaxReadRounds; ++round) {
        if (closed_.load())
            break;
        size_t before = Available();
        if (before == 0)
            break;
        Dispatch([&](TransportListener* l) { l->OnReadable(this, 0); });
        if (Available() == before)
            break;
    }
    // A record the listener's own Receive could not read.
    std::string reason;
    {
        std::lock_guard<std::mutex> guard(lock_);
        reason.swap(unreadable_);
    }
    if (!reason.empty())
        Break(reason);
}

void TlsTransport::OnDisconnected(Transport*, int reason) {
    if (closed_.load())
        return;
    TransportState state = state_.load();
    // A close during the handshake is a failed connect; ECONNRESET is used when the carrier gives
    // no error.
    if (state == TransportState::Connecting) {
        Refuse(reason != 0 ? reason : ECONNRESET, "connection closed during the handshake");
        return;
    }
    if (state != TransportState::Connected)
        return;
    // Data already deciphered is handed out before the close is reported.
    Deliver();
    // Deliver may have ended the connection itself (a record that could not be read).
    TransportState expected = TransportState::Connected;
    if (!state_.compare_exchange_strong(expected, TransportState::Disconnected))
        return;
    lastError_.store(reason);
    Dispatch([&](TransportListener* l) { l->OnDisconnected(this, reason); });
}

void TlsTransport::OnWritable(Transport*, int) {
    bool notify = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!ssl_)
            return;
        FlushLocked();
        // The listener is told only when an earlier Send was refused for a full queue and that
        // queue has now drained.
        if (pending_.empty() && wantWritable_) {
            wantWritable_ = false;
            notify = true;
        }
    }
    if (notify)
        Dispatch([&](TransportListener* l) { l->OnWritable(this, 0); });
}

// The result goes through OnConnected, since the listener never saw the connect succeed.
void TlsTransport::Refuse(int error, const std::string& reason) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        reason_ = reason;
    }
    lastError_.store(error);
    state_.store(TransportState::Disconnected);
    CloseCarrier();
    Dispatch([&](TransportListener* l) { l->OnConnected(this, error); });
}

void TlsTransport::Break(const std::string& reason) {
    // Only a move out of Connected reports the end, so Break and OnDisconnected never both report
    // it.
    TransportState expected = TransportState::Connected;
    if (!state_.compare_exchange_strong(expected, TransportState::Disconnected))
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        reason_ = reason;
    }
    lastError_.store(EPROTO);
    CloseCarrier();
    Dispatch([&](TransportListener* l) { l->OnDisconnected(this, EPROTO); });
}

void TlsTransport::CloseCarrier() {
    Transport* carrier;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // carrier_ is cleared under the lock so that only one caller closes it and every other
        // method sees null and stops using it.
        carrier = carrier_;
        carrier_ = nullptr;
    }
    // Not under the lock: Close waits for a running carrier callback, which may be waiting for it.
    if (carrier)
        carrier->Close();
}

// Refused with -1 when the queued records plus length would pass 256 KiB: with 250 KiB pending, an
// 8 KiB Send is refused and wantWritable_ makes OnWritable tell the listener later.
int TlsTransport::Send(const void* data, size_t length, int) {
    if (closed_.load() || !data || length > INT_MAX)
        return -1;
    if (length == 0)
        return 0;
    std::lock_guard<std::mutex> guard(lock_);
    if (!carrier_ || !ssl_ || state_.load() != TransportState::Connected)
        return -1;
    if (pending_.size() + length > MaxQueuedBytes) {
        wantWritable_ = true;
        return -1;
    }
    size_t written = 0;
    while (written < length) {
        ERR_clear_error();
        int n = SSL_write(ssl_, static_cast<const char*>(data) + written, static_cast<int>(length - written));
        if (n <= 0) {
            ERR_clear_error();
            FlushLocked();
            return -1;
        }
        written += static_cast<size_t>(n);
    }
    FlushLocked();
    // The count is of application bytes, not of the records that carry them.
    bytesSent_.fetch_add(length);
    return static_cast<int>(length);
}

int TlsTransport::Receive(void* buffer, size_t maxLength, int) {
    if (closed_.load() || !buffer || maxLength == 0)
        return -1;
    std::lock_guard<std::mutex> guard(lock_);
    // Only an empty clear_ fetches more, which takes the records that PullCarrierLocked left in
    // the socket at the MaxHeldBytes limit.
    if (clear_.empty() && ssl_ && carrier_ && state_.load() == TransportState::Connected) {
        // What was left in the socket while the listener held enough. A record that cannot be read
        // ends the connection once the listener's callback is over.
        std::string reason;
        PullCarrierLocked();
        // Receive runs inside the listener's callback, so the failure is only stored here, the
        // first one kept, and Deliver ends the connection afterwards.
        if (!DecryptLocked(reason) && unreadable_.empty())
            unreadable_ = reason;
    }
    // Capped at INT_MAX so the count fits the int returned.
    size_t count = std::min(clear_.size(), maxLength > INT_MAX ? size_t{INT_MAX} : maxLength);
    if (count == 0)
        return 0;
    std::memcpy(buffer, clear_.data(), count);
    clear_.erase(0, count);
    bytesReceived_.fetch_add(count);
    return static_cast<int>(count);
}

void TlsTransport::Close() {
    {
        std::lock_guard<std::recursive_mutex> guard(dispatch_);
        // exchange makes a second Close return at once; holding dispatch_ waits for a callback
        // that is running now.
        if (closed_.exchange(true))
            return;
        listener_ = nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The close alert is sent only over an established connection.
        if (ssl_ && carrier_ && state_.load() == TransportState::Connected) {
            // The close alert, so that the server can tell an end from a cut.
            SSL_shutdown(ssl_);
            FlushLocked();
        }
        // Deciphered bytes nobody will take any more.
        clear_.clear();
    }
    state_.store(TransportState::Closed);
    CloseCarrier();
    // Freed on the I/O thread after the event it may be handling now (Close may come from inside a
    // callback of this very transport).
    engine_.Post([this] { reclaim_(this); });
}

} // namespace postern::transport
