/*
 * Runs the login window's plug-in windows and routes their events. Each PluginModule record is
 * loaded from `folder` on first use by Lazy, which also creates its window under the host's
 * plug-in parent and centres it on the screen. The session's queue state, queue update and server
 * notice records set stateCode, queueTick and noticeA/noticeB and drive the waiting and notice
 * windows. OnPluginEvent later reads those same fields to answer the notice or to decide how
 * leaving the queue ends. Plug-in events arrive through HandleEventMessage and are matched to a
 * record by the sender's Identity. OpenAccountPage stores the address it opens in pageAddress_,
 * and OnPageEvent lets a login start only from an https page of that origin.
 */
#include "app/LoginPlugins.h"

#include "platform/window/LibraryFrame.h"

#include "app/WebLinks.h"
#include "platform/os/Clock.h"
#include "platform/os/Shell.h"
#include "platform/window/LibraryFrame.h"
#include "platform/window/WindowConstants.h"
#include "res/Paths.h"
#include "session/SessionRecords.h"
#include "support/Logger.h"

#include <cstring>

namespace postern {

using namespace platform;

namespace {

// Yields null when the record has no object loaded, so every caller tests the result before using
// it.
template <typename Plugin> Plugin* As(PluginModule& record) {
    return static_cast<Plugin*>(record.object);
}

// Example: a 1920-pixel-wide screen and BrowserWidth 491 give (1920 - 491) / 2 = 714, since
// integer division drops the half pixel.
int CentredX(int width) {
    return (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
}

int CentredY(int height) {
    return (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
}

// Texts from the session are fixed-size fields: never read past them, even without their zero.
template <size_t N> std::string FieldText(const char (&field)[N]) {
    // strnlen stops at the first zero or at N, so a char[8] field filled with no terminator yields
    // an 8-character string.
    return std::string(field, strnlen(field, N));
}

} // namespace

// These are the default clock and system-browser hooks; tests can swap in their own because the
// std::function members are public.
LoginPlugins::LoginPlugins(LoginPluginHost& host)
    : tickCount([] { return GetTickCount(); }),
      openWebAddress([](std::string_view address) { return OpenWebAddress(address); }), host_(host) {}

LoginPlugins::~LoginPlugins() {
    UnloadAll();
}

// Forgetting the page address makes OnPageEvent drop any later page event at its empty-address
// check.
void LoginPlugins::UnloadAll() {
    for (PluginModule* record : {&notice_, &message_, &account_, &waiting_, &browser_})
        record->Unload();
    pageAddress_.clear();
}

// The browser is not lazy: OfferToBrowser, OpenAccountPage and OnPageEvent use browser_ only when
// it is already loaded and never load it themselves.
bool LoginPlugins::LoadBrowser() {
    if (!browser_.LoadFrom(folder, PluginNames::BrowserModule))
        return false; // no browser: the account page then opens nowhere, the links still work
    auto* browser = As<BrowserPlugin>(browser_);
    browser->Enable(1);
    browser->CreatePluginWindow(PluginNames::BrowserWindow, host_.PluginParent(), 0, GetBaseDirectory());
    // This is the pop-up size; OpenAccountPage re-places the window at page size before opening an
    // address.
    browser->Place(CentredX(PluginLayout::BrowserWidth), CentredY(PluginLayout::BrowserHeight),
                   PluginLayout::BrowserWidth, PluginLayout::BrowserHeight);
    return true;
}

// Returns the record unchanged when it is already loaded or when loading fails, so the window is
// created only once, on the first successful load. A width of 0 leaves placement to the plug-in.
PluginModule& LoginPlugins::Lazy(PluginModule& record, const char* module, const char* window, int width,
                                 int height) {
    if (record.object != nullptr)
        return record;
    if (!record.LoadFrom(folder, module))
        return record;
    record.object->CreatePluginWindow(window, host_.PluginParent(), 0, GetBaseDirectory());
    if (width > 0)
        record.object->Place(CentredX(width), CentredY(height), width, height);
    return record;
}

PluginModule& LoginPlugins::GetNoticeDialog() {
    return Lazy(notice_, PluginNames::NoticeModule, PluginNames::NoticeWindow, PluginLayout::NoticeWidth,
                PluginLayout::NoticeHeight);
}

PluginModule& LoginPlugins::GetMessageBox() {
    // The message window sizes itself to its text and centres itself on its parent.
    return Lazy(message_, PluginNames::MessageModule, PluginNames::MessageWindow, 0, 0);
}

PluginModule& LoginPlugins::GetAccountDialog() {
    return Lazy(account_, PluginNames::AccountModule, PluginNames::AccountWindow, PluginLayout::AccountWidth,
                PluginLayout::AccountHeight);
}

PluginModule& LoginPlugins::GetWaitingWindow() {
    return Lazy(waiting_, PluginNames::WaitingModule, PluginNames::WaitingWindow, PluginLayout::WaitingWidth,
                PluginLayout::WaitingHeight);
}

// The button the user presses reaches the host's result sink tagged with resultId. A null text is
// shown and logged as an empty string.
bool LoginPlugins::ShowMessage(const char* text, int32_t buttons, int32_t resultId) {
    auto* box = As<MessagePlugin>(GetMessageBox());
    if (box == nullptr) {
        LogMessage(Trace, "no message plug-in: message %d not shown", resultId);
        return false;
    }
    box->Prepare(text != nullptr ? text : "", buttons, host_.ResultSink(), resultId, 0);
    box->Show(1);
    LogMessage(Trace, "message box %d shown: %s", resultId, text != nullptr ? text : "");
    return true;
}

bool LoginPlugins::AnswerAccount(const AccountRecord& record, const char* machineText, bool accept) {
    auto* dialog = As<AccountPlugin>(GetAccountDialog());
    if (dialog == nullptr)
        return false;
    // The record and the machine text are handed over before Accept or Decline, so the plug-in has
    // them when it answers. The dialog is hidden afterwards either way.
    dialog->SetAccountRecord(&record);
    dialog->SetMachineText(machineText != nullptr ? machineText : "");
    if (accept)
        dialog->Accept();
    else
        dialog->Decline();
    dialog->Show(0);
    return true;
}

void LoginPlugins::HideWaiting() {
    // Enabled before the waiting window goes, so that the host window can take the activation back.
    EnableWindow(host_.PluginParent(), true);
    // The waiting window is not loaded only to be hidden.
    if (auto* waiting = As<WaitingPlugin>(waiting_)) {
        // Resetting it and clearing its text keeps a later showing from carrying this one's
        // content.
        waiting->Show(0);
        waiting->Reset(1);
        waiting->SetText("", PluginText::Red);
        LogMessage(Trace, "waiting window hidden");
    }
}

bool LoginPlugins::OfferToBrowser(const Msg* message) {
    auto* browser = As<BrowserPlugin>(browser_);
    // Returns false when no browser is loaded, as well as when the browser does not consume the
    // message.
    return browser != nullptr && browser->OfferMessage(message) != 0;
}

// A non-zero flag starts the queue: the tick and state code are recorded and the waiting window
// starts with the queue text. A zero flag re-enables the host and hides the waiting window,
// loading it if needed.
void LoginPlugins::OnQueueState(const QueueStateRecord& record) {
    if (record.flag != 0) {
        queueTick = tickCount();
        stateCode = static_cast<int32_t>(record.value);
        if (auto* waiting = As<WaitingPlugin>(GetWaitingWindow())) {
            waiting->Reset(1);
            waiting->SetText(PluginText::QueueStarted, PluginText::Red);
            waiting->Start();
        }
        LogMessage(Trace, "queue state %d: waiting", stateCode);
        return;
    }
    EnableWindow(host_.PluginParent(), true);
    if (auto* waiting = As<WaitingPlugin>(GetWaitingWindow())) {
        waiting->Reset(1);
        waiting->Show(0);
    }
}

// Each update refreshes queueTick, so the LeaveAfterSeconds test in OnPluginEvent counts from the
// latest update, not from the start of the queue.
void LoginPlugins::OnQueueUpdate(const QueueUpdateRecord& record) {
    queueTick = tickCount();
    stateCode = static_cast<int32_t>(record.value);
    auto* waiting = As<WaitingPlugin>(GetWaitingWindow());
    // Without a waiting window nothing could re-enable the host (Cancel would be unreachable).
    if (waiting == nullptr) {
        LogMessage(Trace, "queue update %d: no waiting window", stateCode);
        return;
    }
    std::string text = FieldText(record.text);
    waiting->SetQueueText(text.c_str());
    waiting->Show(1);
    // The host stays disabled until HideWaiting or a zero queue state re-enables it.
    EnableWindow(host_.PluginParent(), false);
    LogMessage(Trace, "queue update %d shown: %s", stateCode, text.c_str());
}

void LoginPlugins::OnServerNotice(const ServerNoticeRecord& record) {
    // These are kept even without a notice plug-in, because the notice answer built in
    // OnPluginEvent needs them.
    noticeA = record.a;
    noticeB = record.b;
    if (auto* notice = As<NoticePlugin>(GetNoticeDialog())) {
        std::string text = FieldText(record.text);
        notice->ShowNotice(text.c_str(), record.flag1, record.flag2, 0);
        LogMessage(Trace, "server notice %u/%u shown: %s", noticeA, noticeB, text.c_str());
    }
}

LResult LoginPlugins::HandleEventMessage(WParam wParam, LParam lParam) {
    // lParam carries a pointer to the event and wParam carries the sender's identity. A null event
    // is reported as unhandled (0).
    const auto* event = reinterpret_cast<const PluginEvent*>(lParam);
    if (event == nullptr)
        return 0;
    OnPluginEvent(static_cast<uintptr_t>(wParam), *event);
    return 1;
}

bool LoginPlugins::IsFrom(PluginModule& record, uintptr_t source) {
    // A record with nothing loaded matches no source.
    return record.object != nullptr && record.object->Identity() == source;
}

// The sender is tested against the notice, account and waiting records in that order. An event
// from anything else is only logged.
void LoginPlugins::OnPluginEvent(uintptr_t source, const PluginEvent& event) {
    if (IsFrom(notice_, source)) {
        if (event.code != 0)
            return;
        auto* notice = As<NoticePlugin>(notice_);
        // Only code 0 is handled here: value decides whether the notice stays shown, and an answer
        // is read and sent only when answer is 1.
        notice->Show(event.value != 0 ? 1 : 0);
        if (event.answer != 1)
            return;
        uint8_t answer[NoticeAnswerSize] = {};
        notice->ReadAnswer(answer);
        SessionFrame frame;
        // The frame is sent only when it builds. A SendFrame result of 0 is logged as no session.
        if (BuildNoticeAnswer(frame, noticeA, noticeB, answer) &&
            host_.SendFrame(frame.bytes, frame.length) == 0)
            LogMessage(Trace, "notice answer not sent: no session");
        return;
    }
    if (IsFrom(account_, source)) {
        // Accepting hides the dialog and starts the login; declining only hides it.
        if (event.code == AccountAccepted) {
            account_.object->Show(0);
            host_.StartLogin();
        } else if (event.code == AccountDeclined) {
            account_.object->Show(0);
        }
        return;
    }
    if (IsFrom(waiting_, source)) {
        if (event.code == WaitingBack) {
            // Back to the login window: a queue update disabled it, and only this re-enables it. The
            // login ends with it; the protocol has no word for it, so the connection just closes.
            HideWaiting();
            host_.ReturnToIdle();
        } else if (event.code == WaitingLeave) {
            // Unsigned difference: right across the tick counter's wrap.
            uint32_t seconds = (tickCount() - queueTick) / 1000;
            // When the queue has been quiet at least LeaveAfterSeconds, the user is told and the
            // session is disconnected. Sooner, the server is told through SendNamed, unless no
            // state code was ever recorded (-1), and the window goes idle.
            if (seconds >= PluginText::LeaveAfterSeconds) {
                HideWaiting();
                ShowMessage(PluginText::QueueLeft, MessageButtons::Ok, PluginText::LeaveResultId);
                host_.Disconnect();
            } else {
                // The server hears that the user leaves its queue, then the login ends.
                if (stateCode != -1)
                    host_.SendNamed(static_cast<uint32_t>(stateCode),
                                    event.text != nullptr ? event.text : "");
                HideWaiting();
                host_.ReturnToIdle();
            }
        }
        return;
    }
    LogMessage(Trace, "plug-in event %d from an unknown source ignored", event.code);
}

// Does nothing without a loaded browser. Mode 2 builds the attention address with the account
// name, and any other mode uses the account page address.
void LoginPlugins::OpenAccountPage(int mode, std::string_view accountName) {
    auto* browser = As<BrowserPlugin>(browser_);
    if (browser == nullptr)
        return;
    browser->Place(CentredX(PluginLayout::PageWidth), CentredY(PluginLayout::PageHeight),
                   PluginLayout::PageWidth, PluginLayout::PageHeight);
    if (mode == 2)
        pageAddress_ = AccountAttentionAddress(host_.NamedSetting(PluginNames::AttentionPageSetting),
                                               host_.WebMode(), accountName);
    else
        pageAddress_ =
            AccountPageAddress(host_.NamedSetting(PluginNames::AccountPageSetting), host_.WebMode());
    // pageAddress_ now holds the only origin that OnPageEvent accepts a login from.
    browser->OpenAddress(PluginNames::AccountPageWindow, pageAddress_.c_str(), PluginLayout::PageWidth,
                         PluginLayout::PageHeight, 0, this);
    // The address holds no password, so it may be logged.
    LogMessage(Trace, "account page %d opened: %s", mode, pageAddress_.c_str());
}

void LoginPlugins::OpenAccountLink() {
    // Web mode 0 opens the page in the pop-up browser as a new account (mode 1). Otherwise the
    // host's URL goes to the system browser hook.
    if (host_.WebMode() == 0) {
        OpenAccountPage(1);
        return;
    }
    if (!openWebAddress(host_.AccountPageUrl()))
        LogMessage(Trace, "account page address not opened");
}

void LoginPlugins::OpenPasswordLink() {
    // The password page always goes to the system browser hook, never to the pop-up browser.
    if (!openWebAddress(
            PasswordPageAddress(host_.NamedSetting(PluginNames::PasswordPageSetting), host_.WebMode())))
        LogMessage(Trace, "password page address not opened");
}

void LoginPlugins::OnPageEvent(const char* pageAddress, const char* query) {
    // A plug-in's call: an entry into the library of its own.
    platform::LibraryFrame frame;
    // The checks run in order: missing arguments, no page opened yet, then a different origin.
    if (pageAddress == nullptr || query == nullptr || pageAddress_.empty() ||
        !SameOrigin(pageAddress, pageAddress_)) {
        LogMessage(Trace, "page event from another origin dropped");
        return;
    }
    // A page that came in the clear may have been written by anyone on the way: it does not get
    // to log in.
    if (!IsHttpsAddress(pageAddress)) {
        LogMessage(Trace, "page event from a page not fetched over https dropped");
        return;
    }
    PageEvent event;
    ParsePageEvent(query, event);
    if (!event.StartsLogin())
        return;
    // The browser is hidden before the host logs in with the password parsed from the query.
    if (browser_.object != nullptr)
        browser_.object->Show(0);
    host_.LoginFromPage(event.password);
}

} // namespace postern
