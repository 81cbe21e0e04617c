/*
 * Runs one client session over a SessionChannel, started plainly or with a ticket. ConnectPlain
 * and ConnectWithTicket store the connection fields under a recursive lock, and Connect replaces
 * the channel and wires its three signals to OnChannelConnected, OnChannelDisconnected and
 * OnChannelMessage, which run on the transport's thread. Each reply is read into a record and
 * usually offered to the sink first; a true answer from most sink hooks stops the default
 * follow-up, which is then built and sent under the lock. Sink notifications and channel closes
 * queued with Later run only after the outermost Locked guard has released the lock. stateFlags
 * tracks outstanding entry and ticket requests, and together with the server list it decides when
 * the session finishes; files pushed through the list are assembled part by part under a byte
 * limit and stored only under bare, non-loadable names outside code folders.
 */
#include "session/SessionClient.h"

#include "net/CompanionModule.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Module.h"
#include "session/MachineIdentity.h"
#include "session/SessionCompanion.h"
#include "support/Logger.h"
#include "support/MessageCipher.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace postern {

namespace {

constexpr uint32_t EntryRequestOutstanding = 1; // bit 0: a 10119 is waiting for its reply
constexpr uint32_t TicketOutstanding = 2;       // bit 1: a 10123 is waiting for its reply
// Values of sessionMode: HandleKey sends a ticket request in TicketMode and a session start
// otherwise, and HandleAccountReply finishes the session only in PlainMode.
constexpr uint32_t PlainMode = 0;
constexpr uint32_t TicketMode = 3;
// Reported when the application hands no screen width down, or the display cannot say.
constexpr uint32_t FallbackScreenWidth = 1024;

// Writes the zeros through a volatile pointer, so the compiler keeps the stores even though the
// text is cleared right after. Works for any text type whose data() gives a writable char pointer.
template <class Text> void Wipe(Text& secret) {
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

// A name a server gives to a pushed file is taken as a bare file name only: anything that could
// reach another folder or a drive is refused.
bool IsBareFileName(const std::string& name) {
    // An empty name, "." and ".." contain no separator, yet they name the folder itself or its
    // parent, so they are refused before the separator check.
    if (name.empty() || name == "." || name == "..")
        return false;
    // Slash, backslash and colon are all refused, so "a/b", "..\\x" and "C:x" fail while
    // "notes.txt" passes.
    return name.find_first_of("/\\:") == std::string::npos;
}

// realpath resolves links and relative parts, and the trailing slash is added so that two
// spellings of one folder compare equal. A folder that does not exist or cannot be resolved gives
// an empty string, which IsCodeFolder treats as no code folder.
std::string Canonical(const std::string& folder) {
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved))
        return {};
    std::string path = resolved;
    if (path.back() != '/')
        path += '/';
    return path;
}

// The folders code is loaded from: the executable's, this code's own (the library's, or the
// executable's when linked statically) and the "lib" folder beside it where the transport module is
// looked up.
bool IsCodeFolder(const std::string& folder) {
    std::string target = Canonical(folder);
    if (target.empty())
        return false;
    // When this module's own folder cannot be found, both it and the "lib" candidate are skipped
    // because they are empty.
    std::string own = platform::DirectoryOf(platform::GetModuleFileName(platform::ThisModule()));
    for (const std::string& code : {platform::DirectoryOf(platform::GetExecutablePath()), own,
                                    own.empty() ? std::string() : own + "../lib/"}) {
        // Each candidate is canonicalised as well, so the ".." in the lib candidate is resolved
        // before the comparison.
        if (!code.empty() && Canonical(code) == target)
            return true;
    }
    return false;
}

} // namespace

