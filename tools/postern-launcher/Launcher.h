#pragma once
// The host program's run: opens the login window in a window of its own, runs the message loop,
// reports every HostSink call and parent notice as a JSON line, plays a script, and quits when the
// window asks to close.
#include "JsonLines.h"
#include "LauncherScript.h"
#include "PosternLibrary.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace postern::launcher {

// Exit codes of postern-launcher.
enum ExitCode : int {
    ExitOk = 0,
    ExitRuntimeFailure = 1, // library not loadable, StartLibrary 0, Open failed, picture not saved
    ExitWrongUse = 2,       // options or script malformed
    ExitScriptFailed = 3,   // a script step failed or timed out
};

struct LaunchOptions {
    std::string title = "Postern"; // UTF-8
    std::string resources;
    std::string screenshot; // empty: none
    std::string bannerUrl;  // the page the login window's banner shows; empty: none
    std::vector<ScriptStep> script;
    bool hasScript = false;
    // Once the window is shown: log in with what an earlier instance handed over.
    bool autoLogin = false;
    // Close the login window inside the "login completed" notice, then quit, as most hosts do.
    bool closeOnCompleted = false;
};

class Launcher final : public HostSink {
public:
    Launcher(const PosternLibrary& library, tools::JsonLines& out);
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // StartLibrary has run. Opens the window and runs until the end; the exit code.
    int Run(const LaunchOptions& options);

    // HostSink: one line per call.
    void Reserved00() override { Reserved(0); }
    void Reserved01() override { Reserved(1); }
    void Reserved02() override { Reserved(2); }
    void Reserved03() override { Reserved(3); }
    void Reserved04() override { Reserved(4); }
    void Reserved05() override { Reserved(5); }
    void Reserved06() override { Reserved(6); }
    void Reserved07() override { Reserved(7); }
    void Reserved08() override { Reserved(8); }
    void Reserved09() override { Reserved(9); }
    void Reserved10() override { Reserved(10); }
    void Reserved11() override { Reserved(11); }
    void Reserved12() override { Reserved(12); }
    void Reserved13() override { Reserved(13); }
    void Reserved14() override { Reserved(14); }
    void OnAccountText(const char* text) override;
    void Reserved16() override { Reserved(16); }
    void OnAccountResult(std::int32_t value, const char* text) override;
    void OnSecondPhaseResult(std::int32_t requestMode, std::int32_t value, const char* text) override;
    void OnMachineString(const char* text) override;

private:
    using Clock = std::chrono::steady_clock;

    static void HearStatus(void* context, WindowHandle window, const char* text, std::uint32_t colour);
    static std::intptr_t HostWindowProc(void* context, WindowHandle window, std::uint32_t message,
                                        std::uintptr_t wParam, std::intptr_t lParam);
    void OnParentNotice(const ParentNotice& notice);
    // Closes the login window from inside the notice being handled and ends the loop.
    void CloseInsideNotice();
    void Reserved(int slot);
    void Emit(const tools::JsonObject& event);
    tools::JsonObject Text(const char* codePageText) const;

    // Called whenever the queue is empty: notices the first frame, runs script steps. Returns false
    // once the run has ended (exitCode_ holds the result).
    bool Advance();
    // Runs steps while they finish at once; stops at one that waits.
    void RunSteps();
    void Finish(int exitCode);
    void StepFailed(const ScriptStep& step, const std::string& reason);
    // The quit came while steps were left: waits already satisfied pass, anything else fails.
    void CheckStepsLeftAtQuit();
    // Finds the first event of that name (holding `match` in its text) after the last one taken.
    bool TakeEvent(const std::string& name, const std::string& match);

    const PosternLibrary& library_;
    tools::JsonLines& out_;
    LaunchOptions options_;
    LoginController* controller_ = nullptr;
    WindowHandle hostWindow_ = WindowHandle::None;
    WindowHandle loginWindow_ = WindowHandle::None;

    bool shown_ = false;
    bool finished_ = false;
    bool closedByWindow_ = false;
    // Closed from inside a notice: the loop ends at the quit posted with it.
    bool windowClosed_ = false;
    int exitCode_ = ExitOk;
    Clock::time_point openedAt_;
    size_t nextStep_ = 0;
    std::optional<Clock::time_point> stepDeadline_;
    struct Written {
        std::string name;
        std::string text; // its "text" value, UTF-8, or empty
    };
    std::vector<Written> events_; // every event written, in order
    size_t eventsMatched_ = 0;    // wait-event looks from here on
};

} // namespace postern::launcher
