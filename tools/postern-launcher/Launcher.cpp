/*
 * Hosts the library's login window inside a host window and drives it from a script, reporting
 * what happens as JSON lines. Run creates the host window and the login controller, opens the
 * login window, then pumps messages. Whenever the queue empties, Advance waits for the first
 * frame, does the optional auto-login and screenshot, and then RunSteps runs script steps one at a
 * time. Status callbacks, parent notices and host sink calls all pass through Emit, which writes
 * the line and records each event's name and text; WaitEvent steps consume those records in order.
 * Finish fixes the exit code once, and a close coming from a notice ends the loop through a quit
 * message.
 */
#include "Launcher.h"

#include <cstdio>

namespace postern::launcher {

namespace {

// How long the login window may take to draw its first frame before the run counts as failed.
constexpr auto ShowLimit = std::chrono::seconds(30);
// While something waits (the first frame, a script step), the loop looks again at least this often.
constexpr std::int32_t PollMs = 20;
constexpr const char* HostWindowTitle = "postern-launcher";

} // namespace

Launcher::Launcher(const PosternLibrary& library, tools::JsonLines& out) : library_(library), out_(out) {}

// Setup failures call Finish, so the loop below never runs but the cleanup after it still does.
// The exit status is whichever code was given to Finish first.
int Launcher::Run(const LaunchOptions& options) {
    options_ = options;
    hostWindow_ = library_.createWindow(HostWindowTitle, &Launcher::HostWindowProc, this);
    controller_ = hostWindow_ != WindowHandle::None ? library_.createLoginController() : nullptr;
    if (controller_ == nullptr) {
        std::fprintf(stderr, "postern-launcher: cannot create the host window or the controller\n");
        Finish(ExitRuntimeFailure);
    } else {
        library_.setStatusListener(&Launcher::HearStatus, this);
        // The title is converted from UTF-8 to the library's text form before it reaches Open.
        std::string title = library_.FromUtf8(options_.title);
        loginWindow_ = controller_->Open(title.c_str(), hostWindow_, 0, options_.resources.c_str());
        if (loginWindow_ == WindowHandle::None) {
            std::fprintf(stderr, "postern-launcher: the login window could not be opened over %s\n",
                         options_.resources.c_str());
            Finish(ExitRuntimeFailure);
        } else if (!options_.bannerUrl.empty() &&
                   controller_->SetBannerUrl(0, options_.bannerUrl.c_str()) == 0) {
            std::fprintf(stderr, "postern-launcher: the login window did not take the banner address\n");
            Finish(ExitRuntimeFailure);
        }
    }
    // ShowLimit is measured from here.
    openedAt_ = Clock::now();

    Message message;
    while (!finished_) {
        // Polling without waiting gives -1 for an empty queue, 0 for the quit message, any other
        // negative value for failure, and otherwise a message to handle.
        std::int32_t got = library_.getMessage(&message, 0);
        if (got == -1) {
            // The queue is empty: the window has taken everything given to it so far.
            if (!Advance())
                break;
            // While the first frame or script steps are pending, the wait is bounded by PollMs, so
            // ShowLimit, Sleep and WaitEvent deadlines are checked again even when no message
            // comes.
            bool waiting = !shown_ || nextStep_ < options_.script.size();
            got = library_.getMessage(&message, waiting ? PollMs : -1);
            if (got == -1)
                continue;
        }
        // The quit message usually comes from the postQuit in CloseInsideNotice. Steps still left
        // at that point decide between success and a script failure.
        if (got == 0) {
            if (!finished_)
                CheckStepsLeftAtQuit();
            break;
        }
        if (got < 0) {
            std::fprintf(stderr, "postern-launcher: the message loop failed\n");
            Finish(ExitRuntimeFailure);
            break;
        }
        // Only keyboard messages from KeyDownMessage to CharMessage are offered to the controller.
        // A nonzero answer means the controller consumed the message, so it is not dispatched.
        bool key = message.message >= KeyDownMessage && message.message <= CharMessage;
        if (!key || controller_->PreTranslate(&message) == 0)
            library_.dispatchMessage(&message);
    }

    // The controller is released before the status listener is cleared and the host window
    // destroyed.
    if (controller_ != nullptr)
        controller_->Release();
    library_.setStatusListener(nullptr, nullptr);
    if (hostWindow_ != WindowHandle::None)
        library_.destroyWindow(hostWindow_);
    return exitCode_;
}

// Returns false when the loop should stop. It runs only when the message queue is empty.
bool Launcher::Advance() {
    if (finished_)
        return false;
    if (windowClosed_) {
        CheckStepsLeftAtQuit();
        return false;
    }
    if (!shown_) {
        // With no frame drawn yet, the run keeps waiting until ShowLimit, 30 s after opening, has
        // passed. After that it fails.
        if (library_.framesDrawn(loginWindow_) < 1) {
            if (Clock::now() - openedAt_ > ShowLimit) {
                std::fprintf(stderr, "postern-launcher: the login window drew nothing within %lld s\n",
                             static_cast<long long>(ShowLimit.count()));
                Finish(ExitRuntimeFailure);
            }
            return !finished_;
        }
        shown_ = true;
        Emit({{"event", "shown"}});
        if (options_.autoLogin)
            Emit({{"event", "autoLogin"}, {"started", controller_->AutoLoginFromHandoff() != 0}});
        if (!options_.screenshot.empty()) {
            if (library_.saveWindowPicture(loginWindow_, options_.screenshot.c_str()) == 0) {
                std::fprintf(stderr, "postern-launcher: cannot save %s\n", options_.screenshot.c_str());
                Finish(ExitRuntimeFailure);
                return false;
            }
            Emit({{"event", "screenshot"}, {"path", options_.screenshot}});
            // A screenshot with no script is the whole job, so the run ends with ExitOk right
            // after the picture is saved.
            if (!options_.hasScript) {
                Finish(ExitOk);
                return false;
            }
        }
    }
    RunSteps();
    return !finished_;
}

// nextStep_ moves on only when a step completes. Sleep and WaitEvent return early and are run
// again on a later Advance, with stepDeadline_ keeping the time they started.
void Launcher::RunSteps() {
    while (nextStep_ < options_.script.size() && !finished_) {
        const ScriptStep& step = options_.script[nextStep_];
        bool input = false;
        switch (step.kind) {
        case StepKind::Click:
            input = true;
            if (library_.click(loginWindow_, step.x, step.y) == 0)
                return StepFailed(step, "the login window is gone");
            break;
        case StepKind::Type:
            input = true;
            if (library_.typeText(step.text.c_str()) == 0)
                return StepFailed(step, "the text is not UTF-8 or the code page cannot hold it");
            break;
        case StepKind::Key:
            input = true;
            if (library_.pressKey(step.text.c_str()) == 0)
                return StepFailed(step, "unknown key name \"" + step.text + "\"");
            break;
        case StepKind::Shot:
            if (library_.saveWindowPicture(loginWindow_, step.text.c_str()) == 0)
                return StepFailed(step, "cannot save " + step.text);
            Emit({{"event", "screenshot"}, {"path", step.text}});
            break;
        case StepKind::Screen:
            if (library_.saveScreenPicture(step.text.c_str()) == 0)
                return StepFailed(step, "cannot save the screen as " + step.text);
            Emit({{"event", "screenshot"}, {"path", step.text}, {"screen", true}});
            break;
        case StepKind::Sleep:
            // The deadline is set on the first visit only. For example, 500 ms means returning on
            // each pass until 500 ms after the step began; the deadline is then cleared for the
            // next timed step.
            if (!stepDeadline_)
                stepDeadline_ = Clock::now() + std::chrono::milliseconds(step.milliseconds);
            if (Clock::now() < *stepDeadline_)
                return;
            stepDeadline_.reset();
            break;
        case StepKind::WaitEvent:
            // Events recorded before the step was reached also count, so an event that came early
            // still satisfies the wait.
            if (TakeEvent(step.text, step.match)) {
                stepDeadline_.reset();
                break;
            }
            if (!stepDeadline_)
                stepDeadline_ = Clock::now() + std::chrono::milliseconds(step.milliseconds);
            if (Clock::now() >= *stepDeadline_)
                return StepFailed(step, "no \"" + step.text + "\" event" +
                                            (step.match.empty() ? "" : " with \"" + step.match + "\"") +
                                            " within " + std::to_string(step.milliseconds / 1000) + " s");
            return;
        }
        ++nextStep_;
        // Input is queued: the window takes it before the next step runs.
        if (input)
            return;
    }
    // Without a script, running out of steps does not end the run. The window stays up until it
    // closes.
    if (nextStep_ >= options_.script.size() && options_.hasScript && !finished_)
        Finish(ExitOk);
}

// After the window has closed, only WaitEvent steps already satisfied by recorded events can pass.
// The first other step fails the run; if no step fails, the run ends with ExitOk, unless an
// earlier Finish already fixed the code.
void Launcher::CheckStepsLeftAtQuit() {
    for (; nextStep_ < options_.script.size(); ++nextStep_) {
        const ScriptStep& step = options_.script[nextStep_];
        if (step.kind != StepKind::WaitEvent || !TakeEvent(step.text, step.match))
            return StepFailed(step, "the window closed before this step");
    }
    Finish(ExitOk);
}

// Scanning starts after the last matched event, so each recorded event satisfies at most one wait
// and waits match in order. An empty match fits any text because find("") returns 0.
bool Launcher::TakeEvent(const std::string& name, const std::string& match) {
    for (size_t i = eventsMatched_; i < events_.size(); ++i) {
        if (events_[i].name == name && events_[i].text.find(match) != std::string::npos) {
            eventsMatched_ = i + 1;
            return true;
        }
    }
    return false;
}

void Launcher::StepFailed(const ScriptStep& step, const std::string& reason) {
    std::fprintf(stderr, "postern-launcher: script line %d: %s\n", step.line, reason.c_str());
    Finish(ExitScriptFailed);
}

// The first call wins and later ones are ignored, so the code of the first failure is kept.
void Launcher::Finish(int exitCode) {
    if (finished_)
        return;
    finished_ = true;
    exitCode_ = exitCode;
}

// Static callback whose context is the Launcher given to setStatusListener in Run. The text is
// converted from the library's code page.
void Launcher::HearStatus(void* context, WindowHandle, const char* text, std::uint32_t) {
    auto* self = static_cast<Launcher*>(context);
    self->Emit({{"event", "status"}, {"text", self->Text(text)}});
}

std::intptr_t Launcher::HostWindowProc(void* context, WindowHandle window, std::uint32_t message,
                                       std::uintptr_t wParam, std::intptr_t lParam) {
    auto* self = static_cast<Launcher*>(context);
    // Only parent notices with a non-null lParam are handled here. All other messages go to the
    // library's default procedure.
    if (message == ParentNotifyMessage && lParam != 0) {
        // The notice lives only during this call.
        self->OnParentNotice(*reinterpret_cast<const ParentNotice*>(lParam));
        return 0;
    }
    return self->library_.defaultProc(window, message, wParam, lParam);
}

void Launcher::OnParentNotice(const ParentNotice& notice) {
    tools::JsonObject event{{"event", "parentNotice"}, {"code", notice.code}};
    // noticeRecord is true when value1 is nonzero.
    if (notice.code == NoticeLoginCompleted)
        event["noticeRecord"] = notice.value1 != 0;
    Emit(event);
    // closedByWindow_ makes sure only the first close request is acted on.
    if (notice.code == NoticeCloseRequested && !closedByWindow_) {
        // The window asks; the host decides: closed at once, from inside the notice.
        closedByWindow_ = true;
        CloseInsideNotice();
    } else if (notice.code == NoticeLoginCompleted && options_.closeOnCompleted && !windowClosed_) {
        CloseInsideNotice();
    }
}

// windowClosed_ makes sure Close runs once, whichever notice asked for it. postQuit then makes
// getMessage return 0 so Run leaves its loop.
void Launcher::CloseInsideNotice() {
    if (windowClosed_ || controller_ == nullptr)
        return;
    windowClosed_ = true;
    Emit({{"event", "closed"}, {"result", controller_->Close(0)}});
    library_.postQuit(0);
}

// Reports the slot number exactly as passed in.
void Launcher::Reserved(int slot) {
    Emit({{"event", "hostSink"}, {"slot", slot}});
}

void Launcher::OnAccountText(const char* text) {
    Emit({{"event", "hostSink"}, {"slot", 15}, {"text", Text(text)}});
}

void Launcher::OnAccountResult(std::int32_t value, const char* text) {
    Emit({{"event", "hostSink"}, {"slot", 17}, {"value", value}, {"text", Text(text)}});
}

void Launcher::OnSecondPhaseResult(std::int32_t requestMode, std::int32_t value, const char* text) {
    Emit({{"event", "hostSink"},
          {"slot", 18},
          {"requestMode", requestMode},
          {"value", value},
          {"text", Text(text)}});
}

void Launcher::OnMachineString(const char* text) {
    Emit({{"event", "hostSink"}, {"slot", 19}, {"text", Text(text)}});
}

void Launcher::Emit(const tools::JsonObject& event) {
    out_.Write(event);
    // Only a string "text" is recorded. Events without one are recorded with empty text, so a
    // WaitEvent with a non-empty match never matches them.
    auto text = event.find("text");
    events_.push_back({event.value("event", std::string()),
                       text != event.end() && text->is_string() ? text->get<std::string>() : std::string()});
}

// Conversion from the code page is left to the JSON writer.
tools::JsonObject Launcher::Text(const char* codePageText) const {
    return out_.Text(codePageText);
}

} // namespace postern::launcher
