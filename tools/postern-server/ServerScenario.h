#pragma once
// Accounts and scripted extras of the reference server's session side, read from small text files
// that tests write (format in docs/server.md).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace postern::server {

// "name password" per line; blank lines and lines starting with '#' are skipped. False (with a
// message in error) when the file cannot be read or a line has no password.
bool LoadAccounts(const std::string& path, std::map<std::string, std::string>& accounts, std::string& error);

// One scripted action: when the client's message `trigger` arrives, `type` is sent with the fields.
struct ScriptedReply {
    uint16_t trigger = 0;
    std::string action; // notice, extra, queue-update, queue-state, state, tables, word, short, ticket-reply,
                        // raw, bytes, answer, wait, close
    std::vector<std::string> arguments;
    std::string text; // the rest of the line after the numeric arguments
};

// How the login of one account is answered when its password and digest are right.
struct AccountReply {
    uint32_t status = 0;
    std::string text; // the reply's own text (the window shows it for statuses 1 and 11)
    std::string name; // the account name the reply carries; empty: the name that logged in
};

struct Scenario {
    // 0: the client sends the login by itself after 10116; otherwise 10116 carries this word.
    uint32_t loginReplyWord = 0;
    // The texts listed in 10114.
    std::vector<std::string> versionTexts{"1.2011.11.07"};
    std::vector<ScriptedReply> replies;
    // Replace the server's own answer to a trigger (the scripted replies are sent instead).
    std::vector<uint16_t> silenced;
    // The answer to a ticket that checks out (10124); a ticket that does not always gets 1.
    uint32_t ticketStatus = 0;
    std::string ticketText = "ticket accepted";
    // Per account name (login-status and reply-name lines).
    std::map<std::string, AccountReply> accountReplies;
};

bool LoadScenario(const std::string& path, Scenario& scenario, std::string& error);
// Parses one scenario line (exposed for tests); false with a message in error.
bool ParseScenarioLine(const std::string& line, Scenario& scenario, std::string& error);

} // namespace postern::server
