#pragma once
// What the account history needs from the login window's account combo box: its list of names, its
// text and the password field. The login window implements it over the real controls; tests use a
// plain list.
#include <string>

namespace postern {

class AccountListView {
public:
    virtual ~AccountListView() = default;
    // Index of the item equal to the text (letter case ignored, as the combo's exact search does), or -1.
    virtual int FindStringExact(const char* text) = 0;
    virtual int AddString(const char* text) = 0;
    virtual void DeleteString(int index) = 0;
    // The combo's text, at most 255 bytes.
    virtual std::string GetText() = 0;
    virtual void ClearText() = 0;
    virtual void ClearPassword() = 0;
};

} // namespace postern
