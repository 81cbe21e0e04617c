#pragma once
// The input scripts of postern-launcher: one step per line, blank lines and lines starting with '#'
// ignored.
//
//   click X Y                 left click at client coordinates of the login window
//   type TEXT                 the rest of the line, UTF-8, typed into the focused field
//   key NAME                  one key by its X name (Tab, Return, BackSpace, Caps_Lock, a, ...)
//   wait-event NAME [SECONDS [TEXT]]
//                             waits for a JSON event of that name not matched by an earlier wait
//                             (default 10 seconds); with TEXT (the rest of the line) only for one
//                             whose "text" holds it
//   shot PATH                 saves the login window as PNG
//   screen PATH               saves the whole screen as PNG (pop-ups such as a balloon tip included)
//   sleep MS                  lets the window run for that long
#include <string>
#include <vector>

namespace postern::launcher {

enum class StepKind { Click, Type, Key, WaitEvent, Shot, Screen, Sleep };

struct ScriptStep {
    StepKind kind = StepKind::Sleep;
    int line = 0;
    int x = 0, y = 0;      // click
    std::string text;      // type: the text; key: the name; wait-event: the event; shot, screen: the path
    std::string match;     // wait-event: the part the event's text must hold (empty: any)
    long milliseconds = 0; // sleep; wait-event: the time limit
};

constexpr long DefaultWaitSeconds = 10;

// Parses a whole script; false with "LINE: reason" in error for the first malformed line.
bool ParseScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error);

} // namespace postern::launcher
