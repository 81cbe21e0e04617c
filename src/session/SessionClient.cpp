#include "session/SessionClient.h"

#include "platform/os/FileSystem.h"
#include "platform/os/Module.h"
#include "session/MachineIdentity.h"
#include "session/SessionCompanion.h"
#include "support/Logger.h"

#include <cstring>

namespace postern {

namespace {

constexpr uint32_t EntryRequestOutstanding = 1; // bit 0: a 10119 is waiting for its reply
constexpr uint32_t TicketOutstanding = 2;       // bit 1: a 10123 is waiting for its reply
constexpr uint32_t PlainMode = 0;
constexpr uint32_t TicketMode = 3;
// Reported when the application hands no screen width down, or the display cannot say.
constexpr uint32_t FallbackScreenWidth = 1024;

void Wipe(std::string& secret) {
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

// A name a server gives to a pushed file is taken as a bare file name only: anything that could
// reach another folder or a drive is refused.
bool IsBareFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of("/\\:") == std::string::npos;
}

} // namespace

SessionOptions DefaultSessionOptions() {
    SessionOptions options;
    options.transportFactory = [](uint32_t version, uint32_t reserved) {
        return SessionCompanionModule().CreateTransport(version, reserved);
    };
    options.identityText = ComputeIdentityText;
    options.versionCode = CurrentVersionCode;
    options.processorValue = GetProcessorValue;
    return options;
}

SessionClient::SessionClient(SessionSink* sink_, SessionOptions options)
    : sink(sink_), options_(std::move(options)) {}

SessionClient::~SessionClient() {
    std::unique_ptr<SessionChannel> old;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        old = std::move(channel);
        Wipe(passwordText);
    }
    // Closing waits for a running callback, which takes the lock: never close while holding it.
    if (old)
        old->Close();
}

bool SessionClient::ConnectPlain(const PlainConnect& a) {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        host = a.host;
        port = a.port;
        value1 = a.value1;
        value2 = a.value2;
        value3 = 0;
        byteValue = a.byteValue;
        accountText = a.account;
        Wipe(passwordText);
        passwordText = a.password;
        versionText = a.versionText;
        identityOverride = a.identityText;
        sessionMode = PlainMode;
    }
    return Connect(PlainMode);
}

bool SessionClient::ConnectWithTicket(const TicketConnect& a) {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        host = a.host;
        port = a.port;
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

bool SessionClient::Connect(int) {
    std::unique_ptr<SessionChannel> old;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        old = std::move(channel);
    }
    if (old) {
        old->Close();
        old.reset();
    }
    SessionChannel* opened = nullptr;
    std::string openHost;
    uint32_t openPort = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        serverList.clear();
        stateFlags = 0;
        finished_ = false;
        channel = std::make_unique<SessionChannel>(options_.transportFactory);
        channel->connected.Connect([this](int error) { OnChannelConnected(error); });
        channel->disconnected.Connect([this](int reason) { OnChannelDisconnected(reason); });
        channel->message.Connect([this](uint16_t type, const uint8_t* payload, size_t length) {
            OnChannelMessage(type, payload, length);
        });
        opened = channel.get();
        openHost = host;
        openPort = port;
    }
    // Outside the lock: the transport may report on its own thread before Connect returns.
    return opened->Open(openHost.c_str(), openPort);
}

void SessionClient::Disconnect() {
    SessionChannel* current;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        current = channel.get();
    }
    if (current)
        current->Close();
}

bool SessionClient::SendBuilt(SessionFrame& frame, bool built) {
    if (!built) {
        LogMessage(Trace, "session: message of type %u does not fit a frame; not sent", frame.Type());
        return false;
    }
    return channel && channel->Send(frame.bytes, frame.length);
}

bool SessionClient::SendFrame(uint8_t* frame, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return channel && channel->Send(frame, length);
}

