// The login window at work: validation and hints, the idle and busy states, the login through the
// session, its results, the keyboard and mouse reactions and the hand-off. Session events reach these
// operations on the user-interface thread through the relay (message 0x2400).
#include "app/AccountRecordFill.h"
#include "app/ComboAccountView.h"
#include "app/FrameBox.h"
#include "app/HandoffFile.h"
#include "app/LaunchToken.h"
#include "app/LibraryState.h"
#include "app/LoginWindow.h"
#include "app/PasswordEdit.h"
#include "app/StatusText.h"
#include "app/TextFields.h"
#include "app/WebLinks.h"
#include "app/WindowMessages.h"
#include "app/widgets/ImageButton.h"
#include "app/widgets/ImageCheckBox.h"
#include "native/ControlConstants.h"
#include "platform/store/ProfileFile.h"
#include "platform/window/LibraryFrame.h"
#include "platform/window/Window.h"
#include "platform/window/WindowConstants.h"
#include "skin/SkinComboBox.h"
#include "support/Logger.h"
#include "support/MessageCipher.h"
#include "ui/controls/TextLabel.h"
#include "ui/core/WidgetHost.h"

#include <algorithm>
#include <cstring>

namespace postern {

using namespace platform;

namespace {

constexpr uint32_t Black = 0xFF000000u;
constexpr int HintOffsetX = 7;
constexpr int HintOffsetY = 12;
constexpr int DragBandHeight = 30;
constexpr size_t AccountNameLimit = 256;
// The host window's timer that ends a session whose server has gone silent.
constexpr uintptr_t SessionTimerId = 0x5E55;
// The status tip's balloon: the hint balloon's height, at least its width.
constexpr int StatusTipHeight = 33;
constexpr int StatusTipMinWidth = 140;
constexpr int StatusTipPadding = 16;

// Copies a text into a fixed field, cut on a character boundary and terminated.
template <size_t N> void CopyField(char (&field)[N], std::string_view text) {
    CopyTextField(field, N, text);
}

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

void Wipe(void* bytes, size_t size) {
    explicit_bzero(bytes, size);
}

} // namespace

// ---- status line ----------------------------------------------------------------------------------

void LoginWindow::ShowLine(uint32_t colour, const std::string& text) {
    if (reportingEnabled == 0 || statusLabel == nullptr)
        return;
    // The selection repeats its text every frame while it probes: a line that does not change is
    // neither logged, nor drawn, nor told to the host again.
    if (lineShown_ && text == shownLine_ && colour == shownColour_)
        return;
    lineShown_ = true;
    shownLine_ = text;
    shownColour_ = colour;
    LogMessage(Trace, "%s", text.c_str());
    StatusLine line = MakeStatusLine(text);
    statusLabel->SetTextColour(colour);
    statusLabel->SetText(line.shown.c_str());
    statusTip_ = line.tip;
    if (HostListens())
        ReportStatusToHost(GetHostWindow(), text, colour);
    // A tip on show follows the line it belongs to.
    if (pointerOnStatus_)
        ShowStatusTip();
}

void LoginWindow::ShowStatusTip() {
    if (statusTip_.empty()) {
        HideStatusTip();
        return;
    }
    // Wide enough for the text on one line between the balloon's margins, within the screen.
    int textWidth = balloon.textWindow().TextWidth(statusTip_);
    int margins = skin::BalloonTip::BalloonMargins.left + skin::BalloonTip::BalloonMargins.right;
    int width = std::clamp(textWidth + margins + StatusTipPadding, StatusTipMinWidth,
                           std::max(StatusTipMinWidth, GetSystemMetrics(SM_CXSCREEN)));
    if (!statusBalloon || statusBalloon->size().cx != width) {
        auto made = std::make_unique<skin::BalloonTip>();
        if (!made->Create(GetHostWindow(), width, StatusTipHeight)) {
            LogMessage(Trace, "login window: the status tip cannot be created");
            return;
        }
        made->SetDelay(balloonDelay);
        statusBalloon = std::move(made);
    }
    shownStatusTip = statusTip_;
    statusBalloon->SetDirection(0);
    statusBalloon->SetText(statusTip_);
    statusBalloon->PlaceAt(BelowLeft(statusLabel), 0, 0);
}

void LoginWindow::HideStatusTip() {
    shownStatusTip.clear();
    if (statusBalloon)
        statusBalloon->Hide();
}

void LoginWindow::SetStatus(uint32_t colour, const char* format, ...) {
    if (reportingEnabled == 0)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatBoundedV(StatusFormatCapacity, format, arguments);
    va_end(arguments);
    ShowLine(colour, text);
}

void LoginWindow::ShowStatus(const char* text) {
    SetStatus(Black, "%s", text != nullptr ? text : "");
}

void LoginWindow::ShowEvent(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatBoundedV(EventFormatCapacity, format, arguments);
    va_end(arguments);
    ShowLine(Black, EventTextNow(text));
}

// ---- hints and focus ------------------------------------------------------------------------------

void LoginWindow::ShowHint(int direction, const char* text, Point at) {
    // Fixed texts only: a hint never carries what was typed.
    LogMessage(Trace, "login window: hint \"%s\"", text);
    hintText = text;
    hintPoint = at;
    balloon.SetDirection(direction);
    balloon.SetText(text);
    balloon.PlaceAt(at, 0, 0);
}

void LoginWindow::HideHint() {
    hintText.clear();
    balloon.Hide();
}

Point LoginWindow::BelowLeft(Widget* widget) const {
    Point point{0, 0};
    if (widget != nullptr) {
        const Rect& rect = widget->GetScreenRect();
        point = Point{rect.left, rect.top};
    }
    ClientToScreen(GetHostWindow(), &point);
    return Point{point.x + HintOffsetX, point.y + HintOffsetY};
}

Point LoginWindow::ComboHintPoint() const {
    Rect rect{};
    if (accountCombo)
        GetWindowRect(accountCombo->window(), &rect);
    return Point{rect.left + HintOffsetX, rect.top + HintOffsetY};
}

// A hint names a field and the keys go to that field, so that nothing meant for one lands in the other
// (a password typed into the account field would show in clear). The focus moves before the hint
// shows: the fields' focus notifications hide hints.
void LoginWindow::FocusPasswordField() {
    if (passwordEdit == nullptr)
        return;
    SetFocus(GetHostWindow());
    passwordEdit->SetRole(FocusRole);
}

void LoginWindow::FocusComboEdit() {
    if (!accountCombo)
        return;
    platform::WindowHandle edit = accountCombo->editHandle();
    SetFocus(edit);
    SendMessage(edit, native::EM_SETSEL, static_cast<WParam>(-1), -1);
    SendMessage(edit, native::EM_SCROLLCARET, 0, 0);
}

std::string LoginWindow::ComboText() const {
    if (!accountCombo)
        return {};
    std::string text = accountCombo->Text();
    text.resize(FitToCharacters(text, AccountNameLimit - 1));
    return text;
}

void LoginWindow::SelectKind(int kind) {
    accountKind = kind != 0 ? 1 : 0;
    (accountKind == 0 ? firstRadio : secondRadio)->SetChecked(1);
    if (accountCombo) {
        ComboAccountView view(*accountCombo, passwordEdit, rememberCheck, GetHostWindow());
        accountHistory.FillAccountCombo(accountKind, selectedAccount, view);
    }
}

bool LoginWindow::ShowMessage(const char* text, int32_t buttons, int32_t resultId) {
    // The message box holds one message: another one takes the place of an unanswered delete
    // question, which is then settled without removing anything.
    if (resultId != ResultDeleteAccount)
        pendingAction = 0;
    if (plugins.ShowMessage(text, buttons, resultId))
        return true;
    LogMessage(Trace, "login window: no message box for: %s", text);
    return false;
}

void LoginWindow::ReenableHost() {
    EnableWindow(GetHostWindow(), true);
}

bool LoginWindow::HostListens() const {
    // A window its host has closed, or a library it has stopped, tells the host nothing more; the
    // window itself lives on until the call that is running returns.
    const WidgetHost* host = GetHost();
    return host != nullptr && !host->closing() && !Library().stopping;
}

HostSink* LoginWindow::ListeningSink() const {
    return HostListens() ? Library().hostSink : nullptr;
}

// ---- idle and busy --------------------------------------------------------------------------------

void LoginWindow::SetIdle(int flag) {
    bool idle = flag != 0;
    if (idle)
        busyAnimation->StopImage();
    else
        busyAnimation->PlayImage(-1, 1, false);
    loginButton->SetVisible(idle);
    cancelButton->SetVisible(!idle);
    if (accountCombo)
        EnableWindow(accountCombo->window(), idle);
    progressStrip->SetVisible(!idle);
    accountLinkButton->SetEnabled(idle);
    passwordEdit->SetEnabled(idle);
    rememberCheck->SetEnabled(idle);
    passwordLinkButton->SetEnabled(idle);
    agreementCheck->SetEnabled(idle);
    noticeCheck->SetEnabled(idle);
    noticeLabel->SetEnabled(idle);
}

void LoginWindow::StartLogin() {
    if (agreementCheck->checked == 0) {
        ShowHint(2, LoginText::AgreementHint, BelowLeft(agreementCheck));
        return;
    }
    std::string account = ComboText();
    const char* entered = passwordEdit->GetText();
    bool hasPassword = entered != nullptr && *entered != '\0';
    if (!account.empty() && hasPassword) {
        SetIdle(0);
        if (accountKind == 0) {
            accountKindSetting = 1;
        } else if (account.find('@') != std::string::npos) {
            accountKindSetting = 3;
            CopyField(mailName, account);
        } else {
            accountKindSetting = 2;
        }
        // The login goes on as soon as a probe finishes, not at the window's next frame.
        selection.SetWake([window = GetHostWindow()] { PostMessage(window, ProbeFinishedMessage, 0, 0); });
        selection.StartProbing();
    } else if (!hasPassword && !account.empty()) {
        FocusPasswordField();
        ShowHint(0, LoginText::PasswordHint, BelowLeft(passwordEdit));
    } else {
        // An empty account name is named first, also when the password is empty too.
        FocusComboEdit();
        ShowHint(0, LoginText::AccountHint, ComboHintPoint());
    }
}

bool LoginWindow::OnFrame(float frameTime) {
    if (selection.IsProbing())
        selection.CheckProbing();
    // The selection's time-out is looked at frame by frame while it probes.
    if (selection.IsProbing())
        RequestFrame();
    return DialogWidget::OnFrame(frameTime);
}

void LoginWindow::ConnectSelected() {
    if (selection.FallbackNeverAnswered()) {
        // No server answered within the selection's time-out: the session has no time-out of its
        // own, so a login sent to one of them would keep the window busy for good.
        LogMessage(Trace, "login window: no server answered; %s:%d not tried", selection.selectedHost.c_str(),
                   selection.selectedPort);
        ReturnToIdle(LoginText::NoServerAnswered);
        return;
    }
    ConnectSelected(0);
}

int LoginWindow::ConnectSelected(int) {
    if (!ready_)
        return 0;
    std::string account = ComboText();
    const char* entered = passwordEdit != nullptr ? passwordEdit->GetText() : nullptr;
    if (account.empty()) {
        FocusComboEdit();
        ShowHint(0, LoginText::AccountHint, ComboHintPoint());
        return 1;
    }
    if (entered == nullptr || *entered == '\0') {
        FocusPasswordField();
        ShowHint(0, LoginText::PasswordHint, BelowLeft(passwordEdit));
        return 1;
    }
    SetStatus(Black, "%s", LoginText::Connecting);
    std::string name = Trimmed(account);
    if (accountKind == 0) {
        CopyField(accountNameA, name);
        CopyField(accountNameB, "");
    } else {
        CopyField(accountNameB, name);
        CopyField(accountNameA, "");
    }
    CopyField(password, entered);
    loginName_ = name;
    if (accountCombo)
        SetWindowText(accountCombo->window(), name);

    const std::string& plain = machineInfo.identityText;
    MessageCipher cipher;
    std::string enciphered = cipher.EncryptTextToHex(plain);
    // The machine string is no secret: the server sees it deciphered.
    LogMessage(Trace, "machine string %s sent as %s", plain.c_str(), enciphered.c_str());
    if (HostSink* sink = ListeningSink())
        sink->OnMachineString(plain.c_str());

    requestMode = 0;
    reportingEnabled = 1;
    afterLoginRequested_ = false;
    serverReached_ = false;
    // The session keeps its own copy for the login message; this one goes as soon as it is handed on.
    std::string handedOn(password, strnlen(password, sizeof password));
    bool connecting =
        session.ConnectPlain(selection.selectedHost, static_cast<uint32_t>(selection.selectedPort), 10, 0,
                             static_cast<uint8_t>(accountKind), name, handedOn, versionText, enciphered,
                             selection.selectedSecurity);
    explicit_bzero(handedOn.data(), handedOn.size());
    if (!connecting) {
        LogMessage(Trace, "login window: the connect to %s:%d was refused at once",
                   selection.selectedHost.c_str(), selection.selectedPort);
        EndSession();
        ReturnToIdle(LoginText::CannotReach);
        return 1;
    }
    ArmSessionTimer();
    return 1;
}

void LoginWindow::ReturnToIdle(const char* status) {
    StopSessionTimer();
    busyAnimation->StopImage();
    SetIdle(1);
    // Hides the waiting window and gives the host window its input back.
    plugins.HideWaiting();
    if (status != nullptr)
        SetStatus(Black, "%s", status);
}

void LoginWindow::CancelLogin() {
    EndSession();
    selection.StopProbing();
    ReturnToIdle(LoginText::IdleStatus);
}

void LoginWindow::EndSession() {
    StopSessionTimer();
    // Closing waits for a running transport callback; what the session had already handed over is
    // then dropped, so none of it (a completed login, say) reaches the window or the host.
    session.Disconnect();
    relay.DropPending();
}

bool LoginWindow::Busy() const {
    return cancelButton != nullptr && cancelButton->IsVisible();
}

void LoginWindow::ArmSessionTimer() {
    sessionTimerArmed_ = true;
    uint32_t seconds = static_cast<uint32_t>(std::max(1, settings.sessionTimeoutSeconds));
    SetTimer(GetHostWindow(), SessionTimerId, seconds * 1000u, nullptr);
}

void LoginWindow::StopSessionTimer() {
    if (!sessionTimerArmed_)
        return;
    sessionTimerArmed_ = false;
    KillTimer(GetHostWindow(), SessionTimerId);
}

void LoginWindow::OnSessionSilent() {
    LogMessage(Trace, "login window: the server said nothing for %d s; the session ends",
               settings.sessionTimeoutSeconds);
    EndSession();
    ReturnToIdle(LoginText::ServerSilent);
}

// ---- session results ------------------------------------------------------------------------------

bool LoginWindow::OnLoginReply(const LoginReplyRecord& record) {
    switch (record.result) {
    case 0:
        return false;
    case 1:
        ShowEvent("%s", LoginText::EventAccepted);
        // The hand-off waits for the user's Yes: a No keeps this window's login to itself. While
        // the question waits the server's silence is no fault; without a box to ask it, the
        // time-out still ends the login.
        if (ShowMessage(LoginText::AcceptedQuestion, MessageButtonsYesNo, ResultLoginReply))
            StopSessionTimer();
        return true;
    case 2:
        ShowEvent("%s", LoginText::EventAccepted);
        WriteHandoff();
        NotifyParent(NoticeLoginAccepted, 0, 0);
        return true;
    default:
        ShowEvent("%s", LoginText::EventRefused);
        EndSession();
        // The refusal has an id of its own: dismissing it only gives the window back to the user.
        if (!ShowMessage(LoginText::RefusedMessage, MessageButtonsOk, ResultRefused))
            ReturnToIdle(nullptr);
        return true;
    }
}

void LoginWindow::OnProgress(int step) {
    if (step >= ProgressHelloSent)
        serverReached_ = true;
    if (step >= 1 && step <= 4)
        ShowEvent("%s", LoginText::EventConnecting);
    else if (step == 5)
        ShowEvent("%s", LoginText::EventLoggingIn);
}

void LoginWindow::OnAccountReply(const AccountReplyRecord& record) {
    char text[sizeof record.text + 1] = {};
    std::memcpy(text, record.text, strnlen(record.text, sizeof record.text));
    if (HostSink* sink = ListeningSink()) {
        if (requestMode == 0 && reportingEnabled == 1) {
            sink->OnAccountResult(static_cast<int32_t>(record.value), text);
        } else if (requestMode == 0 || requestMode == 1) {
            sink->OnSecondPhaseResult(requestMode, static_cast<int32_t>(record.value), text);
            EndSession();
        }
    }
    if (record.result == 0)
        return;
    ShowEvent(LoginText::AccountReplyFormat, record.result);
    busyAnimation->StopImage();
    SetIdle(1);
    ReenableHost();
}

void LoginWindow::DownloadDocument() {
    std::string address;
    auto setting = settingsByName.find(LoginText::DocumentSetting);
    if (setting != settingsByName.end())
        address = setting->second.value;
    if (address.empty()) {
        char value[250] = {};
        std::string file = HandoffDirectory() + LoginText::DocumentFile;
        GetPrivateProfileString(LoginText::DocumentSection, LoginText::DocumentKey, "", value, sizeof value,
                                file.c_str());
        address = value;
    }
    if (!address.empty())
        downloader.Download(address.c_str());
}

bool LoginWindow::OnLoginResult(const LoginResultRecord& reply) {
    plugins.HideWaiting();
    std::string text = LoginResultText(reply);
    AccountRecordSource source;
    source.accountTag = accountTag;
    source.accountKindSetting = accountKindSetting;
    source.password = std::string_view(password, strnlen(password, sizeof password));
    source.mailName = std::string_view(mailName, strnlen(mailName, sizeof mailName));
    if (reply.result == 0) {
        FillAccountRecord(accountRecord, reply, source);
        ComboAccountView* view = nullptr;
        std::unique_ptr<ComboAccountView> owned;
        if (accountCombo) {
            owned = std::make_unique<ComboAccountView>(*accountCombo, passwordEdit, rememberCheck,
                                                       GetHostWindow());
            view = owned.get();
        }
        accountHistory.AddToHistory(accountNameA, accountNameB, rememberCheck->checked != 0, password, view);
        accountHistory.SaveHistory();
        if (HostSink* sink = ListeningSink()) {
            char hostText[sizeof reply.text345 + 1] = {};
            std::memcpy(hostText, reply.text345, strnlen(reply.text345, sizeof reply.text345));
            sink->OnAccountText(hostText);
        }
        DownloadDocument();
        // Behind the history's write, on the file worker: nothing on screen waits for the disk.
        fileWorker.Post([] { WriteLaunchToken(); });
        SessionFrame frame;
        if (BuildLoginReport(frame, accountTag, reply))
            session.SendFrame(frame.bytes, frame.length);
        // The reply is claimed, so the session's own follow-up is the window's: without it the
        // session never finishes and the host never hears of the completed login.
        RequestAfterLoginOnce();
        ShowEvent("%s", text.c_str());
        return true;
    }
    // The status line tells it too, so a host without plug-ins still sees why.
    ShowEvent("%s", text.c_str());
    if (reply.result == 2)
        CopyField(accountNameB, std::string_view(reply.text12, strnlen(reply.text12, sizeof reply.text12)));
    bool asked;
    if (reply.result == 15 || reply.result == 14) {
        FillAccountRecord(accountRecord, reply, source);
        asked = ShowMessage(LoginText::TermsQuestion, MessageButtonsYesNoDetached,
                            reply.result == 15 ? ResultAcceptTerms : ResultDeclineTerms);
    } else {
        asked = ShowMessage(text.c_str(), MessageButtonsOkDetached, ResultNone);
        if (reply.result == 2)
            plugins.OpenAccountPage(2, FieldText(accountNameB, sizeof accountNameB));
    }
    if (!asked) {
        // Nothing can ask the user, so nothing would ever take the window out of the busy state but
        // Cancel: this login is over.
        LogMessage(Trace, "login window: status %d ends the login (no message box)", reply.result);
        EndSession();
        ReturnToIdle(nullptr);
        return true;
    }
    // The user has the next word, not the server.
    StopSessionTimer();
    return true;
}

void LoginWindow::RequestAfterLoginOnce() {
    if (afterLoginRequested_)
        return;
    afterLoginRequested_ = true;
    session.RequestAfterLogin();
    session.RequestTicket(0);
}

void LoginWindow::OnAccountExtra(const AccountExtraRecord& record) {
    RequestAfterLoginOnce();
    ApplyAccountExtras(accountRecord, record);
}

void LoginWindow::OnOtherMessage(uint16_t type, const uint8_t* payload, size_t length) {
    if (type != MsgAccountExtra)
        return;
    AccountExtraRecord record{};
    size_t kept = std::min<size_t>(length, AccountExtraRecord::MaxLength + 1);
    if (kept > 0) {
        record.kind = payload[0];
        std::memcpy(record.data, payload + 1, kept - 1);
        record.length = static_cast<uint32_t>(kept - 1);
    }
    OnAccountExtra(record);
}

void LoginWindow::OnSessionDone(int code, const char* text) {
    StopSessionTimer();
    session.Disconnect();
    // Whatever ended the session, the waiting window goes and the host window takes input again.
    plugins.HideWaiting();
    if (code != 0) {
        // Refused, reset, cut off, no cipher: the login is over either way, and the user is told in
        // plain words (the session's own text goes to the log).
        LogMessage(Trace, "login window: the session ended: %s", text != nullptr ? text : "");
        const char* status = LoginText::CannotReach;
        if (text != nullptr && std::strcmp(text, CipherUnavailableText) == 0)
            status = LoginText::CannotSecure;
        else if (serverReached_)
            status = LoginText::ConnectionLost;
        ReturnToIdle(status);
        return;
    }
    accountHistory.SaveHistory();
    bool ticked = noticeCheck->checked != 0;
    fileWorker.Post([ticked] { WriteAgreementChecked(ticked); });
    // The host (or the next instance it starts) reads the history, the remembered password and the
    // agreement once it hears of the login: the writes handed to the worker are done before it does.
    fileWorker.Flush();
    NotifyParent(NoticeLoginCompleted, ticked ? reinterpret_cast<intptr_t>(noticeRecord) : 0, 0);
    SetIdle(1);
    SetStatus(Black, "%s", LoginText::IdleStatus);
}

void LoginWindow::OnQueueState(const QueueStateRecord& record) {
    plugins.OnQueueState(record);
}

void LoginWindow::OnQueueUpdate(const QueueUpdateRecord& record) {
    plugins.OnQueueUpdate(record);
}

void LoginWindow::OnServerNotice(const ServerNoticeRecord& record) {
    plugins.OnServerNotice(record);
}

void LoginWindow::OnModalResult(int32_t resultId, int32_t button) {
    // A plug-in's answer: an entry into the library of its own.
    LibraryFrame frame;
    // The message box answers a yes/no question with Yes (6), one with a single button with OK (1):
    // both are the affirmative answer.
    bool affirmative = button == MessageResult::Ok || button == MessageResult::Yes;
    switch (resultId) {
    case ResultLoginReply:
        if (affirmative) {
            WriteHandoff();
            NotifyParent(NoticeLoginAccepted, 0, 0);
        } else {
            session.Login(0, "", "");
        }
        return;
    case ResultAcceptTerms:
    case ResultDeclineTerms:
        // The account window takes the record as it stands and decides with the server.
        if (affirmative)
            plugins.AnswerAccount(accountRecord, machineInfo.identityText.c_str(),
                                  resultId == ResultAcceptTerms);
        return;
    case ResultQueueLeft:
        if (button == 1 || button == 4) {
            plugins.HideWaiting();
            SetIdle(1);
            SetStatus(Black, "%s", LoginText::IdleStatus);
        }
        return;
    case ResultRefused:
        ReturnToIdle(nullptr);
        return;
    case ResultDeleteAccount: {
        // Any answer settles the question; only Yes removes.
        bool asked = pendingAction == 4;
        pendingAction = 0;
        if (asked && affirmative && accountCombo) {
            ComboAccountView view(*accountCombo, passwordEdit, rememberCheck, GetHostWindow());
            accountHistory.RemoveCurrentAccount(accountKind, view);
            SendMessage(accountCombo->window(), native::CB_SETCURSEL, static_cast<WParam>(-1), 0);
            accountHistory.FillAccountCombo(accountKind, selectedAccount, view);
        }
        return;
    }
    default:
        // A plain message (a failed login's text): its OK gives the window back to the user. Only
        // the delete question's own answer ever removes an account.
        if (affirmative)
            SetIdle(1);
    }
}

// ---- hand-off -------------------------------------------------------------------------------------

void LoginWindow::WriteHandoff() {
    std::string name = ComboText();
    postern::WriteHandoff(secondRadio->checked != 0, name,
                          std::string_view(password, strnlen(password, sizeof password)));
}

int LoginWindow::AutoLoginFromHandoff() {
    if (!ready_)
        return 0;
    HandoffLogin login;
    if (!TakeHandoff(login))
        return 0;
    SelectKind(login.accountKind);
    if (accountCombo)
        SetWindowText(accountCombo->window(), login.accountName);
    passwordEdit->SetText(login.password.c_str());
    StartLogin();
    return 1;
}

// ---- input ----------------------------------------------------------------------------------------

void LoginWindow::CheckCapsLockOnKey() {
    uint8_t keys[256] = {};
    GetKeyboardState(keys);
    if (CapsLockHintOnKeyDown(keys[VK_CAPITAL])) {
        ShowHint(0, LoginText::CapsLockHint, BelowLeft(passwordEdit));
        passwordEdit->SetRole(FocusRole);
    } else {
        HideHint();
    }
}

int LoginWindow::KeyFilter(const Msg* message) {
    if (message == nullptr || !ready_)
        return 0;
    if (plugins.OfferToBrowser(message))
        return 1;
    // Escape on the login window cancels a running login as Cancel does.
    if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE && Busy() &&
        (message->hwnd == GetHostWindow() || IsChild(GetHostWindow(), message->hwnd))) {
        CancelLogin();
        return 1;
    }
    if (message->message == WM_KEYDOWN && passwordEdit != nullptr && GetRole(FocusRole) == passwordEdit &&
        message->hwnd == GetHostWindow())
        CheckCapsLockOnKey();
    return 0;
}

