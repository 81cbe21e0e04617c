/*
 * Adapts the account history's list interface to the login window's skinned combo box. List
 * operations become native combo-box messages sent to the combo's window, and text is read and
 * written on that window directly. Password and remember calls go to optional controls and are
 * skipped when those controls are absent.
 */
#include "app/ComboAccountView.h"

#include "app/PasswordEdit.h"
#include "app/widgets/ImageCheckBox.h"
#include "native/ControlConstants.h"
#include "skin/SkinComboBox.h"

namespace postern {

using namespace platform;

namespace {
// What the history may read of the combo's text.
constexpr size_t MaxComboText = 255;
} // namespace

// A null text is sent as an empty string, so the combo window never receives a null pointer as its
// text argument.
LResult ComboAccountView::Send(unsigned message, WParam wParam, const char* text) {
    return SendMessage(combo_.window(), message, wParam,
                       reinterpret_cast<LParam>(text != nullptr ? text : ""));
}

void ComboAccountView::ResetContent() {
    SendMessage(combo_.window(), native::CB_RESETCONTENT, 0, 0);
}

int ComboAccountView::AddString(const char* text) {
    return static_cast<int>(Send(native::CB_ADDSTRING, 0, text));
}

void ComboAccountView::DeleteString(int index) {
    SendMessage(combo_.window(), native::CB_DELETESTRING, static_cast<WParam>(index), 0);
}

// A start index of -1 makes the combo search its whole list from the top, for both the exact find
// and the select.
int ComboAccountView::FindStringExact(const char* text) {
    return static_cast<int>(Send(native::CB_FINDSTRINGEXACT, static_cast<WParam>(-1), text));
}

void ComboAccountView::SelectString(const char* text) {
    Send(native::CB_SELECTSTRING, static_cast<WParam>(-1), text);
}

// Text longer than the limit is cut by bytes: a 300-byte entry comes back as its first 255 bytes.
std::string ComboAccountView::GetText() {
    std::string text = combo_.Text();
    if (text.size() > MaxComboText)
        text.resize(MaxComboText);
    return text;
}

void ComboAccountView::SetText(const char* text) {
    SetWindowText(combo_.window(), text != nullptr ? text : "");
}

// False leaves the hint as it is; only true acts.
void ComboAccountView::ShowHint(bool shown) {
    if (shown)
        combo_.ShowHint();
}

void ComboAccountView::SetPassword(const char* text) {
    if (password_ != nullptr)
        password_->SetText(text);
}

void ComboAccountView::SetRemember(bool checked) {
    if (remember_ != nullptr)
        remember_->SetChecked(checked ? 1 : 0);
}

// The host window takes keyboard focus first; the password field then gets the focus role within
// it.
void ComboAccountView::FocusPassword() {
    SetFocus(hostWindow_);
    if (password_ != nullptr)
        password_->SetRole(FocusRole);
}

} // namespace postern