// Returns the "files/" folder under the user state folder and creates it with mode 0700 when it is
// missing. EEXIST is tolerated in case another creator made the folder between the check and
// mkdir. An empty result means no state folder exists or creation failed, and StoreReceivedFile
// then logs that it cannot store.
std::string DefaultFilesDirectory() {
    std::string state = platform::UserStateDirectory();
    if (state.empty())
        return {};
    std::string folder = state + "files/";
    if (!platform::DirectoryExists(folder) && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return folder;
}

// The name is lowercased first, so "LIBX.SO" matches too. For example "x.sock" is false because it
// neither ends in ".so" nor contains ".so.", "a.so.txt" is true through ".so.", and "notes.txt" is
// false.
bool IsLoadableName(const std::string& name) {
    std::string lower = name;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto endsWith = [&lower](std::string_view end) {
        return lower.size() >= end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0;
    };
    // "libx.so", "libx.so.1", "libx.so.1.2": a loader takes any of them for a shared object.
    return endsWith(".so") || lower.find(".so.") != std::string::npos || lower == CompanionModuleFileName;
}

// screenWidth is not set here, so LoginLocked uses its fallback of 1024 unless the application
// supplies one.
SessionOptions DefaultSessionOptions() {
    SessionOptions options;
    // The companion module is asked afresh each time a channel creates a transport.
    options.transportFactory = [](uint32_t version, uint32_t reserved) {
        return SessionCompanionModule().CreateTransport(version, reserved);
    };
    options.identityText = ComputeIdentityText;
    options.versionCode = CurrentVersionCode;
    options.processorValue = GetProcessorValue;
    return options;
}

// RAII guard on the recursive lock that counts nesting in lockDepth_. Only the outermost guard
// takes the queued Later calls, and it runs them after unlocking. A queued call that takes a
// Locked of its own runs whatever it queues when its own guard is released.
class SessionClient::Locked {
public:
    explicit Locked(SessionClient& client) : client_(client), hold_(client.lock_) { ++client_.lockDepth_; }
    ~Locked() {
        std::vector<std::function<void()>> calls;
        if (--client_.lockDepth_ == 0)
            calls.swap(client_.later_);
        // Unlock first. A queued Close waits for a running callback, and that callback may be
        // blocked on this lock; a sink call may also re-enter the client.
        hold_.unlock();
        for (auto& call : calls)
            call();
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    SessionClient& client_;
    std::unique_lock<std::recursive_mutex> hold_;
};

// Must be called with the lock held through a Locked. Calls are kept in order, so the sink sees
// them in the order they were queued.
void SessionClient::Later(std::function<void()> call) {
    later_.push_back(std::move(call));
}

SessionClient::SessionClient(SessionSink* sink_, SessionOptions options)
    : sink(sink_), options_(std::move(options)) {
    passwordText.reserve(64);
}

// Queued calls capture this, so they are dropped instead of run.
SessionClient::~SessionClient() {
    std::unique_ptr<SessionChannel> old;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        old = std::move(channel);
        Wipe(passwordText);
        later_.clear();
    }
    // Closing waits for a running callback, which takes the lock: never close while holding it.
    if (old)
        old->Close();
}

// value3 goes back to 0 on every plain connect. The old password is wiped before the new one is
// copied into the same text.
bool SessionClient::ConnectPlain(const PlainConnect& a) {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        host = a.host;
        port = a.port;
        security = a.security;
        value1 = a.value1;
        value2 = a.value2;
        value3 = 0;
        byteValue = a.byteValue;
        accountText = a.account;
        Wipe(passwordText);
        passwordText.assign(a.password.data(), a.password.size());
        versionText = a.versionText;
        identityOverride = a.identityText;
        sessionMode = PlainMode;
    }
    return Connect(PlainMode);
}

// Fields this path does not set, such as value2, byteValue, the password and versionText, keep
// what an earlier connect stored. Exactly sizeof(ticket) bytes are read from a.ticket.
bool SessionClient::ConnectWithTicket(const TicketConnect& a) {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        host = a.host;
        port = a.port;
        security = a.security;
        value1 = a.value1;
        modeValue = a.modeValue;
        accountText = a.account;
        std::memcpy(ticket, a.ticket, sizeof(ticket));
        ticketValue = a.ticketValue;
        identityOverride = a.identityText;
        sessionMode = TicketMode;
    }
    return Connect(TicketMode);
}