LResult LoginWindow::OnNotify(Widget* sender, unsigned code, WParam wParam, LParam lParam) {
    if (!ready_)
        return DialogWidget::OnNotify(sender, code, wParam, lParam);
    if (code == NotifyButtonClicked || code == NotifyCheckBoxClicked) {
        HideHint();
        if (sender == closeButton)
            CloseHostWindow();
        else if (sender == loginButton)
            StartLogin();
        else if (sender == firstRadio)
            SelectKind(0);
        else if (sender == secondRadio)
            SelectKind(1);
        else if (sender == cancelButton)
            CancelLogin();
        else if (sender == accountLinkButton)
            plugins.OpenAccountLink();
        else if (sender == passwordLinkButton)
            plugins.OpenPasswordLink();
        // The agreement box is read by StartLogin.
        return 0;
    }
    if (sender == passwordEdit && passwordEdit != nullptr) {
        switch (code) {
        case NotifyEditEnter:
            StartLogin();
            break;
        case NotifyMouseEntered:
            passwordFrame->SetVisible(true);
            break;
        case NotifyMouseLeft:
            passwordFrame->SetVisible(false);
            break;
        case NotifyEditTab:
            FocusComboEdit();
            break;
        case NotifyEditFocus:
            if (wParam == 1) {
                HideHint();
                uint8_t keys[256] = {};
                GetKeyboardState(keys);
                if (CapsLockHintOnFocus(keys[VK_CAPITAL])) {
                    ShowHint(0, LoginText::CapsLockHint, BelowLeft(passwordEdit));
                    passwordEdit->SetRole(FocusRole);
                }
            }
            break;
        case NotifyPasswordChar:
            HideHint();
            break;
        case NotifyEditRefused:
            // A password is never sent other than typed: a character it cannot hold is refused, and
            // said so.
            ShowHint(0, LoginText::PasswordCharacterHint, BelowLeft(passwordEdit));
            break;
        default:
            break;
        }
        return 0;
    }
    if (sender == statusLabel && statusLabel != nullptr &&
        (code == NotifyMouseEntered || code == NotifyMouseLeft)) {
        pointerOnStatus_ = code == NotifyMouseEntered;
        if (pointerOnStatus_)
            ShowStatusTip();
        else
            HideStatusTip();
        return 0;
    }
    if (sender == noticeLabel && noticeLabel != nullptr && code == NotifyLeftButton && wParam == MouseDown) {
        HideHint();
        noticeCheck->SetChecked(1);
        StartLogin();
        return 0;
    }
    return DialogWidget::OnNotify(sender, code, wParam, lParam);
}

