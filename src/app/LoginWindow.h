#pragma once
// The login window: the one content of the library's host window. It is a widget tree of its own
// (the DialogWidget base is what the host holds) with two skinned combo boxes, a balloon tip and the
// banner's browser window as native children, the sink of its session connection, the sink of the
// results of its message boxes and the host of its plug-in windows.
//
// For the user-interface thread only.
#include "accounts/AccountHistory.h"
#include "accounts/MachineInfo.h"
#include "app/DialogWidget.h"
#include "app/LoginPlugins.h"
#include "app/LoginSettings.h"
#include "app/ModalResultSink.h"
#include "app/NoticeFile.h"
#include "app/SessionEventRelay.h"
#include "native/GdiObjects.h"
#include "net/FileDownloader.h"
#include "net/ServerSelection.h"
#include "platform/os/Memory.h"
#include "session/SessionHandle.h"
#include "skin/BalloonTip.h"
#include "support/SerialWorker.h"

#include <postern/AccountRecord.h>
#include <postern/HostSink.h>
#include <postern/Types.h>

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

namespace postern {

class BannerView;
class FrameBox;
class GlyphFont;
class ImageButton;
class ImageCheckBox;
class PasswordEdit;
class TextLabel;
namespace skin {
class SkinComboBox;
}

// Posted to the login window from a transport's thread when a server probe has finished: the window
// steps its server selection at once.
constexpr unsigned ProbeFinishedMessage = 0x2402;

// The skin's names for the login window (docs/login-window.md).
namespace LoginSkin {
constexpr const char* WindowName = "loginWindow";
constexpr const char* Background = "login.background";
constexpr const char* Busy = "login.busy";
constexpr const char* Close = "login.close";
constexpr const char* Login = "login.login";
constexpr const char* Cancel = "login.cancel";
constexpr const char* AccountLink = "login.account_link";
constexpr const char* PasswordLink = "login.password_link";
constexpr const char* Remember = "login.remember";
constexpr const char* Agreement = "login.agreement";
constexpr const char* Notice = "login.notice";
constexpr const char* FirstRadio = "login.first_radio";
constexpr const char* SecondRadio = "login.second_radio";
constexpr const char* PasswordFrame = "login.password_frame";
constexpr const char* Progress = "login.progress";
// The native windows' skin files, found through the mounted skin package.
constexpr const char* BalloonSkin = "skin/balloon.xml";
constexpr const char* ComboSkin = "skin/combo.xml";
} // namespace LoginSkin

// Fixed sizes and places of the layout.
namespace LoginLayout {
constexpr int Width = 397;
constexpr int Height = 286;
constexpr int CornerEllipse = 20;
constexpr int NoticeLabelMaxWidth = 230;
constexpr int AccountComboId = 8212;
constexpr int ModeComboId = 8213;
} // namespace LoginLayout

// Fixed texts of the window.
namespace LoginText {
constexpr const char* FontFace = "Sans";
constexpr const char* ComboHint = "Account or e-mail";
constexpr const char* ModeItems[2] = {"Account", "E-mail"};
constexpr const char* Caption = "Account";
constexpr const char* IdleStatus = "Ready";
constexpr const char* NoNotice = NoticeFallbackText;
// The behaviour's texts (docs/login-window.md lists them).
constexpr const char* AgreementHint = "Accept the terms.";
constexpr const char* PasswordHint = "Password missing.";
constexpr const char* AccountHint = "Account missing.";
constexpr const char* CapsLockHint = "Caps Lock is on.";
constexpr const char* AccountCharacterHint = "This character cannot be used in an account name.";
constexpr const char* PasswordCharacterHint = "Passwords take only ASCII letters, digits and signs.";
constexpr const char* AccountLimitHint = "The account name cannot be any longer.";
constexpr const char* Connecting = "Connecting to the login server...";
constexpr const char* EventConnecting = "Connecting...";
constexpr const char* EventLoggingIn = "Checking the account...";
constexpr const char* EventAccepted = "Login accepted.";
constexpr const char* EventRefused = "The login was refused.";
constexpr const char* AcceptedQuestion = "The login was accepted. Close the login window?";
constexpr const char* RefusedMessage = "The server refused the login. Please try again.";
constexpr const char* AccountReplyFormat = "Account service answered %d.";
constexpr const char* NoServerAnswered = "No login server answered.";
constexpr const char* TermsQuestion = "Do you accept the updated terms of use?";
constexpr const char* DeleteQuestionFormat = "Remove the account \"%s\" from the list?";
// How a session that ended on its own is told on the status line.
// Short enough to show whole.
constexpr const char* CannotReach = "Cannot reach the server.";
constexpr const char* ConnectionLost = "The connection was lost.";
constexpr const char* CannotSecure = "Cannot secure the connection.";
constexpr const char* ServerSilent = "The server did not answer.";
// Where the address of the document downloaded after a login is found.
constexpr const char* DocumentSetting = "noticeUrl";
constexpr const char* DocumentFile = "postern-host.ini";
constexpr const char* DocumentSection = "Notice";
constexpr const char* DocumentKey = "Address";
} // namespace LoginText

class LoginWindow final : public SessionSink,
                          public DialogWidget,
                          public ModalResultSink,
                          public SelectionOwner,
                          public LoginPluginHost {
public:
    static const WidgetClassInfo ClassInfo;

    LoginWindow();
    ~LoginWindow() override;

    const WidgetClassInfo* GetClassInfo() const override { return &ClassInfo; }

    // The window's content when the host holds a login window, else null.
    static LoginWindow* FromContent(Widget* content);

    // ---- construction and layout ----
    bool OnInit(int width, int height) override; // BuildWidgets
    bool BuildWidgets(int width, int height);
    void OnHostResized(int width, int height) override;
    // The window holds the message-hook role: the host's messages come here first.
    platform::LResult OnWindowMessage(unsigned message, platform::WParam wParam,
                                      platform::LParam lParam) override;

    // ---- operations the controller calls ----
    // The login request to the selected server; returns 1.
    int ConnectSelected(int unused);
    // The selection's decision: the login request, or back to idle when the chosen server never
    // answered its probe.
    void ConnectSelected() override;
    // Keyboard filter of PreTranslate; non-zero when the message was consumed.
    int KeyFilter(const platform::Msg* message);
    // Reloads the notice line; 1 when the notice file was read.
    int RefreshNotice();
    // The hand-off login; 1 when a login started.
    int AutoLoginFromHandoff();
    // Stores the version text sent with every login.
    void SetVersionText(const char* text);
    // The banner shows the address; false without a banner or for an empty address.
    bool NavigateBanner(const char* address);
    // Sends ParentNotifyMessage with the notice to the window this login window was opened for.
    void NotifyParent(int32_t code, intptr_t value1, intptr_t value2);

    // The idle (1) or busy (0) state of the widgets.
    void SetIdle(int flag);
    // The login command: checks the fields and the agreement, then starts the server selection.
    void StartLogin() override;
    void CancelLogin();
    void WriteHandoff();
    // Runs the server selection; called every frame.
    bool OnFrame(float frameTime) override;

    // ---- status line ----
    // Texts from a server are only ever arguments, never the format.
    void SetStatus(uint32_t colour, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void ShowStatus(const char* text) override;
    void ShowEvent(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The full text of the last status line that was cut (empty when it was shown whole). It is the
    // status label's hover tip: shown while the pointer rests on the label.
    const std::string& StatusTip() const { return statusTip_; }

    // ---- session results (on the user-interface thread, through the relay) ----
    void OnSessionDone(int code, const char* text) override;
    bool OnLoginReply(const LoginReplyRecord& record) override;
    bool OnLoginResult(const LoginResultRecord& record) override;
    void OnAccountReply(const AccountReplyRecord& record) override;
    void OnAccountExtra(const AccountExtraRecord& record) override;
    void OnOtherMessage(uint16_t type, const uint8_t* payload, size_t length) override;
    void OnProgress(int step) override;
    // The queue and the server's notices belong to the plug-in windows.
    void OnQueueState(const QueueStateRecord& record) override;
    void OnQueueUpdate(const QueueUpdateRecord& record) override;
    void OnServerNotice(const ServerNoticeRecord& record) override;
    void OnModalResult(int32_t resultId, int32_t button) override;

    // ---- what the plug-in side asks of the window ----
    platform::WindowHandle PluginParent() override { return GetHostWindow(); }
    ModalResultSink* ResultSink() override { return this; }
    int32_t WebMode() override { return settings.webMode; }
    std::string AccountPageUrl() override { return settings.accountPageUrl; }
    std::string NamedSetting(const char* name) override;
    // Back or Leave in the queue: the login ends as with Cancel.
    void ReturnToIdle() override { CancelLogin(); }
    void LoginFromPage(const std::string& pagePassword) override;
    int SendFrame(uint8_t* frame, size_t length) override { return session.SendFrame(frame, length); }
    int SendNamed(uint32_t value, const std::string& text) override { return session.SendNamed(value, text); }
    void Disconnect() override { EndSession(); }

    // ---- input ----
    platform::LResult OnNotify(Widget* sender, unsigned code, platform::WParam wParam,
                               platform::LParam lParam) override;
    void OnLeftButton(int x, int y, MouseAction action) override;
    // The window is going away: the record with the password does not outlive it.
    void WipeSecrets();

    // Hints as shown, for the owner's checks: the text and the screen point, or empty when hidden.
    std::string hintText;
    platform::Point hintPoint{0, 0};
    // The status label's tip as shown, or empty when hidden.
    std::string shownStatusTip;

    // ---- fields ----
    LoginSettings settings;
    // Declared before the session: the session goes first (it waits for running callbacks), then
    // the relay frees what is still queued.
    SessionEventRelay relay;
    SessionHandle session;
    char accountNameA[128] = {};
    // The password as entered, until the window goes (the hand-off may still need it): kept where it
    // is never swapped out or written into a core dump.
    struct PasswordText {
        char text[128];
    };
    platform::SecretBox<PasswordText> passwordBox;
    char (&password)[128] = passwordBox->text;
    char accountNameB[128] = {};
    // The account name the last login sent, as the second phase must present it.
    std::string loginName_;
    int32_t accountTag = 0;
    AccountHistory accountHistory;
    // File and store writes of a login, in order, off the window's thread. After accountHistory: the
    // history's tasks use its store state, so the worker runs what is left and ends before the history
    // goes (the history hands nothing over while it is destroyed).
    SerialWorker fileWorker;
    MachineInfo machineInfo;
    // The host reads the record (its password and ticket) for as long as the window lives: it is kept
    // where it is never swapped out or written into a core dump.
    platform::SecretBox<AccountRecord> accountRecordBox;
    AccountRecord& accountRecord = *accountRecordBox;
    std::string versionText;
    int32_t requestMode = 0;
    int32_t reportingEnabled = 1;
    ServerSelection selection;
    SettingMap settingsByName;
    int32_t accountKindSetting = 1;
    char mailName[128] = {};

    BannerView* bannerView = nullptr;
    DialogWidget* busyAnimation = nullptr;
    ImageButton* closeButton = nullptr;
    PasswordEdit* passwordEdit = nullptr;
    FrameBox* passwordFrame = nullptr;
    ImageButton* accountLinkButton = nullptr;
    ImageButton* loginButton = nullptr;
    ImageButton* cancelButton = nullptr;
    ImageButton* passwordLinkButton = nullptr;
    ImageCheckBox* rememberCheck = nullptr;
    ImageCheckBox* noticeCheck = nullptr;
    ImageCheckBox* agreementCheck = nullptr;
    TextLabel* statusLabel = nullptr;
    TextLabel* noticeLabel = nullptr;
    ImageCheckBox* firstRadio = nullptr;
    ImageCheckBox* secondRadio = nullptr;
    TextLabel* captionLabel = nullptr;
    Widget* progressStrip = nullptr;

    std::unique_ptr<skin::SkinComboBox> accountCombo;
    std::unique_ptr<skin::SkinComboBox> modeCombo;
    skin::BalloonTip balloon;
    // The status label's tip: a balloon of its own, so a hint and the tip never replace each other.
    // Made again when a tip needs another width (the balloon's size is fixed at creation).
    std::unique_ptr<skin::BalloonTip> statusBalloon;
    uint32_t balloonDelay = 0;
    // Each combo box has a font of its own; both are deleted with the window.
    native::FontHandle comboFont = native::FontHandle::None;
    native::FontHandle modeComboFont = native::FontHandle::None;
    std::unique_ptr<GlyphFont> labelFont;
    uint8_t noticeRecord[NoticeRecordSize] = {};
    std::string lastAccountName;
    std::string lastAccountName2;
    int32_t lastAccountKind = 1;
    std::string selectedAccount;
    int32_t pendingAction = 0;
    int32_t accountKind = 0;
    int32_t agreementSetting = 0;
    FileDownloader downloader;
    // The plug-in windows (message box, waiting window, notice, account window, pop-up browser) and
    // the state that goes with them (stateCode, noticeA, noticeB). Missing plug-ins show nothing.
    LoginPlugins plugins{*this};

private:
    bool CreateCombos();
    bool CreateWidgets();
    // The notice label's width rule: measured first, cut to the limit with auto-size off when wider.
    void FitNoticeLabel();
    platform::WindowHandle ParentWindow() const;
    // Whether the host still hears from this window, and its sink while it does.
    bool HostListens() const;
    HostSink* ListeningSink() const;
    void ShowHint(int direction, const char* text, platform::Point at);
    void HideHint();
    platform::Point BelowLeft(Widget* widget) const;
    platform::Point ComboHintPoint() const;
    void FocusComboEdit();
    void FocusPasswordField();
    std::string ComboText() const;
    void SelectKind(int kind);
    // False when no message box could show it.
    bool ShowMessage(const char* text, int32_t buttons, int32_t resultId);
    void ReenableHost();
    // The idle widget states, the host window enabled again and the status line (null: unchanged).
    void ReturnToIdle(const char* status);
    // The window's own end of the session (Cancel, a refusal, Back or Leave in the queue, silence):
    // the connection closes and what it had already handed over is dropped, so nothing of it reaches
    // the window or the host afterwards.
    void EndSession();
    // A login is running (Cancel is shown).
    bool Busy() const;
    // The session's time-out (LoginSettings::sessionTimeoutSeconds) runs while the window waits for
    // the server and starts again with each thing the server says.
    void ArmSessionTimer();
    void StopSessionTimer();
    void OnSessionSilent();
    bool sessionTimerArmed_ = false;
    // The current session got as far as the server (for the text its end shows).
    bool serverReached_ = false;
    void OnComboCommand(unsigned notification);
    platform::LResult OnComboNotify(platform::WParam code, platform::LParam lParam);
    void StartSecondPhase();
    void CheckCapsLockOnKey();
    void DownloadDocument();
    void ShowLine(uint32_t colour, const std::string& text);
    void ShowStatusTip();
    void HideStatusTip();
    bool pointerOnStatus_ = false;
    void RequestAfterLoginOnce();
    bool afterLoginRequested_ = false;

    std::string statusTip_;
    // The line as last shown, so that an unchanged one is not shown (nor told) again.
    bool lineShown_ = false;
    std::string shownLine_;
    uint32_t shownColour_ = 0;

    bool built_ = false;
    // Every widget exists: the behaviour answers input and session events only from then on.
    bool ready_ = false;
};

} // namespace postern
