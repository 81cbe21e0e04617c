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

    // The field holds the password the user typed for as long as the window shows it: the whole
    // object lives where it is never swapped out or written into a core dump, and is wiped when it
    // goes.
    static void* operator new(size_t bytes);
    static void operator delete(void* memory, size_t bytes);
};

} // namespace postern
