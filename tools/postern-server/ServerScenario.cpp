/*
 * Reads two line-oriented text files: an accounts file of name and password lines into a map, and
 * a scenario file whose lines each set a Scenario field or add a scripted reply. In both files
 * each line is trimmed, and blank lines and '#' lines are skipped. Errors carry a path:line
 * prefix, and reading stops at the first bad line, leaving the earlier lines applied.
 */
#include "ServerScenario.h"

#include <fstream>
#include <sstream>

namespace postern::server {

namespace {

// A line of only whitespace becomes empty.
std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool ParseNumber(const std::string& word, uint32_t& value) {
    if (word.empty())
        return false;
    char* end = nullptr;
    // Base 0 takes C-style prefixes: "0x10" gives 16, "010" gives 8 and "16" gives 16. Anything
    // that is not fully consumed, or is above UINT32_MAX, is rejected.
    unsigned long long v = std::strtoull(word.c_str(), &end, 0);
    if (*end != '\0' || v > UINT32_MAX)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// How many numbers each action takes before its text (-1: all words are numbers, no text).
int NumberCount(const std::string& action) {
    static const std::map<std::string, int> counts{
        {"notice", 4}, {"extra", 1},   {"queue-update", 1}, {"queue-state", 2}, {"state", 3},
        {"word", 1},   {"short", 3},   {"ticket-reply", 2}, {"raw", 1},         {"close", 0},
        {"bytes", 0},  {"tables", -1}, {"answer", 0},       {"wait", 1},
    };
    auto found = counts.find(action);
    // -2 marks an action name that is not in the table.
    return found == counts.end() ? -2 : found->second;
}

} // namespace

bool LoadAccounts(const std::string& path, std::map<std::string, std::string>& accounts, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read accounts file " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        // The name runs up to the first space or tab. The rest is trimmed into the password, so
        // spaces inside it are kept, and a later line for the same name wins.
        size_t gap = line.find_first_of(" \t");
        if (gap == std::string::npos) {
            error = path + ":" + std::to_string(number) + ": expected 'name password'";
            return false;
        }
        accounts[line.substr(0, gap)] = Trim(line.substr(gap));
    }
    return true;
}

bool ParseScenarioLine(const std::string& rawLine, Scenario& scenario, std::string& error) {
    std::string line = Trim(rawLine);
    if (line.empty() || line[0] == '#')
        return true;
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "login-reply") {
        std::string word;
        words >> word;
        uint32_t value;
        if (!ParseNumber(word, value)) {
            error = "expected a number after " + keyword;
            return false;
        }
        scenario.loginReplyWord = value;
        return true;
    }
    if (keyword == "version-texts") {
        // Each version-texts line replaces the whole list, whereas each silence line adds one more
        // type.
        scenario.versionTexts.clear();
        std::string word;
        while (words >> word)
            scenario.versionTexts.push_back(word);
        return true;
    }
    if (keyword == "silence") {
        std::string word;
        uint32_t value;
        words >> word;
        if (!ParseNumber(word, value) || value > 0xFFFF) {
            error = "expected a message type after silence";
            return false;
        }
        scenario.silenced.push_back(static_cast<uint16_t>(value));
        return true;
    }
    if (keyword == "ticket-status") {
        std::string word, rest;
        words >> word;
        // Everything after the status, trimmed, becomes the ticket text, which may be empty.
        std::getline(words, rest);
        if (!ParseNumber(word, scenario.ticketStatus) || scenario.ticketStatus > 0xFF) {
            error = "expected 'ticket-status STATUS [TEXT]' with a status from 0 to 255";
            return false;
        }
        scenario.ticketText = Trim(rest);
        return true;
    }
    // Both keywords write to the same per-name AccountReply, so one login-status line and one
    // reply-name line together fill its status, text and name.
    if (keyword == "login-status" || keyword == "reply-name") {
        std::string name, word, rest;
        uint32_t status = 0;
        words >> name;
        bool statusLine = keyword == "login-status";
        if (statusLine)
            words >> word;
        std::getline(words, rest);
        rest = Trim(rest);
        if (statusLine && (name.empty() || !ParseNumber(word, status) || status > 0xFF)) {
            error = "expected 'login-status NAME STATUS [TEXT]' with a status from 0 to 255";
            return false;
        }
        if (!statusLine && (name.empty() || rest.empty())) {
            error = "expected 'reply-name NAME TEXT'";
            return false;
        }
        // operator[] creates the entry on first use.
        AccountReply& reply = scenario.accountReplies[name];
        if (statusLine) {
            reply.status = status;
            reply.text = rest;
        } else {
            reply.name = rest;
        }
        return true;
    }
    // Every keyword other than "on" has already been handled above.
    if (keyword != "on") {
        error = "unknown keyword '" + keyword + "'";
        return false;
    }
    ScriptedReply reply;
    std::string word;
    uint32_t trigger;
    words >> word;
    if (!ParseNumber(word, trigger) || trigger > 0xFFFF) {
        error = "expected a message type after 'on'";
        return false;
    }
    reply.trigger = static_cast<uint16_t>(trigger);
    words >> reply.action;
    int numbers = NumberCount(reply.action);
    if (numbers == -2) {
        error = "unknown action '" + reply.action + "'";
        return false;
    }
    // For tables (-1) every remaining word must be a number. Otherwise at most the fixed count is
    // read, and each word is checked but stored as written, so "0x10" stays "0x10".
    for (int i = 0; numbers < 0 || i < numbers; ++i) {
        if (!(words >> word))
            break;
        uint32_t value;
        if (!ParseNumber(word, value)) {
            error = "'" + word + "' is not a number in: " + line;
            return false;
        }
        reply.arguments.push_back(word);
    }
    // Too few numbers is an error: "on 300 short 1 2" fails, while "on 300 word 5 hello" keeps
    // {"5"} with text "hello".
    if (numbers >= 0 && static_cast<int>(reply.arguments.size()) != numbers) {
        error = "action " + reply.action + " takes " + std::to_string(numbers) + " numbers: " + line;
        return false;
    }
    std::string rest;
    std::getline(words, rest);
    reply.text = Trim(rest);
    scenario.replies.push_back(std::move(reply));
    return true;
}

bool LoadScenario(const std::string& path, Scenario& scenario, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read scenario file " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!ParseScenarioLine(line, scenario, error)) {
            // The line number is put in front of the message that ParseScenarioLine left in error.
            error = path + ":" + std::to_string(number) + ": " + error;
            return false;
        }
    }
    return true;
}

} // namespace postern::server
