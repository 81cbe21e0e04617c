// The launcher's script reader over arbitrary bytes: it accepts or refuses with a line number, and
// what it accepts stays in the ranges the runner relies on.
#include "LauncherScript.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using postern::launcher::ScriptStep;
    using postern::launcher::StepKind;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ScriptStep> steps;
    std::string error;
    int lines = 1;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    if (!postern::launcher::ParseScript(text, steps, error)) {
        // "LINE: reason" with a line of the input.
        int line = std::atoi(error.c_str());
        if (line < 1 || line > lines || error.find(": ") == std::string::npos)
            std::abort();
        return 0;
    }
    int previous = 0;
    for (const ScriptStep& step : steps) {
        if (step.line <= previous || step.line > lines)
            std::abort();
        previous = step.line;
        switch (step.kind) {
        case StepKind::Click:
            if (step.x < -32768 || step.x > 32767 || step.y < -32768 || step.y > 32767)
                std::abort();
            break;
        case StepKind::Type:
        case StepKind::Key:
        case StepKind::Shot:
        case StepKind::Screen:
        case StepKind::WaitEvent:
            if (step.text.empty() || step.milliseconds < 0 || step.milliseconds > 24L * 60 * 60 * 1000)
                std::abort();
            // A text to match is trimmed and holds one line.
            if (!step.match.empty() &&
                (step.match.front() == ' ' || step.match.front() == '\t' || step.match.back() == ' ' ||
                 step.match.back() == '\t' || step.match.find('\n') != std::string::npos))
                std::abort();
            break;
        case StepKind::Sleep:
            if (step.milliseconds < 0 || step.milliseconds > 24L * 60 * 60 * 1000)
                std::abort();
            break;
        }
    }
    return 0;
}
