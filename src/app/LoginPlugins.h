#pragma once
// The login window's plug-in side: the five plug-in modules (browser, notice, message, account,
// waiting), loaded lazily from the library's plug-in folder, the account pages and web links, the
// queue and notice events of the session, and the events the plug-ins send back.
//
// For the user-interface thread only. The window owns one LoginPlugins and implements its host.
#include "app/LoginPluginCalls.h"
#include "app/PluginModule.h"
#include "app/WindowMessages.h"

#include <postern/AccountRecord.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace postern {

struct QueueStateRecord;
struct QueueUpdateRecord;
struct ServerNoticeRecord;
class ModalResultSink;

// Fixed names of the plug-in side (docs/plugins.md).
namespace PluginNames {
constexpr const char* BrowserModule = "libpostern-browser.so";
constexpr const char* NoticeModule = "libpostern-notice.so";
constexpr const char* MessageModule = "libpostern-message.so";
constexpr const char* AccountModule = "libpostern-account.so";
constexpr const char* WaitingModule = "libpostern-waiting.so";
constexpr const char* BrowserWindow = "popupBrowser";
constexpr const char* NoticeWindow = "noticeWindow";
constexpr const char* MessageWindow = "messageWindow";
constexpr const char* AccountWindow = "accountWindow";
constexpr const char* WaitingWindow = "waitingWindow";
constexpr const char* AccountPageWindow = "accountPage";
// The server list's named settings that hold the page addresses.
constexpr const char* AccountPageSetting = "accountPage";
constexpr const char* AttentionPageSetting = "attentionPage";
constexpr const char* PasswordPageSetting = "passwordPage";
} // namespace PluginNames

namespace PluginLayout {
constexpr int BrowserWidth = 491;
constexpr int BrowserHeight = 440;
constexpr int NoticeWidth = 408;
constexpr int NoticeHeight = 297;
constexpr int AccountWidth = 408;
constexpr int AccountHeight = 297;
constexpr int WaitingWidth = 360;
constexpr int WaitingHeight = 160;
constexpr int PageWidth = 764;
constexpr int PageHeight = 654;
} // namespace PluginLayout

namespace PluginText {
constexpr const char* QueueStarted = "The server is busy. You are in the queue; please wait.";
constexpr const char* QueueLeft = "You have left the queue.";
constexpr uint32_t Red = 0xFFFF0000u;
constexpr int32_t LeaveResultId = 1004;
// Leaving sooner than this after the last queue update asks the server instead of disconnecting.
constexpr uint32_t LeaveAfterSeconds = 90;
} // namespace PluginText

// What the plug-in side needs of the window.
class LoginPluginHost {
public:
    // The host window: the plug-ins' parent, disabled while the waiting window is shown.
    virtual platform::WindowHandle PluginParent() = 0;
    virtual ModalResultSink* ResultSink() = 0;
    virtual int32_t WebMode() = 0;
    virtual std::string AccountPageUrl() = 0;
    // The value of a named setting of the server list; empty when absent.
    virtual std::string NamedSetting(const char* name) = 0;
    virtual void StartLogin() = 0;
    // The user went back from the queue or left it: the login ends and the window is idle again.
    virtual void ReturnToIdle() = 0;
    // A page of the account site asks to log in: account kind 0, the password into the password
    // field, then StartLogin. The combo's account is used as it stands.
    virtual void LoginFromPage(const std::string& password) = 0;
    virtual int SendFrame(uint8_t* frame, size_t length) = 0;
    virtual int SendNamed(uint32_t value, const std::string& text) = 0;
    // Ends the session; nothing it had already sent reaches the window afterwards.
    virtual void Disconnect() = 0;

protected:
    ~LoginPluginHost() = default;
};

class LoginPlugins final : public PageEventListener, public LoginPluginCalls {
public:
    explicit LoginPlugins(LoginPluginHost& host);
    ~LoginPlugins();
    LoginPlugins(const LoginPlugins&) = delete;
    LoginPlugins& operator=(const LoginPlugins&) = delete;

    // ---- the records; the lazy ones load and create their window on first use ----
    // The browser is loaded once, when the window builds its widgets. False without it.
    bool LoadBrowser();
    PluginModule& GetNoticeDialog();
    PluginModule& GetMessageBox();
    PluginModule& GetAccountDialog();
    PluginModule& GetWaitingWindow();
    PluginModule& Browser() { return browser_; }
    // Unloads all five (the window's destructor; also safe to call twice).
    void UnloadAll();

    // ---- calls of the login flow ----
    // The message plug-in shows text with a button set; the button goes to the host's result sink
    // with resultId. False when there is no message plug-in (nothing is shown).
    bool ShowMessage(const char* text, int32_t buttons, int32_t resultId) override;
    // The account plug-in gets the record and the machine text, then accepts (true) or declines, and
    // is hidden. False without it.
    bool AnswerAccount(const AccountRecord& record, const char* machineText, bool accept);
    // Hides the waiting window (when there is one) and re-enables the host window: after a login
    // result and at every session end.
    void HideWaiting() override;
    // Offers a keyboard message to the pop-up browser; true when it consumed it.
    bool OfferToBrowser(const platform::Msg* message);

    // ---- session events ----
    void OnQueueState(const QueueStateRecord& record);
    void OnQueueUpdate(const QueueUpdateRecord& record);
    void OnServerNotice(const ServerNoticeRecord& record);

    // ---- plug-in events ----
    // For PluginEventMessage in the window's message handler: returns 1 when handled.
    platform::LResult HandleEventMessage(platform::WParam wParam, platform::LParam lParam);
    void OnPluginEvent(uintptr_t source, const PluginEvent& event);

    // ---- web links and the account page ----
    // Mode 1 (new account) or 2 (the account named needs attention) in the pop-up browser.
    void OpenAccountPage(int mode, std::string_view accountName = {});
    void OpenAccountLink();
    void OpenPasswordLink();
    void OnPageEvent(const char* pageAddress, const char* query) override;

    // ---- state ----
    int32_t stateCode = -1;
    uint32_t noticeA = 0;
    uint32_t noticeB = 0;
    // Tick of the last queue state or update.
    uint32_t queueTick = 0;

    // For tests: another absolute plug-in folder, the clock and the system browser.
    std::string folder = PluginModule::Folder();
    std::function<uint32_t()> tickCount;
    std::function<bool(std::string_view)> openWebAddress;

private:
    PluginModule& Lazy(PluginModule& record, const char* module, const char* window, int width, int height);
    static bool IsFrom(PluginModule& record, uintptr_t source);

    LoginPluginHost& host_;
    PluginModule browser_;
    PluginModule notice_;
    PluginModule message_;
    PluginModule account_;
    PluginModule waiting_;
    // The address the pop-up browser was last asked to open: only its origin may log in.
    std::string pageAddress_;
};

} // namespace postern