void LoginWindow::OnLeftButton(int x, int y, MouseAction action) {
    if (action == MouseDown && y <= DragBandHeight) {
        HideHint();
        BeginWindowDrag();
        return;
    }
    DialogWidget::OnLeftButton(x, y, action);
}

// ---- window messages ------------------------------------------------------------------------------

void LoginWindow::StartSecondPhase() {
    // The ticket was issued to the name this login sent, whole: the account record keeps a copy cut
    // to its field (31 bytes), which a longer name would fail the server's check with.
    session.ConnectWithTicket(selection.defaultHost, selection.defaultPort, 10, 0, loginName_,
                              accountRecord.ticket, static_cast<uint32_t>(requestMode),
                              machineInfo.identityText);
}

void LoginWindow::OnComboCommand(unsigned notification) {
    HideHint();
    if (!accountCombo)
        return;
    platform::WindowHandle combo = accountCombo->window();
    if (notification == skin::DeleteEntryNotification) {
        pendingAction = 4;
        std::string question =
            FormatBounded(StatusFormatCapacity, LoginText::DeleteQuestionFormat, ComboText().c_str());
        if (!ShowMessage(question.c_str(), MessageButtonsYesNoDetached, ResultDeleteAccount))
            pendingAction = 0;
    } else if (notification == native::CBN_SELCHANGE) {
        LResult index = SendMessage(combo, native::CB_GETCURSEL, 0, 0);
        if (index < 0)
            return;
        char name[AccountNameLimit] = {};
        LResult length = SendMessage(combo, native::CB_GETLBTEXTLEN, static_cast<WParam>(index), 0);
        if (length < 0 || static_cast<size_t>(length) >= sizeof name)
            return;
        SendMessage(combo, native::CB_GETLBTEXT, static_cast<WParam>(index), reinterpret_cast<LParam>(name));
        ComboAccountView view(*accountCombo, passwordEdit, rememberCheck, GetHostWindow());
        accountHistory.SelectAccount(name, accountKind, view, selectedAccount);
    } else if (notification == native::CBN_EDITUPDATE) {
        accountCombo->AutoComplete();
    }
}