void SessionClient::Login(uint32_t value, std::string_view textA, std::string_view textB) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    sink->OnProgress(ProgressLoginSending);
    std::string identity = identityOverride;
    if (identity.empty() && options_.identityText)
        identity = options_.identityText();
    LoginFields fields;
    fields.byteValue = byteValue;
    fields.value1 = value1;
    fields.value3 = value3;
    fields.loginValue = value;
    fields.account = accountText;
    fields.password = passwordText;
    fields.identity = identity;
    fields.textA = textA;
    fields.textB = textB;
    fields.versionCode = options_.versionCode ? options_.versionCode() : 0;
    fields.processorValue = options_.processorValue ? options_.processorValue() : DefaultProcessorValue;
    fields.screenWidth = options_.screenWidth ? options_.screenWidth() : FallbackScreenWidth;

    LoginRecord record;
    FillLoginRecord(record, fields);
    std::string digestStream = LoginDigestStream(record, LoginDigestText());
    uint8_t digest[16];
    MessageCipher::Digest(reinterpret_cast<const uint8_t*>(digestStream.data()), digestStream.size(), digest);
    SessionFrame frame;
    SendBuilt(frame, BuildLogin(frame, record, digest));
    // The record and the frame held the password in the clear.
    volatile uint8_t* wipe = reinterpret_cast<volatile uint8_t*>(&record);
    for (size_t i = 0; i < sizeof(record); ++i)
        wipe[i] = 0;
    std::memset(frame.bytes, 0, sizeof(frame.bytes));
}

void SessionClient::RequestAfterLogin() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    sink->OnProgress(ProgressLoginAccepted);
    SessionFrame frame;
    SendBuilt(frame, BuildAfterLogin(frame, value1, value2));
}

void SessionClient::RequestTicket(uint32_t value) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    RequestTicketLocked(value);
}

void SessionClient::RequestTicketLocked(uint32_t value) {
    stateFlags |= TicketOutstanding;
    SessionFrame frame;
    SendBuilt(frame, BuildTicketRequest(frame, value1, sessionId, accountText, ticket, value));
}

void SessionClient::SendNamed(uint32_t value, std::string_view text) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SessionFrame frame;
    SendBuilt(frame, BuildNamed(frame, value, text));
}

void SessionClient::RequestSessionStart() {
    sink->OnProgress(ProgressSessionRequested);
    SessionFrame frame;
    SendBuilt(frame, BuildSessionStart(frame, value1));
}

void SessionClient::RequestFirstEntry() {
    sink->OnProgress(ProgressEntryRequested);
    stateFlags |= EntryRequestOutstanding;
    SessionFrame frame;
    SendBuilt(frame, BuildEntryRequest(frame, listValue, value1, serverList.front().entry.entryValue));
}

void SessionClient::Finish() {
    // Replies can arrive in an order that reaches this twice (10124 before 10118's last file): the
    // session finishes once.
    if (finished_)
        return;
    finished_ = true;
    sink->OnProgress(ProgressFinished);
    sink->OnSessionDone(0, SessionFinishedText);
}

void SessionClient::OnChannelConnected(int error) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (error != 0) {
        char text[64];
        std::snprintf(text, sizeof(text), "connect error %d (%s)", error,
                      error > 0 ? std::strerror(error) : "resolve");
        LogMessage(Trace, "session: %s", text);
        sink->OnSessionDone(1, text);
        return;
    }
    if (!channel)
        return;
    channel->ResetStreamKey();
    sink->OnProgress(ProgressHelloSent);
    SessionFrame frame;
    SendBuilt(frame, BuildHello(frame));
}

void SessionClient::OnChannelDisconnected(int reason) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    char text[64];
    if (reason == ProtocolErrorReason)
        std::snprintf(text, sizeof(text), "protocol error: oversized frame");
    else
        std::snprintf(text, sizeof(text), "disconnected (reason %d)", reason);
    LogMessage(Trace, "session: %s", text);
    sink->OnSessionDone(1, text);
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

template <typename Record, typename Reader>
bool SessionClient::ReadOrDrop(Reader reader, uint16_t type, const uint8_t* payload, size_t length,
                               Record& record) {
    if (reader(payload, length, record))
        return true;
    LogMessage(Trace, "session: message %u (%zu bytes) does not read; dropped", type, length);
    if (SessionDependsOn(type)) {
        char text[64];
        std::snprintf(text, sizeof(text), "protocol error: message %u does not read", type);
        if (channel)
            channel->Close();
        sink->OnSessionDone(1, text);
    }
    return false;
}

void SessionClient::OnChannelMessage(uint16_t type, const uint8_t* payload, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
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
        if (ReadOrDrop(ReadTicketReply, type, payload, length, r) && !sink->OnTicketReply(r) &&
            stateFlags == 0)
            Finish();
        break;
    }
    case MsgVersionRequest: {
        auto r = std::make_unique<VersionRequestRecord>();
        if (ReadOrDrop(ReadVersionRequest, type, payload, length, *r) && !sink->OnVersionRequest(*r)) {
            sink->OnProgress(ProgressVersionSending);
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
    default:
        sink->OnOtherMessage(type, payload, length);
        break;
    }
}