// The int argument is unused: the mode comes from sessionMode, which the caller has just set.
bool SessionClient::Connect(int) {
    // Inside TLS an observer sees nothing the built-in key would hide: a server marked for TLS is never
    // reached in plain, and one that fails verification gets no frame.
    bool plain = true;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        plain = !security.tls;
    }
    // The notice is logged only when the connection is plain and the cipher settings use the
    // built-in key.
    if (plain && IsBuiltInKey(GetCipherSettings()))
        LogMessage(Trace, "session: %s", BuiltInKeyNotice);
    std::unique_ptr<SessionChannel> old;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        old = std::move(channel);
    }
    if (old) {
        // The old channel is closed, which waits for its running callbacks, and only then
        // destroyed, so none of its callbacks can run against a freed channel. This happens
        // outside the lock for the reason given in the destructor.
        old->Close();
        old.reset();
    }
    SessionChannel* opened = nullptr;
    std::string openHost;
    uint32_t openPort = 0;
    TransportSecurity openSecurity;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // Per-connection state is cleared, so a reconnect does not inherit pending entries, byte
        // counts, flags or an ended session.
        serverList.clear();
        assembledBytes_ = 0;
        stateFlags = 0;
        finished_ = false;
        ended_ = false;
        channel = std::make_unique<SessionChannel>(options_.transportFactory);
        // These handlers capture this and run on the new transport's thread.
        channel->connected.Connect([this](int error) { OnChannelConnected(error); });
        channel->disconnected.Connect([this](int reason) { OnChannelDisconnected(reason); });
        channel->message.Connect([this](uint16_t type, const uint8_t* payload, size_t length) {
            OnChannelMessage(type, payload, length);
        });
        opened = channel.get();
        openHost = host;
        openPort = port;
        openSecurity = security;
    }
    // Outside the lock: the transport may report on its own thread before Connect returns.
    return opened->Open(openHost.c_str(), openPort, openSecurity);
}

// Closing happens outside the lock, as in Connect. The channel object stays in place, so the
// status queries still reach it.
void SessionClient::Disconnect() {
    SessionChannel* current;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        current = channel.get();
    }
    if (current)
        current->Close();
}

// The session ends only once, whichever path reaches it first. Code 0, a normal finish, leaves the
// channel open, and any other code closes it. The text is captured as a copy, because callers
// often pass a stack buffer that is gone by the time the queued call runs.
void SessionClient::EndSessionLocked(int code, const std::string& text) {
    if (ended_)
        return;
    ended_ = true;
    if (code != 0 && channel) {
        // Closed after the lock is released: a close from another thread than the transport's
        // waits for a running callback, which may be waiting for this lock.
        SessionChannel* current = channel.get();
        Later([current] { current->Close(); });
    }
    Later([this, code, text] { sink->OnSessionDone(code, text.c_str()); });
}