LResult LoginWindow::OnComboNotify(WParam code, LParam lParam) {
    switch (code) {
    case skin::ComboEnterCode:
        StartLogin();
        break;
    case skin::ComboTabCode:
        SetFocus(GetHostWindow());
        passwordEdit->SetRole(FocusRole);
        break;
    case skin::ComboRefusedCode:
        ShowHint(0, lParam == 1 ? LoginText::AccountLimitHint : LoginText::AccountCharacterHint,
                 ComboHintPoint());
        break;
    case skin::ComboTextCode: {
        if (lParam != 1)
            break;
        std::string name = ComboText();
        AccountEntry* entry = accountHistory.FindAccount(name.c_str(), accountKind);
        if (entry != nullptr && entry->hasPassword == 1)
            passwordEdit->SetText(entry->passwordText);
        else
            passwordEdit->Clear();
        break;
    }
    default:
        break;
    }
    return 0;
}

LResult LoginWindow::OnWindowMessage(unsigned message, WParam wParam, LParam lParam) {
    WidgetHost* host = GetHost();
    if (!ready_)
        return host != nullptr ? host->DispatchHostMessage(message, wParam, lParam) : 0;
    if (message == ParentNotifyMessage) {
        // The server said something: its silence starts again from now.
        if (sessionTimerArmed_)
            ArmSessionTimer();
        return relay.HandleMessage(wParam, lParam);
    }
    if (message == WM_TIMER && wParam == SessionTimerId) {
        if (sessionTimerArmed_)
            OnSessionSilent();
        return 0;
    }
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE && Busy()) {
        CancelLogin();
        return 0;
    }
    if (message == PluginEventMessage)
        return plugins.HandleEventMessage(wParam, lParam);
    if (message == ProbeFinishedMessage) {
        if (selection.IsProbing())
            selection.CheckProbing();
        return 0;
    }
    // 5 is also the window system's own size message: only one a program sent asks for the second
    // phase, so a resize or a minimise never logs in.
    if (message == WM_SIZE && !InWindowSystemMessage()) {
        if (requestMode == 0)
            reportingEnabled = 0;
        requestMode = static_cast<int32_t>(wParam);
        StartSecondPhase();
        return 0;
    }
    if (message == WM_COMMAND && accountCombo &&
        static_cast<platform::WindowHandle>(static_cast<uintptr_t>(lParam)) == accountCombo->window()) {
        OnComboCommand(static_cast<unsigned>(wParam >> 16));
        return 0;
    }
    if (message == WM_COMMAND && modeCombo &&
        static_cast<platform::WindowHandle>(static_cast<uintptr_t>(lParam)) == modeCombo->window()) {
        if ((wParam >> 16) == native::CBN_SELCHANGE) {
            LResult index = SendMessage(modeCombo->window(), native::CB_GETCURSEL, 0, 0);
            LResult count = SendMessage(modeCombo->window(), native::CB_GETCOUNT, 0, 0);
            if (index >= 0 && index < count)
                SelectKind(static_cast<int>(index));
        }
        return 0;
    }
    if (message == skin::ComboNotifyMessage)
        return OnComboNotify(wParam, lParam);
    return host != nullptr ? host->DispatchHostMessage(message, wParam, lParam) : 0;
}

std::string LoginWindow::NamedSetting(const char* name) {
    auto setting = settingsByName.find(name != nullptr ? name : "");
    return setting != settingsByName.end() ? setting->second.value : std::string();
}

void LoginWindow::LoginFromPage(const std::string& pagePassword) {
    SelectKind(0);
    passwordEdit->SetText(pagePassword.c_str());
    StartLogin();
}

void LoginWindow::WipeSecrets() {
    WipeAccountRecord(accountRecord);
    Wipe(password, sizeof password);
}

} // namespace postern