void SessionClient::HandleHelloReply(const uint8_t* payload, size_t length) {
    HelloReplyRecord r;
    if (!ReadOrDrop(ReadHelloReply, MsgHello, payload, length, r) || sink->OnHelloReply(r))
        return;
    if (r.result != 1) {
        LogMessage(Trace, "session: hello rejected with %u", r.result);
        sink->OnSessionDone(1, HelloRejectedText);
        return;
    }
    sink->OnProgress(ProgressHelloAccepted);
    SessionFrame frame;
    SendBuilt(frame, BuildKeyRequest(frame));
}

void SessionClient::HandleKey(const uint8_t* payload, size_t length) {
    KeyRecord r;
    if (!ReadOrDrop(ReadKey, MsgKey, payload, length, r))
        return;
    if (channel && !channel->SetStreamKey(r.key, r.count))
        LogMessage(Trace, "session: key of %u bytes ignored; the previous key stays", r.count);
    if (sink->OnKeyReceived(r))
        return;
    if (sessionMode == TicketMode)
        RequestTicketLocked(ticketValue);
    else
        RequestSessionStart();
}

void SessionClient::HandleLoginResult(const uint8_t* payload, size_t length) {
    auto r = std::make_unique<LoginResultRecord>();
    if (!ReadOrDrop(ReadLoginResult, MsgLoginResult, payload, length, *r))
        return;
    sessionId = r->sessionId;
    sessionText = r->sessionText;
    std::memcpy(ticket, r->ticket, sizeof(ticket));
    if (sink->OnLoginResult(*r))
        return;
    RequestAfterLogin();
    RequestTicketLocked(0);
}

void SessionClient::HandleLoginReply(const uint8_t* payload, size_t length) {
    LoginReplyRecord r;
    if (!ReadOrDrop(ReadLoginReply, MsgLoginReply, payload, length, r) || sink->OnLoginReply(r))
        return;
    if (r.result != 0)
        sink->OnLoginReply(r);
    else
        Login(0, {}, {});
}

void SessionClient::HandleServerList(const uint8_t* payload, size_t length) {
    auto r = std::make_unique<ServerListRecord>();
    if (!ReadOrDrop(ReadServerList, MsgServerList, payload, length, *r) || sink->OnServerListReply(*r))
        return;
    listValue = r->value;
    for (uint16_t i = 0; i < r->count; ++i) {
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
    if (r->kind == 1) {
        RequestAfterLogin();
        return;
    }
    if (sink->OnFilePart(*r))
        return;
    auto entry = serverList.begin();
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
    entry->data.append(reinterpret_cast<const char*>(r->data), r->length);
    ++entry->partsReceived;
    if (r->partIndex + 1 != r->partCount)
        return;
    StoreReceivedFile(entry->entry.name, entry->data);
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

void SessionClient::HandleAccountReply(const uint8_t* payload, size_t length) {
    AccountReplyRecord r;
    if (!ReadOrDrop(ReadAccountReply, MsgAccountReply, payload, length, r))
        return;
    sink->OnAccountReply(r);
    uint32_t before = stateFlags;
    stateFlags &= ~TicketOutstanding;
    if ((before == 0 || before == 2) && sessionMode == PlainMode)
        Finish();
}

std::string SessionClient::FilesDirectory() const {
    if (!options_.filesDirectory.empty()) {
        std::string folder = options_.filesDirectory;
        if (folder.back() != '/')
            folder += '/';
        return folder;
    }
    std::string folder = platform::DirectoryOf(platform::GetExecutablePath());
    if (folder.empty() || !platform::IsDirectoryWritable(folder))
        folder = platform::UserStateDirectory();
    return folder;
}

void SessionClient::StoreReceivedFile(const std::string& name, const std::string& data) {
    if (!IsBareFileName(name)) {
        LogMessage(Trace, "session: pushed file name refused (not a bare name)");
        return;
    }
    std::string folder = FilesDirectory();
    if (folder.empty() || !platform::WriteFileAtomically(folder + name, data, 0600))
        LogMessage(Trace, "session: cannot store pushed file %s in %s", name.c_str(), folder.c_str());
}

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

} // namespace postern
