#pragma once
// The long-lived session connection: the opening handshake, the switch to the server's key, the
// version and login requests, the follow-up requests and the dispatch of every reply to a
// SessionSink. Replies are handled on the transport's thread; the application's requests may come
// from any thread (the client serialises them with its own lock). The sink is never called while
// that lock is held (docs/threads.md).
#include "platform/os/Memory.h"
#include "session/SessionChannel.h"
#include "session/SessionMessages.h"
#include "session/SessionSink.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace postern {

constexpr size_t DefaultPushedFileLimit = size_t{16} << 20;
// Entries of 10118 waiting for their files; entries beyond are refused.
constexpr size_t MaxPendingEntries = 100;

// Where pushed files go without a folder of the caller's: "files" under the user's state folder;
// empty when there is no such folder.
std::string DefaultFilesDirectory();
// Names a loader could pick up (shared objects, the transport module); never stored.
bool IsLoadableName(const std::string& name);

// What a client takes from its surroundings besides the sink.
struct SessionOptions {
    TransportFactory transportFactory;
    // Folder for files the server pushes; empty: DefaultFilesDirectory(). A folder that code is
    // loaded from (the executable's or the library's) is never used.
    std::string filesDirectory;
    // The most bytes of pushed files held at once while their parts arrive, which bounds each file;
    // a file that would exceed it is refused (docs/session.md).
    size_t pushedFileLimit = DefaultPushedFileLimit;
    // The machine values of the login message.
    std::function<std::string()> identityText;
    std::function<uint32_t()> versionCode;
    std::function<uint32_t()> processorValue;
    // The display's width, which the application knows; unset reports 1024.
    std::function<uint32_t()> screenWidth;
};
// The options with the real machine values and the session's own copy of the transport module.
SessionOptions DefaultSessionOptions();

// The text OnSessionDone receives when every request was answered (nine characters).
constexpr const char* SessionFinishedText = "completed";
constexpr const char* HelloRejectedText = "hello rejected by server";
constexpr const char* CipherUnavailableText = "cipher unavailable: nothing sent";

// The default port when none is set.
constexpr uint32_t DefaultSessionPort = 4000;

struct PlainConnect {
    std::string host;
    uint32_t port = DefaultSessionPort;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint8_t byteValue = 0;
    std::string account;
    std::string password;
    std::string versionText;
    std::string identityText; // override; empty = compute
    TransportSecurity security;
};

struct TicketConnect {
    std::string host;
    uint32_t port = DefaultSessionPort;
    uint32_t value1 = 0;
    uint32_t modeValue = 0;
    std::string account;
    uint8_t ticket[16] = {};
    uint32_t ticketValue = 0; // sent in 10123 when the connection opens
    std::string identityText;
    TransportSecurity security;
};

class SessionClient {
public:
    SessionClient(SessionSink* sink, SessionOptions options);
    ~SessionClient();
    SessionClient(const SessionClient&) = delete;
    SessionClient& operator=(const SessionClient&) = delete;

    // Mode 0 and mode 3 connects: whether the transport accepted the connect request.
    bool ConnectPlain(const PlainConnect& arguments);
    bool ConnectWithTicket(const TicketConnect& arguments);

    void Login(uint32_t value, std::string_view textA, std::string_view textB);
    void RequestAfterLogin();
    void RequestTicket(uint32_t value);
    void SendNamed(uint32_t value, std::string_view text);
    // Enciphers the payload of the caller's frame in place and sends it; false over 4096 bytes.
    bool SendFrame(uint8_t* frame, size_t length);
    // Closes the transport; the channel stays until the next connect or the client's end.
    void Disconnect();

    // State, for the application and for tests.
    uint32_t StateFlags() const;
    uint32_t SessionId() const;
    std::string SessionText() const;
    void Ticket(uint8_t out[16]) const;
    size_t PendingEntries() const;
    bool Finished() const;
    // The connection runs over TLS with a verified server: the protocol's published cipher key is
    // then no concern of a passive observer's.
    bool ConnectionVerifiedSecure() const;
    std::string FilesDirectory() const;

private:
    struct ListEntry {
        ServerListEntry entry;
        uint32_t partsReceived = 0;
        bool refused = false; // over the size limit: its parts are dropped, nothing is stored
        std::string data;
    };
    // Holds the lock; the sink calls gathered meanwhile are made, in order, after it is released.
    class Locked;
    void Later(std::function<void()> call);
    // Reports the session's end once, whatever ends it; code 1 also closes the channel.
    void EndSessionLocked(int code, const std::string& text);

    bool Connect(int mode);
    void OnChannelConnected(int error);
    void OnChannelDisconnected(int reason);
    void OnChannelMessage(uint16_t type, const uint8_t* payload, size_t length);

    void HandleHelloReply(const uint8_t* payload, size_t length);
    void HandleKey(const uint8_t* payload, size_t length);
    void HandleLoginResult(const uint8_t* payload, size_t length);
    void HandleLoginReply(const uint8_t* payload, size_t length);
    void HandleServerList(const uint8_t* payload, size_t length);
    void HandleFilePart(const uint8_t* payload, size_t length);
    void HandleAccountReply(const uint8_t* payload, size_t length);

    // Reads a reply into its record; one that does not read is dropped, and when the session waits
    // for it, the session ends with code 1.
    template <typename Record, typename Reader>
    bool ReadOrDrop(Reader reader, uint16_t type, const uint8_t* payload, size_t length, Record& record);
    void LoginLocked(uint32_t value, std::string_view textA, std::string_view textB);
    void RequestAfterLoginLocked();
    void RequestSessionStart();
    void RequestTicketLocked(uint32_t value);
    void RequestFirstEntry();
    void EntryDone(std::list<ListEntry>::iterator entry);
    void Finish();
    bool SendBuilt(SessionFrame& frame, bool built);
    bool SendLocked(uint8_t* frame, size_t length);
    void StoreReceivedFile(const std::string& name, const std::string& data);

    SessionSink* const sink;
    const SessionOptions options_;

    mutable std::recursive_mutex lock_;
    int lockDepth_ = 0;
    std::vector<std::function<void()>> later_;
    std::unique_ptr<SessionChannel> channel;
    std::list<ListEntry> serverList;
    std::string host;
    uint32_t port = DefaultSessionPort;
    TransportSecurity security;
    uint8_t byteValue = 0;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint32_t value3 = 0;
    uint32_t stateFlags = 0;
    uint32_t listValue = 0;
    uint32_t sessionId = 0;
    std::string sessionText;
    std::string accountText;
    // In secret pages: its room is reserved at construction, so that even a short password never
    // sits in the string's own inline buffer.
    std::basic_string<char, std::char_traits<char>, platform::SecretAllocator<char>> passwordText;
    std::string versionText;
    std::string identityOverride;
    uint8_t ticket[16] = {};
    uint32_t sessionMode = 0;
    uint32_t modeValue = 0;
    uint32_t ticketValue = 0;
    size_t assembledBytes_ = 0; // data held by serverList's entries
    bool finished_ = false;
    bool ended_ = false; // OnSessionDone was reported
};

} // namespace postern
