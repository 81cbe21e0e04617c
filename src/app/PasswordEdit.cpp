#include "app/PasswordEdit.h"

#include "platform/window/InputMethod.h"
#include "support/Logger.h"

namespace postern {

const WidgetClassInfo PasswordEdit::ClassInfo{"PasswordEdit", 0, &TextEdit::ClassInfo};

void PasswordEdit::OnRoleChanged(HostRole role, bool gained) {
    TextEdit::OnRoleChanged(role, gained);
    if (role != FocusRole)
        return;
    platform::WindowHandle window = GetHostWindow();
    platform::ImeContext context = platform::ImmGetContext(window);
    if (context == platform::ImeContext::None)
        return;
    platform::ImmSetOpenStatus(context, !gained);
    LogMessage(Trace,
               gained ? "password field: input method closed" : "password field: input method reopened");
    platform::ImmReleaseContext(window, context);
}

void PasswordEdit::OnChar(unsigned character, platform::LParam keyData) {
    NotifyOwner(NotifyPasswordChar, 0, 0);
    TextEdit::OnChar(character, keyData);
}

} // namespace postern
