/*
 * Builds and lays out the login window. The constructor gathers machine data and loads the combo
 * and balloon skins. BuildWidgets runs once; it attaches the session relay and creates the native
 * combos. It loads the server configuration, settings and last account, then creates the skinned
 * widgets, the account history and the notice, and marks the window ready last. OnHostResized
 * places each widget at fixed coordinates and rounds the host window's corners, while
 * FitNoticeLabel caps the notice line's width. The destructor stops session events first, then
 * removes plug-in windows, combos, fonts and secrets.
 */
#include "app/LoginWindow.h"

#include "app/ComboAccountView.h"
#include "app/FrameBox.h"
#include "app/PasswordEdit.h"
#include "app/widgets/BannerView.h"
#include "app/widgets/ImageButton.h"
#include "app/widgets/ImageCheckBox.h"
#include "native/ControlConstants.h"
#include "platform/os/Module.h"
#include "platform/window/LibraryResources.h"
#include "platform/window/WindowConstants.h"
#include "res/GlyphFont.h"
#include "res/Paths.h"
#include "skin/SkinComboBox.h"
#include "skin/SkinLibrary.h"
#include "support/Logger.h"
#include "ui/controls/TextLabel.h"
#include "ui/core/WidgetHost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace postern {

using namespace platform;

// The class record names DialogWidget's as its parent, which is what lets FromContent check
// IsKindOf before casting.
const WidgetClassInfo LoginWindow::ClassInfo{"LoginWindow", 0, &DialogWidget::ClassInfo};

namespace {

constexpr uint32_t Black = 0xFF000000u;
constexpr uint32_t Blue = 0xFF0000FFu;

// The account combo: WS_CHILD, WS_VSCROLL, CBS_DROPDOWN, CBS_OWNERDRAWVARIABLE, CBS_AUTOHSCROLL,
// CBS_HASSTRINGS; the mode combo is the same as a drop-down list.
constexpr uint32_t AccountComboStyle = 0x40200262;
constexpr uint32_t ModeComboStyle = 0x40200263;

// The hand cursor comes from this module's own resources, not from the system set.
CursorHandle HandCursor() {
    return LoadCursor(ThisModule(), LibraryHandCursorId);
}

// Passed to GatherMachineInfo as its work-area reader; false when the system query fails, leaving
// area untouched.
bool ReadWorkArea(WorkAreaRect& area) {
    Rect rect;
    if (!SystemParametersInfo(SPI_GETWORKAREA, 0, &rect, 0))
        return false;
    area = WorkAreaRect{rect.left, rect.top, rect.right, rect.bottom};
    return true;
}

// Adds a created widget to the window at (0, 0); null (the widget deleted) when it was not created
// or the window refuses it.
template <class T> T* Attach(Widget& window, std::unique_ptr<T> widget, bool created) {
    if (!created)
        return nullptr;
    return static_cast<T*>(window.AddChild(std::unique_ptr<Widget>(std::move(widget)), 0, 0));
}

// Each call makes a new font object at height 12 and normal weight; snprintf cuts the face name to
// the LogFont buffer.
native::FontHandle CreateComboFont() {
    LogFont font;
    font.height = 12;
    font.weight = FW_NORMAL;
    font.charSet = DEFAULT_CHARSET;
    std::snprintf(font.faceName, sizeof font.faceName, "%s", LoginText::FontFace);
    return native::CreateFontIndirect(font);
}

} // namespace

// The relay starts without a window and is attached to the host in BuildWidgets; the session gets
// the relay as its sink.
LoginWindow::LoginWindow() : relay(platform::WindowHandle::None, *this), session(&relay), selection(*this) {
    GatherMachineInfo(machineInfo, ReadWorkArea);
    // Relative names: the pack file system looks on disk against the base folder first, then in the
    // mounted skin package. A resolved absolute path would never reach the package.
    for (const char* skinFile : {LoginSkin::BalloonSkin, LoginSkin::ComboSkin})
        if (!skin::SkinLibrary::Instance().LoadSkin(skinFile))
            LogMessage(Trace, "login window: skin file %s not loaded", skinFile);
}

LoginWindow::~LoginWindow() {
    // No session event reaches a window that is going; the session itself goes after this body.
    relay.Detach();
    session.Disconnect();
    // The plug-ins' windows are owned by the host window: they go before it does.
    plugins.UnloadAll();
    // A native combo window is destroyed only while it is still a valid window; the C++ object is
    // freed either way.
    for (std::unique_ptr<skin::SkinComboBox>* combo : {&accountCombo, &modeCombo}) {
        if (*combo && IsWindow((*combo)->window()))
            DestroyWindow((*combo)->window());
        combo->reset();
    }
    for (native::FontHandle font : {comboFont, modeComboFont})
        if (font != native::FontHandle::None)
            native::DeleteFont(font);
    // Wiped last, once the session and plug-ins that could still read the record are gone.
    WipeSecrets();
}

