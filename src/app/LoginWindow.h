#pragma once
// The login window: the one content of the library's host window. It is a widget tree of its own
// (the DialogWidget base is what the host holds) with two skinned combo boxes, a balloon tip and the
// banner's browser window as native children, the sink of its session connection, and the sink of
// the results of its message boxes.
//
// For the user-interface thread only.
#include "accounts/AccountHistory.h"
#include "accounts/MachineInfo.h"
#include "app/DialogWidget.h"
#include "app/LoginPluginCalls.h"
#include "app/LoginSettings.h"
#include "app/ModalResultSink.h"
#include "app/PluginModule.h"
#include "app/SessionEventRelay.h"
#include "native/GdiObjects.h"
#include "net/FileDownloader.h"
#include "net/ServerSelection.h"
#include "session/SessionHandle.h"
#include "skin/BalloonTip.h"

#include <postern/AccountRecord.h>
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
constexpr int BrowserPluginWidth = 491;
constexpr int BrowserPluginHeight = 440;
} // namespace LoginLayout

// Fixed texts of the window.
namespace LoginText {
constexpr const char* FontFace = "Sans";
constexpr const char* ComboHint = "Account or e-mail";
constexpr const char* ModeItems[2] = {"Account", "E-mail"};
constexpr const char* Caption = "Account";
constexpr const char* IdleStatus = "Ready";
constexpr const char* NoNotice = "Notices after login";
// The behaviour's texts (docs/login-window.md lists them).
constexpr const char* AgreementHint = "Accept the terms.";
constexpr const char* PasswordHint = "Password missing.";
constexpr const char* AccountHint = "Account missing.";
constexpr const char* CapsLockHint = "Caps Lock is on.";
constexpr const char* Connecting = "Connecting to the login server...";
constexpr const char* EventConnecting = "Connecting...";
constexpr const char* EventLoggingIn = "Checking the account...";
constexpr const char* EventAccepted = "Login accepted.";
constexpr const char* EventRefused = "The login was refused.";
constexpr const char* AcceptedQuestion = "The login was accepted. Close the login window?";
constexpr const char* RefusedMessage = "The server refused the login. Please try again.";
constexpr const char* AccountReplyFormat = "Account service answered %d.";
constexpr const char* TermsQuestion = "Do you accept the updated terms of use?";
constexpr const char* DeleteQuestion = "Remove this account from the list?";
// Where the address of the document downloaded after a login is found.
constexpr const char* DocumentSetting = "noticeUrl";
constexpr const char* DocumentFile = "postern-host.ini";
constexpr const char* DocumentSection = "Notice";
constexpr const char* DocumentKey = "Address";
constexpr const char* NoticeFormat = "Notice: %s";
constexpr const char* BrowserPluginModule = "libpostern-browser.so";
constexpr const char* BrowserPluginWindow = "popupBrowser";
} // namespace LoginText

class LoginWindow final : public SessionSink,
                          public DialogWidget,
                          public ModalResultSink,
                          public SelectionOwner {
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
    void ConnectSelected() override { ConnectSelected(0); }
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
    void StartLogin();
    void CancelLogin();
    void WriteHandoff();
    // Runs the server selection; called every frame.
    bool OnFrame(float frameTime) override;

    // ---- status line ----
    // Texts from a server are only ever arguments, never the format.
    void SetStatus(uint32_t colour, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void ShowStatus(const char* text) override;
    void ShowEvent(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The full text of the last status line that was cut (empty when it was shown whole).
    const std::string& StatusTip() const { return statusTip_; }

    // ---- session results (on the user-interface thread, through the relay) ----
    void OnSessionDone(int code, const char* text) override;
    bool OnLoginReply(const LoginReplyRecord& record) override;
    bool OnLoginResult(const LoginResultRecord& record) override;
    void OnAccountReply(const AccountReplyRecord& record) override;
    void OnAccountExtra(const AccountExtraRecord& record) override;
    void OnOtherMessage(uint16_t type, const uint8_t* payload, size_t length) override;
    void OnProgress(int step) override;
    void OnModalResult(int32_t resultId, int32_t button) override;

    // ---- input ----
    platform::LResult OnNotify(Widget* sender, unsigned code, platform::WParam wParam,
                               platform::LParam lParam) override;
    void OnLeftButton(int x, int y, MouseAction action) override;
    // The window is going away: the record with the password does not outlive it.
    void WipeSecrets();

    // The plug-in windows the login asks for, or null (no message boxes).
    LoginPluginCalls* plugins = nullptr;
    // Hints as shown, for the owner's checks: the text and the screen point, or empty when hidden.
    std::string hintText;
    platform::Point hintPoint{0, 0};

    // ---- fields ----
    LoginSettings settings;
    int32_t stateCode = -1;
    // Declared before the session: the session goes first (it waits for running callbacks), then
    // the relay frees what is still queued.
    SessionEventRelay relay;
    SessionHandle session;
    char accountNameA[128] = {};
    char password[128] = {};
    char accountNameB[128] = {};
    int32_t accountTag = 0;
    AccountHistory accountHistory;
    MachineInfo machineInfo;
    AccountRecord accountRecord = {};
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
    uint32_t balloonDelay = 0;
    // Each combo box has a font of its own; both are deleted with the window.
    native::FontHandle comboFont = native::FontHandle::None;
    native::FontHandle modeComboFont = native::FontHandle::None;
    std::unique_ptr<GlyphFont> labelFont;
    PluginModule browserPlugin;
    uint8_t noticeRecord[NoticeRecordSize] = {};
    std::string lastAccountName;
    std::string lastAccountName2;
    int32_t lastAccountKind = 1;
    std::string selectedAccount;
    int32_t noticeA = 0;
    int32_t noticeB = 0;
    int32_t pendingAction = 0;
    int32_t accountKind = 0;
    int32_t agreementSetting = 0;
    FileDownloader downloader;

private:
    bool CreateCombos();
    bool CreateWidgets();
    void LoadBrowserPlugin();
    // The notice label's width rule: measured first, cut to the limit with auto-size off when wider.
    void FitNoticeLabel();
    platform::WindowHandle ParentWindow() const;
    void ShowHint(int direction, const char* text, platform::Point at);
    void HideHint();
    platform::Point BelowLeft(Widget* widget) const;
    platform::Point ComboHintPoint() const;
    void FocusComboEdit();
    std::string ComboText() const;
    void SelectKind(int kind);
    void ShowMessage(const char* text, int32_t buttons, int32_t resultId);
    void ReenableHost();
    void OnComboCommand(unsigned notification);
    platform::LResult OnComboNotify(platform::WParam code, platform::LParam lParam);
    void StartSecondPhase();
    void CheckCapsLockOnKey();
    void DownloadDocument();
    void ShowLine(uint32_t colour, const std::string& text);
    void RequestAfterLoginOnce();
    bool afterLoginRequested_ = false;

    std::string statusTip_;

    bool built_ = false;
    // Every widget exists: the behaviour answers input and session events only from then on.
    bool ready_ = false;
};

} // namespace postern
