#pragma once
// The login window's password field: a masked text edit that keeps the input method closed while it
// has the keys (a composed text would show the password in the composition window) and tells its
// owner about every character before taking it.
#include "ui/controls/TextEdit.h"

namespace postern {

// Sent to the owner for each character typed into the password field (wParam 0, lParam 0).
constexpr unsigned NotifyPasswordChar = 0x401;

class PasswordEdit : public TextEdit {
public:
    static const WidgetClassInfo ClassInfo;

    const WidgetClassInfo* GetClassInfo() const override { return &ClassInfo; }

    void OnRoleChanged(HostRole role, bool gained) override;
    void OnChar(unsigned character, platform::LParam keyData) override;
};

} // namespace postern