LoginWindow* LoginWindow::FromContent(Widget* content) {
    if (content == nullptr || !content->IsKindOf(&ClassInfo))
        return nullptr;
    // The cast goes through DialogWidget, the base the host holds, so the pointer is adjusted to
    // the enclosing LoginWindow.
    return static_cast<LoginWindow*>(static_cast<DialogWidget*>(content));
}

bool LoginWindow::OnInit(int width, int height) {
    return BuildWidgets(width, height);
}

bool LoginWindow::BuildWidgets(int, int) {
    // built_ is set before any work, so a second call returns true at once even when the first one
    // stopped partway.
    if (built_)
        return true;
    built_ = true;
    // The hook role and relay come before any widget exists; ready_, set only at the end, is what
    // gates the behaviour.
    SetRole(MessageHookRole);
    relay.Attach(GetHostWindow());
    // A failed combo creation is only logged; the window is built without them, and the account
    // list below is skipped when accountCombo is null.
    if (!CreateCombos())
        LogMessage(Trace, "login window: the combo boxes cannot be created");
    LoadConfiguration(selection.servers, settingsByName);
    LoadSettings(settings);
    // The host is cut to the selection's buffer by snprintf; without a valid selected server it
    // stays as LoadSettings left it.
    std::snprintf(selection.defaultHost, sizeof selection.defaultHost, "%s", settings.defaultHost.c_str());
    selection.defaultPort = settings.defaultPort;
    LastAccountSettings last;
    LoadLastAccount(last);
    lastAccountName = last.lastAccountName;
    lastAccountName2 = last.lastAccountName2;
    accountKindSetting = last.accountKindSetting;
    lastAccountKind = accountKindSetting;
    accountTag = settings.accountTagValue;
    if (!CreateWidgets())
        return false;
    // The write queue is set before the history loads, so every write it triggers runs in order on
    // fileWorker rather than on this thread.
    accountHistory.SetWriteQueue([this](std::function<void()> write) { fileWorker.Post(std::move(write)); });
    accountHistory.LoadHistory();
    if (accountCombo) {
        // A temporary view that lets the history fill the combo together with the password and
        // remember fields it pairs with.
        ComboAccountView view(*accountCombo, passwordEdit, rememberCheck, GetHostWindow());
        accountHistory.FillAccountCombo(accountKind, selectedAccount, view);
    }
    RefreshNotice();
    // The stored agreement state is kept as 1 or 0 and sets noticeCheck.
    agreementSetting = ReadAgreementChecked() ? 1 : 0;
    noticeCheck->SetChecked(agreementSetting > 0 ? 1 : 0);
    ready_ = true;
    return true;
}

bool LoginWindow::CreateCombos() {
    platform::WindowHandle host = GetHostWindow();
    comboFont = CreateComboFont();
    accountCombo = std::make_unique<skin::SkinComboBox>();
    accountCombo->faceKind = 2;
    // On failure the combo object is freed and the mode combo is never made, so both pointers stay
    // null for the layout and destructor checks.
    if (!accountCombo->Create(AccountComboStyle, 180, host, {102, 154, 194, 22},
                              LoginLayout::AccountComboId)) {
        accountCombo.reset();
        return false;
    }
    accountCombo->SetDropDownRows(6, 32, 0);
    accountCombo->rowHeights[0] = 32;
    accountCombo->rowHeights[1] = 32;
    accountCombo->listPart.deleteButtons = true;
    accountCombo->textLimit = 50;
    accountCombo->AttachParts();
    UpdateWindow(accountCombo->window());
    // The font handle travels in WParam; the 1 in LParam asks the combo to redraw with it.
    SendMessage(accountCombo->window(), WM_SETFONT, static_cast<WParam>(comboFont), 1);
    accountCombo->hintText = LoginText::ComboHint;
    accountCombo->ShowHint();

    modeComboFont = CreateComboFont();
    modeCombo = std::make_unique<skin::SkinComboBox>();
    modeCombo->faceKind = 3;
    if (!modeCombo->Create(ModeComboStyle, 100, host, {0, 0, 83, 22}, LoginLayout::ModeComboId)) {
        modeCombo.reset();
        return false;
    }
    modeCombo->SetDropDownRows(6, 16, 0);
    modeCombo->rowHeights[0] = 15;
    modeCombo->rowHeights[1] = 15;
    modeCombo->listPart.deleteButtons = false;
    modeCombo->AttachParts();
    UpdateWindow(modeCombo->window());
    SendMessage(modeCombo->window(), WM_SETFONT, static_cast<WParam>(modeComboFont), 1);
    for (const char* item : LoginText::ModeItems)
        SendMessage(modeCombo->window(), native::CB_ADDSTRING, 0, reinterpret_cast<LParam>(item));
    // Index 0 selects "Account", the first of ModeItems; the combo then starts hidden.
    SendMessage(modeCombo->window(), native::CB_SETCURSEL, 0, 0);
    ShowWindow(modeCombo->window(), SW_HIDE);
    return true;
}

