#pragma once
// What the account history needs from the login window: the account combo box (its list and its
// text), the password field and the remember box. The login window implements it over the real
// controls; tests use a plain list.
#include <string>

namespace postern {

class AccountListView {
public:
    virtual ~AccountListView() = default;

    // The combo's list.
    virtual void ResetContent() = 0;
    virtual int AddString(const char* text) = 0;
    virtual void DeleteString(int index) = 0;
    // Index of the item equal to the text (letter case ignored, as the combo's exact search does), or -1.
    virtual int FindStringExact(const char* text) = 0;
    // Selects the item that the text names and shows it in the combo's edit part.
    virtual void SelectString(const char* text) = 0;

    // The combo's text, at most 255 bytes.
    virtual std::string GetText() = 0;
    virtual void SetText(const char* text) = 0;
    // The grey hint of the current account kind in the empty combo.
    virtual void ShowHint(bool shown) = 0;

    virtual void SetPassword(const char* text) = 0;
    virtual void SetRemember(bool checked) = 0;
    // Keyboard focus to the host window and the focus role to the password field.
    virtual void FocusPassword() = 0;
};

} // namespace postern
