#pragma once
// The account history's view of the login window: the account combo box, the password field and the
// remember box.
#include "accounts/AccountListView.h"
#include "platform/window/Window.h"

namespace postern {

class ImageCheckBox;
class PasswordEdit;
namespace skin {
class SkinComboBox;
}

class ComboAccountView final : public AccountListView {
public:
    ComboAccountView(skin::SkinComboBox& combo, PasswordEdit* password, ImageCheckBox* remember,
                     platform::WindowHandle hostWindow)
        : combo_(combo), password_(password), remember_(remember), hostWindow_(hostWindow) {}

    void ResetContent() override;
    int AddString(const char* text) override;
    void DeleteString(int index) override;
    int FindStringExact(const char* text) override;
    void SelectString(const char* text) override;
    std::string GetText() override;
    void SetText(const char* text) override;
    void ShowHint(bool shown) override;
    void SetPassword(const char* text) override;
    void SetRemember(bool checked) override;
    void FocusPassword() override;

private:
    platform::LResult Send(unsigned message, platform::WParam wParam, const char* text);

    skin::SkinComboBox& combo_;
    PasswordEdit* password_;  // null when the window could not make it
    ImageCheckBox* remember_; // likewise
    platform::WindowHandle hostWindow_;
};

} // namespace postern