bool LoginWindow::CreateWidgets() {
    auto banner = std::make_unique<BannerView>();
    // Each widget below follows one pattern: create, attach at (0, 0), and return false on the
    // first failure. That leaves the widgets already attached in place and the later pointers
    // null, which is why OnHostResized checks every pointer.
    bool created = banner->Create("bannerView", 1, 1, nullptr, 0);
    if (!(bannerView = Attach(*this, std::move(banner), created)))
        return false;

    auto busy = std::make_unique<DialogWidget>();
    created = busy->CreateWithImage("busyAnimation", LoginSkin::Busy, 0, 0, nullptr);
    if (!(busyAnimation = Attach(*this, std::move(busy), created)))
        return false;
    busyAnimation->StopImage();

    auto close = std::make_unique<ImageButton>();
    created = close->Create("closeButton", LoginSkin::Close, this);
    if (!(closeButton = Attach(*this, std::move(close), created)))
        return false;
    closeButton->SetEnabled(true);

    auto edit = std::make_unique<PasswordEdit>();
    created = edit->Create("passwordEdit", 140, 14, this);
    if (!(passwordEdit = Attach(*this, std::move(edit), created)))
        return false;
    passwordEdit->SetMaxLength(30);
    passwordEdit->SetMask('*');
    passwordEdit->SetTextColour(Black);
    passwordEdit->SetCaretColour(Black);
    passwordEdit->SetCursorHandle(LoadCursor(nullptr, IDC_IBEAM));

    auto frame = std::make_unique<FrameBox>();
    created = frame->CreateFramed("passwordFrame", LoginSkin::PasswordFrame, 9);
    if (!(passwordFrame = Attach(*this, std::move(frame), created)))
        return false;
    passwordFrame->Resize(194, 22);
    // The frame is made disabled and hidden; its size is set here and its place comes from
    // OnHostResized.
    passwordFrame->SetEnabled(false);
    passwordFrame->SetVisible(false);

    auto accountLink = std::make_unique<ImageButton>();
    created = accountLink->Create("accountLinkButton", LoginSkin::AccountLink, this);
    if (!(accountLinkButton = Attach(*this, std::move(accountLink), created)))
        return false;
    accountLinkButton->SetEnabled(true);

    auto login = std::make_unique<ImageButton>();
    created = login->Create("loginButton", LoginSkin::Login, this);
    if (!(loginButton = Attach(*this, std::move(login), created)))
        return false;
    loginButton->SetVisible(true);

    auto cancel = std::make_unique<ImageButton>();
    created = cancel->Create("cancelButton", LoginSkin::Cancel, this);
    if (!(cancelButton = Attach(*this, std::move(cancel), created))) {
        LogMessage(Trace, "login window: the cancel button cannot be created");
        return false;
    }
    // Login and Cancel share one place in the layout; Cancel starts hidden.
    cancelButton->SetVisible(false);

    auto passwordLink = std::make_unique<ImageButton>();
    created = passwordLink->Create("passwordLinkButton", LoginSkin::PasswordLink, this);
    if (!(passwordLinkButton = Attach(*this, std::move(passwordLink), created)))
        return false;
    passwordLinkButton->SetEnabled(true);
    passwordLinkButton->SetCursorHandle(HandCursor());

    auto remember = std::make_unique<ImageCheckBox>();
    created = remember->Create("rememberCheck", LoginSkin::Remember, this);
    if (!(rememberCheck = Attach(*this, std::move(remember), created)))
        return false;
    rememberCheck->SetChecked(0);

    auto notice = std::make_unique<ImageCheckBox>();
    created = notice->Create("noticeCheck", LoginSkin::Notice, this);
    if (!(noticeCheck = Attach(*this, std::move(notice), created)))
        return false;

    auto agreement = std::make_unique<ImageCheckBox>();
    created = agreement->Create("agreementCheck", LoginSkin::Agreement, this);
    if (!(agreementCheck = Attach(*this, std::move(agreement), created)))
        return false;
    // The agreement box starts checked; BuildWidgets later sets noticeCheck from the stored state.
    agreementCheck->SetChecked(1);
    // Without a browser plug-in the account page has nowhere to open; the links still work.
    plugins.LoadBrowser();

    auto status = std::make_unique<TextLabel>();
    created = status->Create("statusLabel", 0, 0, this);
    if (!(statusLabel = Attach(*this, std::move(status), created)))
        return false;
    statusLabel->SetTextColour(Black);
    // The label font is made before the first SetStatus, which draws with it; if it could not be
    // made, null is passed on to every label.
    labelFont = CreateGlyphFont(LoginText::FontFace, 12);
    if (labelFont)
        labelFont->FollowSystemEdges();
    // Every label draws with the window's font (the toolkit's default is spaced for other sizes).
    statusLabel->SetFont(labelFont.get());
    SetStatus(Black, "%s", LoginText::IdleStatus);

    auto noticeText = std::make_unique<TextLabel>();
    created = noticeText->Create("noticeLabel", 1, 14, this);
    if (!(noticeLabel = Attach(*this, std::move(noticeText), created)))
        return false;
    noticeLabel->SetTextColour(Blue);
    noticeLabel->SetFont(labelFont.get());
    noticeLabel->SetCursorHandle(HandCursor());

    auto first = std::make_unique<ImageCheckBox>();
    created = first->Create("firstRadio", LoginSkin::FirstRadio, this);
    if (!(firstRadio = Attach(*this, std::move(first), created)))
        return false;
    firstRadio->SetGroup(12);
    firstRadio->SetCursorHandle(HandCursor());
    // firstRadio starts checked; the kind setting further down may move the check to secondRadio.
    firstRadio->SetChecked(1);

    auto second = std::make_unique<ImageCheckBox>();
    created = second->Create("secondRadio", LoginSkin::SecondRadio, this);
    if (!(secondRadio = Attach(*this, std::move(second), created)))
        return false;
    secondRadio->SetGroup(12);
    secondRadio->SetCursorHandle(HandCursor());

    auto caption = std::make_unique<TextLabel>();
    created = caption->Create("captionLabel", 0, 0, this);
    if (!(captionLabel = Attach(*this, std::move(caption), created)))
        return false;
    captionLabel->SetTextColour(Black);
    captionLabel->SetFont(labelFont.get());
    captionLabel->SetText(LoginText::Caption);
    // A failed balloon is only logged; its delay is still set below.
    if (balloon.Create(GetHostWindow(), 140, 33))
        balloon.Hide();
    else
        LogMessage(Trace, "login window: the balloon tip cannot be created");
    balloonDelay = skin::LoginBalloonDelayMs;
    balloon.SetDelay(balloonDelay);

    // A kind setting of 1 maps to accountKind 0 and the first radio; any other value maps to 1 and
    // the second radio, so a stored kind of 2 gives 1.
    if (accountKindSetting == 1) {
        firstRadio->SetChecked(1);
        accountKind = 0;
    } else {
        secondRadio->SetChecked(1);
        accountKind = 1;
    }

    auto progress = std::make_unique<Widget>();
    created = progress->CreateWithImage("progressStrip", LoginSkin::Progress, 0, 0, nullptr);
    if (!(progressStrip = Attach(*this, std::move(progress), created))) {
        LogMessage(Trace, "login window: the progress strip cannot be created");
        return false;
    }
    progressStrip->Resize(192, 20);
    progressStrip->SetStretchImage(true);
    progressStrip->SetVisible(false);
    // The layout rule does not move the strip: it keeps the place it is given here.
    progressStrip->MoveTo(103, 186);
    return true;
}

