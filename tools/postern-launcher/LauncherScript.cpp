#include "LauncherScript.h"

#include <charconv>
#include <sstream>

namespace postern::launcher {

namespace {

// Longest wait a script may ask for (a day): keeps the sum with the clock far from overflowing.
constexpr long MaxMilliseconds = 24L * 60 * 60 * 1000;

bool ParseNumber(const std::string& word, long low, long high, long& value) {
    const char* end = word.data() + word.size();
    auto [next, problem] = std::from_chars(word.data(), end, value);
    return problem == std::errc() && next == end && value >= low && value <= high;
}

// What separates words of a line (the blanks of the C locale, as the stream reading them sees them).
constexpr const char* WordBlanks = " \t\n\v\f\r";

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// One line into a step; the reason when it is malformed.
std::string ParseLine(const std::string& line, ScriptStep& step) {
    size_t start = line.find_first_not_of(" \t");
    size_t space = line.find_first_of(" \t", start);
    std::string command = line.substr(start, space == std::string::npos ? std::string::npos : space - start);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    std::vector<std::string> arguments = Words(rest);
    if (command == "type") {
        // Everything after the one separating space counts, spaces included.
        if (rest.empty())
            return "type needs a text";
        step.kind = StepKind::Type;
        step.text = rest;
        return {};
    }
    if (command == "click") {
        long x = 0, y = 0;
        if (arguments.size() != 2 || !ParseNumber(arguments[0], -32768, 32767, x) ||
            !ParseNumber(arguments[1], -32768, 32767, y))
            return "click needs two whole numbers X Y";
        step.kind = StepKind::Click;
        step.x = static_cast<int>(x);
        step.y = static_cast<int>(y);
        return {};
    }
    if (command == "key" || command == "shot" || command == "screen") {
        if (arguments.size() != 1)
            return command + (command == "key" ? " needs one key name" : " needs one path");
        step.kind = command == "key" ? StepKind::Key : command == "shot" ? StepKind::Shot : StepKind::Screen;
        step.text = arguments[0];
        return {};
    }
    if (command == "wait-event") {
        long seconds = DefaultWaitSeconds;
        if (arguments.empty() ||
            (arguments.size() >= 2 && !ParseNumber(arguments[1], 0, MaxMilliseconds / 1000, seconds)))
            return "wait-event needs an event name, optionally a number of seconds and a text";
        step.kind = StepKind::WaitEvent;
        step.text = arguments[0];
        step.milliseconds = seconds * 1000;
        if (arguments.size() > 2) {
            // The text is the rest of the line after the seconds, inner spaces included. The words
            // are found as Words found them: split at every blank of the C locale.
            size_t at = rest.find_first_not_of(WordBlanks);
            for (int word = 0; word < 2; ++word) {
                at = rest.find_first_of(WordBlanks, at);
                at = rest.find_first_not_of(WordBlanks, at);
            }
            step.match = rest.substr(at);
            step.match.erase(step.match.find_last_not_of(WordBlanks) + 1);
        }
        return {};
    }
    if (command == "sleep") {
        long milliseconds = 0;
        if (arguments.size() != 1 || !ParseNumber(arguments[0], 0, MaxMilliseconds, milliseconds))
            return "sleep needs a number of milliseconds";
        step.kind = StepKind::Sleep;
        step.milliseconds = milliseconds;
        return {};
    }
    return "unknown step \"" + command + "\"";
}

} // namespace

bool ParseScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error) {
    steps.clear();
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        ScriptStep step;
        step.line = number;
        std::string reason = ParseLine(line, step);
        if (!reason.empty()) {
            error = std::to_string(number) + ": " + reason;
            return false;
        }
        steps.push_back(step);
    }
    return true;
}

} // namespace postern::launcher
