#pragma once
// The server's end of the session conversation, after the opening handshake that ServerConnection
// runs: socket-free and cipher-free. Each deciphered client message in gives what to send back.
#include "ServerScenario.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace postern::server {

struct PushedFile {
    std::string name; // bare name sent to the client
    std::string data;
};

// What every connection of a server shares.
struct SessionSideConfig {
    std::map<std::string, std::string> accounts;
    uint32_t badPasswordStatus = 1;
    std::vector<PushedFile> pushed;
    Scenario scenario;
    // One line per check, never a secret.
    std::function<void(const std::string&)> log;
};

// Tickets handed out by 10102, so that a later connection can present one with 10123. A ticket is
// good for MaxAge after it was issued (docs/server.md), and the book holds at most Capacity of them:
// when it is full, expired tickets go first, then the oldest.
class TicketBook {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds MaxAge{600};
    static constexpr size_t Capacity = 4096;

    void Issue(uint32_t sessionId, const std::string& account, const uint8_t ticket[16],
               Clock::time_point now = Clock::now());
    bool Check(uint32_t sessionId, const std::string& account, const uint8_t ticket[16],
               Clock::time_point now = Clock::now()) const;
    uint32_t NextSessionId();
    size_t Size() const;

private:
    struct Entry {
        std::string account;
        uint8_t ticket[16];
        Clock::time_point issued;
    };
    void DropExpired(Clock::time_point now);
    mutable std::mutex lock_;
    std::map<uint32_t, Entry> tickets_;
    uint32_t lastId_ = 1000;
};

// One thing to do: send a message (enciphered and framed by the connection) or scripted raw bytes,
// or hold back what follows for a while.
struct SessionOutput {
    enum Kind { Message, Bytes, Pause } kind = Message;
    uint16_t type = 0;
    std::string bytes;         // the payload in the clear, or the raw bytes
    uint32_t milliseconds = 0; // Pause
};

class SessionSide {
public:
    SessionSide(const SessionSideConfig& config, TicketBook& tickets, std::string peer);

    // Handles one deciphered message of the client; appends what to send. False when the
    // connection should be closed after sending it.
    bool OnMessage(uint16_t type, const std::string& payload, std::vector<SessionOutput>& out);

private:
    using Out = std::vector<SessionOutput>;
    void Send(Out& out, uint16_t type, const std::string& payload);
    // The server's own answer to a client message (nothing when the scenario silences it).
    void Answer(uint16_t type, const std::string& payload, Out& out);
    bool RunScripted(uint16_t trigger, const std::string& payload, Out& out);
    void HandleLogin(const std::string& payload, Out& out);
    // Messages the login window sends of its own accord: checked and logged, never answered
    // except by the scenario.
    void CheckLoginConfirmation(const std::string& payload);
    void CheckNoticeAnswer(const std::string& payload);
    void CheckQueueLeave(const std::string& payload);
    void HandleTicketRequest(const std::string& payload, Out& out);
    void HandleEntryRequest(const std::string& payload, Out& out);
    void Log(const std::string& line) const;

    const SessionSideConfig& config_;
    TicketBook& tickets_;
    std::string peer_;
    std::string account_;
    std::string replyName_; // the account name the login reply carried
    uint32_t sessionId_ = 0;
    uint8_t ticket_[16] = {};
    bool loggedIn_ = false;
    // The two numbers of every notice sent on this connection, which a notice answer echoes.
    std::vector<std::pair<uint32_t, uint32_t>> notices_;
    // The values of every queue state and update sent, which a request to leave the queue names.
    std::vector<uint32_t> queueValues_;
};

} // namespace postern::server
