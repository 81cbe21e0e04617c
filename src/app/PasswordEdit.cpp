#include "app/PasswordEdit.h"

#include "platform/os/Memory.h"
#include "platform/window/InputMethod.h"
#include "platform/window/Window.h"
#include "support/Logger.h"

namespace postern {

const WidgetClassInfo PasswordEdit::ClassInfo{"PasswordEdit", 0, &TextEdit::ClassInfo};

void* PasswordEdit::operator new(size_t bytes) {
    void* memory = platform::AllocateSecretPages(bytes);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

void PasswordEdit::operator delete(void* memory, size_t bytes) {
    platform::FreeSecretPages(memory, bytes);
}

void PasswordEdit::OnRoleChanged(HostRole role, bool gained) {
    TextEdit::OnRoleChanged(role, gained);
    if (role != FocusRole)
        return;
    platform::WindowHandle window = GetHostWindow();
    // Keys reach the field through the host window: a native child holding the keyboard focus (the
    // account combo's edit part) would otherwise keep every typed character.
    if (gained && platform::GetFocus() != window)
        platform::SetFocus(window);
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