// Refused only returns false. CipherUnavailable also ends the session with code 1, since no later
// frame could be enciphered either.
bool SessionClient::SendLocked(uint8_t* frame, size_t length) {
    if (!channel)
        return false;
    switch (channel->Send(frame, length)) {
    case SendOutcome::Sent:
        return true;
    case SendOutcome::Refused:
        return false;
    case SendOutcome::CipherUnavailable:
        EndSessionLocked(1, CipherUnavailableText);
        return false;
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

// built is false when the Build function could not fit the message into a frame; nothing is sent,
// and the type is logged.
bool SessionClient::SendBuilt(SessionFrame& frame, bool built) {
    if (!built) {
        LogMessage(Trace, "session: message of type %u does not fit a frame; not sent", frame.Type());
        return false;
    }
    return SendLocked(frame.bytes, frame.length);
}

// Send enciphers the payload in place, so the caller's buffer no longer holds the plain payload
// afterwards.
bool SessionClient::SendFrame(uint8_t* frame, size_t length) {
    Locked hold(*this);
    return SendLocked(frame, length);
}

// Progress steps that announce a request are reported before the lock is taken (and so before the
// request goes out); the caller of each ...Locked request reports its step.
void SessionClient::Login(uint32_t value, std::string_view textA, std::string_view textB) {
    sink->OnProgress(ProgressLoginSending);
    Locked hold(*this);
    LoginLocked(value, textA, textB);
}

// The identity is the override, otherwise the one from options, otherwise empty. The digest covers
// the filled record followed by LoginDigestText and goes into the login frame. When no digest can
// be made, the session ends with code 1.
void SessionClient::LoginLocked(uint32_t value, std::string_view textA, std::string_view textB) {
    std::string identity = identityOverride;
    if (identity.empty() && options_.identityText)
        identity = options_.identityText();
    LoginFields fields;
    fields.byteValue = byteValue;
    fields.value1 = value1;
    fields.value3 = value3;
    fields.loginValue = value;
    fields.account = accountText;
    fields.password = std::string_view(passwordText.data(), passwordText.size());
    fields.identity = identity;
    fields.textA = textA;
    fields.textB = textB;
    // Fallbacks: version code 0, DefaultProcessorValue, and a screen width of 1024.
    fields.versionCode = options_.versionCode ? options_.versionCode() : 0;
    fields.processorValue = options_.processorValue ? options_.processorValue() : DefaultProcessorValue;
    fields.screenWidth = options_.screenWidth ? options_.screenWidth() : FallbackScreenWidth;

    LoginRecord record;
    FillLoginRecord(record, fields);
    std::string digestStream = LoginDigestStream(record, LoginDigestText());
    uint8_t digest[16];
    if (MessageCipher::Digest(reinterpret_cast<const uint8_t*>(digestStream.data()), digestStream.size(),
                              digest)) {
        SessionFrame frame;
        SendBuilt(frame, BuildLogin(frame, record, digest));
        // The frame is zeroed whether or not it was sent, since its bytes carried the password.
        std::memset(frame.bytes, 0, sizeof(frame.bytes));
    } else {
        LogMessage(Trace, "session: no digest for the login message; nothing sent");
        EndSessionLocked(1, CipherUnavailableText);
    }
    // The record, the digest's input and the frame held the password in the clear.
    explicit_bzero(digestStream.data(), digestStream.size());
    // The volatile loop keeps the compiler from dropping writes to a record that is about to go
    // out of scope.
    volatile uint8_t* wipe = reinterpret_cast<volatile uint8_t*>(&record);
    for (size_t i = 0; i < sizeof(record); ++i)
        wipe[i] = 0;
}

void SessionClient::RequestAfterLogin() {
    sink->OnProgress(ProgressLoginAccepted);
    Locked hold(*this);
    RequestAfterLoginLocked();
}

void SessionClient::RequestAfterLoginLocked() {
    SessionFrame frame;
    SendBuilt(frame, BuildAfterLogin(frame, value1, value2));
}

void SessionClient::RequestTicket(uint32_t value) {
    Locked hold(*this);
    RequestTicketLocked(value);
}

// The flag is set even when the frame cannot be built or sent. Only HandleAccountReply clears it.
void SessionClient::RequestTicketLocked(uint32_t value) {
    stateFlags |= TicketOutstanding;
    SessionFrame frame;
    SendBuilt(frame, BuildTicketRequest(frame, value1, sessionId, accountText, ticket, value));
}

void SessionClient::SendNamed(uint32_t value, std::string_view text) {
    Locked hold(*this);
    SessionFrame frame;
    SendBuilt(frame, BuildNamed(frame, value, text));
}

// Takes no lock of its own, so it must be called with the lock held, as HandleKey does.
void SessionClient::RequestSessionStart() {
    SessionFrame frame;
    SendBuilt(frame, BuildSessionStart(frame, value1));
}

// Precondition: serverList is not empty. The request always names the front entry, and the
// progress step is queued because the lock is held here.
void SessionClient::RequestFirstEntry() {
    Later([this] { sink->OnProgress(ProgressEntryRequested); });
    stateFlags |= EntryRequestOutstanding;
    SessionFrame frame;
    SendBuilt(frame, BuildEntryRequest(frame, listValue, value1, serverList.front().entry.entryValue));
}

void SessionClient::Finish() {
    // Replies can arrive in an order that reaches this twice (10124 before 10118's last file): the
    // session finishes once, and not at all once it has ended otherwise.
    if (finished_ || ended_)
        return;
    // The progress step is queued before EndSessionLocked queues the done call, so the sink sees
    // ProgressFinished before OnSessionDone.
    finished_ = true;
    Later([this] { sink->OnProgress(ProgressFinished); });
    EndSessionLocked(0, SessionFinishedText);
}

// A positive error is read as an errno value and a non-positive one is labelled "resolve". Any TLS
// failure reason is appended, so error -2 with no reason gives "connect error -2 (resolve)".
void SessionClient::OnChannelConnected(int error) {
    if (error == 0)
        sink->OnProgress(ProgressHelloSent);
    Locked hold(*this);
    if (error != 0) {
        std::string reason = channel ? channel->FailureReason() : std::string();
        char text[320];
        std::snprintf(text, sizeof(text), "connect error %d (%s)%s%s", error,
                      error > 0 ? std::strerror(error) : "resolve", reason.empty() ? "" : ": ",
                      reason.c_str());
        LogMessage(Trace, "session: %s", text);
        EndSessionLocked(1, text);
        return;
    }
    if (!channel)
        return;
    // The hello goes out under the initial key, whatever key was set earlier.
    channel->ResetStreamKey();
    SessionFrame frame;
    SendBuilt(frame, BuildHello(frame));
}

// Oversized frames and cipher failures get their own texts, and any other reason is given as a
// number. After a finish or an earlier error the session has already ended, so this disconnect is
// neither logged nor reported.
void SessionClient::OnChannelDisconnected(int reason) {
    Locked hold(*this);
    char text[64];
    if (reason == ProtocolErrorReason)
        std::snprintf(text, sizeof(text), "protocol error: oversized frame");
    else if (reason == CipherFailureReason)
        std::snprintf(text, sizeof(text), "%s", CipherUnavailableText);
    else
        std::snprintf(text, sizeof(text), "disconnected (reason %d)", reason);
    if (!ended_)
        LogMessage(Trace, "session: %s", text);
    EndSessionLocked(1, text);
}

namespace {

// Replies the session waits for: when one of them does not read, nothing would ever move the session
// on, so it ends as a protocol error instead of stalling. Other replies are only dropped.
bool SessionDependsOn(uint16_t type) {
    switch (type) {
    case MsgHello:
    case MsgKey:
    case MsgLoginResult:
    case MsgTicketReply:
    case MsgVersionRequest:
    case MsgLoginReply:
    case MsgServerList:
    case MsgFilePart:
    case MsgAccountReply:
        return true;
    default:
        return false;
    }
}

} // namespace

// Called without the lock; it takes one only to end the session, so the end's queued calls run
// before it returns.
template <typename Record, typename Reader>
bool SessionClient::ReadOrDrop(Reader reader, uint16_t type, const uint8_t* payload, size_t length,
                               Record& record) {
    if (reader(payload, length, record))
        return true;
    LogMessage(Trace, "session: message %u (%zu bytes) does not read; dropped", type, length);
    if (SessionDependsOn(type)) {
        char text[64];
        std::snprintf(text, sizeof(text), "protocol error: message %u does not read", type);
        Locked hold(*this);
        EndSessionLocked(1, text);
    }
    return false;
}

// Runs on the transport's thread without the lock: sink calls whose answer decides the follow-up are
// made first, and the follow-up takes the lock afterwards.
void SessionClient::OnChannelMessage(uint16_t type, const uint8_t* payload, size_t length) {
    switch (type) {
    case MsgHello:
        HandleHelloReply(payload, length);
        break;
    case MsgServerWord: {
        ServerWordRecord r;
        if (ReadOrDrop(ReadServerWord, type, payload, length, r))
            sink->OnServerWord(r.value);
        break;
    }
    case MsgKey:
        HandleKey(payload, length);
        break;
    case MsgShortRecord: {
        ShortRecord r;
        if (ReadOrDrop(ReadShortRecord, type, payload, length, r))
            sink->OnShortRecord(r);
        break;
    }
    case MsgLoginResult:
        HandleLoginResult(payload, length);
        break;
    case MsgServerNotice: {
        ServerNoticeRecord r;
        if (ReadOrDrop(ReadServerNotice, type, payload, length, r))
            sink->OnServerNotice(r);
        break;
    }
    case MsgAccountExtra: {
        auto r = std::make_unique<AccountExtraRecord>();
        if (ReadOrDrop(ReadAccountExtra, type, payload, length, *r))
            sink->OnAccountExtra(*r);
        break;
    }
    case MsgAccountTables: {
        auto r = std::make_unique<AccountTablesRecord>();
        if (ReadOrDrop(ReadAccountTables, type, payload, length, *r))
            sink->OnAccountTables(*r);
        break;
    }
    case MsgTicketReply: {
        TicketReplyRecord r;
        // When the sink leaves the reply to the client, the session finishes only if no entry or
        // ticket request is outstanding.
        if (ReadOrDrop(ReadTicketReply, type, payload, length, r) && !sink->OnTicketReply(r)) {
            Locked hold(*this);
            if (stateFlags == 0)
                Finish();
        }
        break;
    }
    case MsgVersionRequest: {
        auto r = std::make_unique<VersionRequestRecord>();
        // An unhandled version request is answered with value1 and the value derived from
        // versionText.
        if (ReadOrDrop(ReadVersionRequest, type, payload, length, *r) && !sink->OnVersionRequest(*r)) {
            sink->OnProgress(ProgressVersionSending);
            Locked hold(*this);
            SessionFrame frame;
            SendBuilt(frame, BuildVersionReply(frame, value1, VersionValue(versionText)));
        }
        break;
    }
    case MsgLoginReply:
        HandleLoginReply(payload, length);
        break;
    case MsgServerList:
        HandleServerList(payload, length);
        break;
    case MsgFilePart:
        HandleFilePart(payload, length);
        break;
    case MsgStateReply: {
        StateReplyRecord r;
        if (ReadOrDrop(ReadStateReply, type, payload, length, r))
            sink->OnStateReply(r);
        break;
    }
    case MsgAccountReply:
        HandleAccountReply(payload, length);
        break;
    case MsgQueueUpdate: {
        QueueUpdateRecord r;
        if (ReadOrDrop(ReadQueueUpdate, type, payload, length, r))
            sink->OnQueueUpdate(r);
        break;
    }
    case MsgQueueState: {
        QueueStateRecord r;
        if (ReadOrDrop(ReadQueueState, type, payload, length, r))
            sink->OnQueueState(r);
        break;
    }
    // Types not listed are passed to the sink as raw payload.
    default:
        sink->OnOtherMessage(type, payload, length);
        break;
    }
}

// A result of 1 means accepted and leads to a key request; any other result ends the session. The
// queued progress step runs after the key request has been sent, when the guard is released.
void SessionClient::HandleHelloReply(const uint8_t* payload, size_t length) {
    HelloReplyRecord r;
    if (!ReadOrDrop(ReadHelloReply, MsgHello, payload, length, r) || sink->OnHelloReply(r))
        return;
    Locked hold(*this);
    if (r.result != 1) {
        LogMessage(Trace, "session: hello rejected with %u", r.result);
        EndSessionLocked(1, HelloRejectedText);
        return;
    }
    Later([this] { sink->OnProgress(ProgressHelloAccepted); });
    SessionFrame frame;
    SendBuilt(frame, BuildKeyRequest(frame));
}

// The key is installed before the sink sees it. A length other than 16, 24 or 32, such as 20,
// keeps the previous key. The mode is read under the lock so that the sink call can run unlocked.
void SessionClient::HandleKey(const uint8_t* payload, size_t length) {
    KeyRecord r;
    if (!ReadOrDrop(ReadKey, MsgKey, payload, length, r))
        return;
    uint32_t mode;
    {
        Locked hold(*this);
        if (channel && !channel->SetStreamKey(r.key, r.count))
            LogMessage(Trace, "session: key of %u bytes ignored; the previous key stays", r.count);
        mode = sessionMode;
    }
    if (sink->OnKeyReceived(r))
        return;
    if (mode != TicketMode)
        sink->OnProgress(ProgressSessionRequested);
    Locked hold(*this);
    if (mode == TicketMode)
        RequestTicketLocked(ticketValue);
    else
        RequestSessionStart();
}

// The session id, text and ticket are stored before the sink is told, so the accessors already
// return them inside OnLoginResult. By default an after-login request and a ticket request with
// value 0 follow.
void SessionClient::HandleLoginResult(const uint8_t* payload, size_t length) {
    auto r = std::make_unique<LoginResultRecord>();
    if (!ReadOrDrop(ReadLoginResult, MsgLoginResult, payload, length, *r))
        return;
    {
        Locked hold(*this);
        sessionId = r->sessionId;
        sessionText = r->sessionText;
        std::memcpy(ticket, r->ticket, sizeof(ticket));
    }
    if (sink->OnLoginResult(*r))
        return;
    sink->OnProgress(ProgressLoginAccepted);
    Locked hold(*this);
    RequestAfterLoginLocked();
    RequestTicketLocked(0);
}

void SessionClient::HandleLoginReply(const uint8_t* payload, size_t length) {
    LoginReplyRecord r;
    if (!ReadOrDrop(ReadLoginReply, MsgLoginReply, payload, length, r) || sink->OnLoginReply(r))
        return;
    // A result of 0 leads to a second login with value 0 and empty texts.
    if (r.result != 0) {
        sink->OnLoginReply(r);
        return;
    }
    sink->OnProgress(ProgressLoginSending);
    Locked hold(*this);
    LoginLocked(0, {}, {});
}

// The list's entries are appended to any still pending, up to MaxPendingEntries in all. An empty
// list clears the entry flag and finishes only when no ticket request was outstanding: before=1
// becomes 0 and finishes, while before=3 becomes 2 and waits.
void SessionClient::HandleServerList(const uint8_t* payload, size_t length) {
    auto r = std::make_unique<ServerListRecord>();
    if (!ReadOrDrop(ReadServerList, MsgServerList, payload, length, *r) || sink->OnServerListReply(*r))
        return;
    Locked hold(*this);
    listValue = r->value;
    for (uint16_t i = 0; i < r->count; ++i) {
        if (serverList.size() >= MaxPendingEntries) {
            LogMessage(Trace, "session: %u entries of 10118 refused: %zu already wait", r->count - i,
                       serverList.size());
            break;
        }
        ListEntry entry;
        entry.entry = r->entries[i];
        serverList.push_back(std::move(entry));
    }
    if (serverList.empty()) {
        uint32_t before = stateFlags;
        stateFlags &= ~EntryRequestOutstanding;
        if (before < 2)
            Finish();
        return;
    }
    RequestFirstEntry();
}

void SessionClient::HandleFilePart(const uint8_t* payload, size_t length) {
    auto r = std::make_unique<FilePartRecord>();
    if (!ReadOrDrop(ReadFilePart, MsgFilePart, payload, length, *r))
        return;
    // A part of kind 1 carries no file data; it triggers an after-login request instead.
    if (r->kind == 1) {
        sink->OnProgress(ProgressLoginAccepted);
        Locked hold(*this);
        RequestAfterLoginLocked();
        return;
    }
    if (sink->OnFilePart(*r))
        return;
    Locked hold(*this);
    auto entry = serverList.begin();
    // The entry is found by the first exact name match in the list.
    while (entry != serverList.end() && std::strcmp(entry->entry.name, r->name) != 0)
        ++entry;
    if (entry == serverList.end()) {
        LogMessage(Trace, "session: part for unknown entry dropped");
        return;
    }
    // Parts are appended in arrival order, so one out of order or beyond the count would corrupt
    // the file: such a part is dropped.
    if (r->partIndex >= r->partCount || r->partIndex != entry->partsReceived) {
        LogMessage(Trace, "session: part %u of %u (expected %u) dropped", r->partIndex, r->partCount,
                   entry->partsReceived);
        return;
    }
    ++entry->partsReceived;
    // The room left is the limit minus min(assembled, limit), which cannot underflow. With a limit
    // of 1000, 900 bytes assembled and a 150-byte part, 150 > 100, so the file is refused.
    if (!entry->refused &&
        r->length > options_.pushedFileLimit - std::min(assembledBytes_, options_.pushedFileLimit)) {
        // A server decides how many parts a file has: past the limit the file is given up (its
        // remaining parts are still counted, so the session moves on at its last one).
        LogMessage(Trace, "session: pushed file refused: over %zu bytes", options_.pushedFileLimit);
        entry->refused = true;
        // Only kept data is counted, so the refused file's bytes are taken off the total, and the
        // swap releases its memory.
        assembledBytes_ -= entry->data.size();
        std::string().swap(entry->data);
    }
    if (!entry->refused) {
        entry->data.append(reinterpret_cast<const char*>(r->data), r->length);
        assembledBytes_ += r->length;
    }
    // Only the last part completes an entry.
    if (r->partIndex + 1 != r->partCount)
        return;
    if (!entry->refused)
        StoreReceivedFile(entry->entry.name, entry->data);
    EntryDone(entry);
}

// The entry's bytes leave the total before it is erased. The next pending entry is requested, and
// once none is left the session finishes when no ticket request was outstanding (before of 0 or
// 1).
void SessionClient::EntryDone(std::list<ListEntry>::iterator entry) {
    assembledBytes_ -= entry->data.size();
    serverList.erase(entry);
    if (!serverList.empty()) {
        RequestFirstEntry();
        return;
    }
    uint32_t before = stateFlags;
    stateFlags &= ~EntryRequestOutstanding;
    if (before <= 1)
        Finish();
}

// The sink is always told, and its answer does not stop the follow-up. The session finishes only
// in plain mode with no entry request outstanding: before=3 becomes 1 and waits for EntryDone.
void SessionClient::HandleAccountReply(const uint8_t* payload, size_t length) {
    AccountReplyRecord r;
    if (!ReadOrDrop(ReadAccountReply, MsgAccountReply, payload, length, r))
        return;
    sink->OnAccountReply(r);
    Locked hold(*this);
    uint32_t before = stateFlags;
    stateFlags &= ~TicketOutstanding;
    if ((before == 0 || before == 2) && sessionMode == PlainMode)
        Finish();
}

// A configured folder gets a trailing slash; without one the default folder is used.
std::string SessionClient::FilesDirectory() const {
    std::string folder = options_.filesDirectory;
    if (folder.empty())
        return DefaultFilesDirectory();
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

// The name checks come first, then the folder check, then an atomic write with mode 0600. An empty
// folder skips the code check and ends in the "cannot store" log.
void SessionClient::StoreReceivedFile(const std::string& name, const std::string& data) {
    if (!IsBareFileName(name)) {
        LogMessage(Trace, "session: pushed file name refused (not a bare name)");
        return;
    }
    if (IsLoadableName(name)) {
        LogMessage(Trace, "session: pushed file %s refused: a loader could pick it up", name.c_str());
        return;
    }
    std::string folder = FilesDirectory();
    if (!folder.empty() && IsCodeFolder(folder)) {
        LogMessage(Trace, "session: pushed file %s refused: %s holds code", name.c_str(), folder.c_str());
        return;
    }
    if (folder.empty() || !platform::WriteFileAtomically(folder + name, data, 0600))
        LogMessage(Trace, "session: cannot store pushed file %s in %s", name.c_str(), folder.c_str());
}

// These getters copy under the lock, because the transport's thread writes these fields.
uint32_t SessionClient::StateFlags() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return stateFlags;
}

uint32_t SessionClient::SessionId() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return sessionId;
}

std::string SessionClient::SessionText() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return sessionText;
}

// out must have room for sizeof(ticket) bytes.
void SessionClient::Ticket(uint8_t out[16]) const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    std::memcpy(out, ticket, sizeof(ticket));
}

size_t SessionClient::PendingEntries() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return serverList.size();
}

bool SessionClient::Finished() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return finished_;
}

// False when there is no channel, as before the first connect.
bool SessionClient::ConnectionVerifiedSecure() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return channel && channel->IsVerifiedSecure();
}

} // namespace postern
