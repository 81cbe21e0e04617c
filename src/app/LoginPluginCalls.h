#pragma once
// What the login window asks of its plug-in windows while it logs in. The plug-in side (LoginPlugins)
// implements it; where a plug-in is missing it shows nothing (the status line still tells what
// happened) and has no waiting window to hide.
#include <cstdint>

namespace postern {

// Button sets of the message box.
constexpr int32_t MessageButtonsOk = 1;
constexpr int32_t MessageButtonsYesNo = 3;
constexpr int32_t MessageButtonsOkDetached = 0x4001;
constexpr int32_t MessageButtonsYesNoDetached = 0x4003;

// Result ids given with a message; the answer comes back through ModalResultSink::OnModalResult.
constexpr int32_t ResultNone = -1;
constexpr int32_t ResultDeleteAccount = 0;
constexpr int32_t ResultLoginReply = 1001;
constexpr int32_t ResultAcceptTerms = 1002;
constexpr int32_t ResultDeclineTerms = 1003;
constexpr int32_t ResultQueueLeft = 1004;
// The refusal of a login: its answer only gives the window back to the user.
constexpr int32_t ResultRefused = 1005;

class LoginPluginCalls {
public:
    // Shows a text in the message box with a button set; resultId ResultNone asks for no answer.
    // False when there is no message box (nothing was shown).
    virtual bool ShowMessage(const char* text, int32_t buttons, int32_t resultId) = 0;
    // Hides the waiting window (and resets it) when there is one, and re-enables the host window.
    virtual void HideWaiting() = 0;

protected:
    ~LoginPluginCalls() = default;
};

} // namespace postern