void LoginWindow::OnHostResized(int width, int height) {
    if (bannerView != nullptr) {
        // Fixed places for the 397 by 286 layout; only the close, login and cancel buttons and the
        // notice row follow the width and height.
        bannerView->MoveTo(6, 31);
        bannerView->Resize(386, 70);
        bannerView->UpdateBounds();
    }
    if (busyAnimation != nullptr)
        busyAnimation->MoveTo(6, 101);
    if (closeButton != nullptr)
        closeButton->MoveTo(width - closeButton->GetWidth() - 4, 4);
    if (passwordEdit != nullptr)
        passwordEdit->MoveTo(105, 190);
    if (passwordFrame != nullptr) {
        passwordFrame->MoveTo(102, 185);
        passwordFrame->Resize(194, 22);
    }
    if (statusLabel != nullptr)
        statusLabel->MoveTo(183, 128);
    FitNoticeLabel();
    if (accountLinkButton != nullptr)
        accountLinkButton->MoveTo(320, 150);
    // Login and Cancel take the same bottom-right place, 17 pixels from the right edge and 8 from
    // the bottom.
    for (ImageButton* button : {loginButton, cancelButton})
        if (button != nullptr)
            button->MoveTo(width - button->GetWidth() - 17, height - button->GetHeight() - 8);
    if (passwordLinkButton != nullptr)
        passwordLinkButton->MoveTo(320, 182);
    if (rememberCheck != nullptr)
        rememberCheck->MoveTo(102, 216);
    if (agreementCheck != nullptr)
        agreementCheck->MoveTo(183, 216);
    if (noticeCheck != nullptr) {
        // The notice box sits 11 pixels above the bottom; its label is placed 16 pixels to the
        // right and one pixel lower, and both depend on the box's height.
        noticeCheck->MoveTo(13, height - noticeCheck->GetHeight() - 11);
        if (noticeLabel != nullptr)
            noticeLabel->MoveTo(29, height - noticeCheck->GetHeight() - 10);
    }
    if (firstRadio != nullptr)
        firstRadio->MoveTo(28, 121);
    if (secondRadio != nullptr)
        secondRadio->MoveTo(103, 121);
    if (captionLabel != nullptr)
        captionLabel->MoveTo(53, 160);
    Region region =
        CreateRoundRectRgn(0, 0, width, height, LoginLayout::CornerEllipse, LoginLayout::CornerEllipse);
    SetWindowRgn(GetHostWindow(), &region, true);
    Invalidate(false);
}

