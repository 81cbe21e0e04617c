/*
 * Sends message boxes to a replaceable handler, which lives in a static guarded by its own mutex.
 * MessageBox copies the handler under the lock and calls the copy with the lock released, so a
 * handler may show another box or replace itself. With no handler set, the box is printed to
 * standard error and answered with its first button.
 */
#include "platform/window/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace postern::platform {

namespace {

std::mutex& HandlerLock() {
    static std::mutex lock;
    return lock;
}

MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

// The low four bits select the button set. For example, MB_OKCANCEL | MB_ICONWARNING (0x31) gives
// 0x1, so the answer is IDOK.
int FirstButton(unsigned type) {
    switch (type & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDYES;
    default:
        return IDOK;
    }
}

} // namespace

int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption, unsigned type) {
    MessageBoxHandler handler;
    {
        std::lock_guard lock(HandlerLock());
        handler = Handler();
    }
    if (handler)
        return handler(MessageBoxRequest{owner, text, caption, type});
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return FirstButton(type);
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard lock(HandlerLock());
    Handler() = std::move(handler);
}

} // namespace postern::platform
