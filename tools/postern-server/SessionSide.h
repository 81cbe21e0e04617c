#pragma once
// The server's end of one connection: the opening handshake (which also serves probes) and the
// session conversation, socket-free. Each client frame in gives the frames to send back, already
// enciphered with the key in force when each was sent.
#include "ServerScenario.h"
#include "support/MessageCipher.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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
    uint16_t keyLength = 32;
    std::vector<PushedFile> pushed;
    Scenario scenario;
    // One line per check, never a secret.
    std::function<void(const std::string&)> log;
};

// Tickets handed out by 10102, so that a later connection can present one with 10123.
class TicketBook {
public:
    void Issue(uint32_t sessionId, const std::string& account, const uint8_t ticket[16]);
    bool Check(uint32_t sessionId, const std::string& account, const uint8_t ticket[16]) const;
    uint32_t NextSessionId();

private:
    struct Entry {
        std::string account;
        uint8_t ticket[16];
    };
    mutable std::mutex lock_;
    std::map<uint32_t, Entry> tickets_;
    uint32_t lastId_ = 1000;
};

class SessionSide {
public:
    SessionSide(const SessionSideConfig& config, TicketBook& tickets, std::string peer);

    // Handles one frame from the client; appends the frames to send to out. False when the
    // connection should be closed after sending them.
    bool OnFrame(uint16_t type, std::string payload, std::vector<std::string>& out);

private:
    void Send(std::vector<std::string>& out, uint16_t type, const std::string& payload);
    bool RunScripted(uint16_t trigger, std::vector<std::string>& out);
    void HandleLogin(const std::string& payload, std::vector<std::string>& out);
    void HandleTicketRequest(const std::string& payload, std::vector<std::string>& out);
    void HandleEntryRequest(const std::string& payload, std::vector<std::string>& out);
    void Log(const std::string& line) const;

    const SessionSideConfig& config_;
    TicketBook& tickets_;
    std::string peer_;
    MessageCipher cipher_;
    std::string account_;
    uint32_t sessionId_ = 0;
    bool loggedIn_ = false;
};

} // namespace postern::server