void LoginWindow::FitNoticeLabel() {
    if (noticeLabel == nullptr)
        return;
    // Decided on the text's own width, not the label's: a label already cut to the limit would
    // otherwise switch auto-size back on and grow again at the next layout.
    if (noticeLabel->textWidth() > LoginLayout::NoticeLabelMaxWidth) {
        // A 300-pixel text gets a 230-pixel label with auto-size off, and a 200-pixel text turns
        // auto-size back on.
        noticeLabel->SetAutoSize(false);
        noticeLabel->Resize(LoginLayout::NoticeLabelMaxWidth, noticeLabel->GetHeight());
    } else {
        noticeLabel->SetAutoSize(true);
    }
}

int LoginWindow::RefreshNotice() {
    if (noticeLabel == nullptr)
        return 0;
    bool found = false;
    // found reports whether the notice file was read; the label gets content.text either way.
    NoticeContent content = LoadNotice(&found);
    // The build fails if the record array and the member buffer ever differ in size, so the memcpy
    // copies exactly one record.
    static_assert(sizeof noticeRecord == std::tuple_size_v<decltype(content.record)>);
    std::memcpy(noticeRecord, content.record.data(), sizeof noticeRecord);
    noticeLabel->SetText(content.text.c_str());
    noticeLabel->SetVisible(true);
    // Refitted after the text changes, since the width rule is decided on the new text.
    FitNoticeLabel();
    return found ? 1 : 0;
}

void LoginWindow::SetVersionText(const char* text) {
    char formatted[256];
    // A null text stores an empty string; longer texts are cut to 255 bytes.
    std::snprintf(formatted, sizeof formatted, "%s", text != nullptr ? text : "");
    versionText = formatted;
}

bool LoginWindow::NavigateBanner(const char* address) {
    return bannerView != nullptr && bannerView->Navigate(address);
}

platform::WindowHandle LoginWindow::ParentWindow() const {
    return platform::GetParent(GetHostWindow());
}

void LoginWindow::NotifyParent(int32_t code, intptr_t value1, intptr_t value2) {
    platform::WindowHandle parent = ParentWindow();
    // Nothing is sent without a parent window or once the host has stopped listening.
    if (parent == platform::WindowHandle::None || !HostListens())
        return;
    ParentNotice notice;
    notice.code = code;
    notice.value1 = value1;
    notice.value2 = value2;
    // The host window handle goes as WParam and the address of the local notice as LParam, valid
    // only until this call returns.
    SendMessage(parent, ParentNotifyMessage, static_cast<WParam>(GetHostWindow()),
                reinterpret_cast<LParam>(&notice));
}

} // namespace postern
