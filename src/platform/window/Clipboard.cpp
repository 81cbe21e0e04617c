/*
 * Records which thread has the clipboard open in one process-wide state guarded by a mutex, and
 * passes text to the display backend. When the backend's call returns false, the text is kept in
 * that state instead. EmptyClipboard, SetClipboardData and GetClipboardData each first check that
 * the calling thread is the one that opened the clipboard. OpenClipboard sets that thread and
 * CloseClipboard clears it.
 */
#include "platform/window/Clipboard.h"

#include "platform/window/DisplayBackend.h"

#include <mutex>
#include <optional>
#include <thread>

namespace postern::platform {

namespace {

struct ClipboardState {
    std::mutex lock;
    std::optional<std::thread::id> openedBy;
    std::optional<std::string> text; // the process's own, for a display without a clipboard
};

ClipboardState& State() {
    // The state is allocated once and never destroyed, so calls made while statics are being torn
    // down still find it.
    static ClipboardState* state = new ClipboardState;
    return *state;
}

bool OpenedHere(ClipboardState& s) {
    std::lock_guard lock(s.lock);
    return s.openedBy == std::this_thread::get_id();
}

} // namespace

bool OpenClipboard(WindowHandle owner) {
    if (owner != WindowHandle::None && !IsWindow(owner))
        return false;
    ClipboardState& s = State();
    std::lock_guard lock(s.lock);
    // Opening again from the thread that already has the clipboard succeeds. Opens are not
    // counted, so one CloseClipboard releases it.
    if (s.openedBy && *s.openedBy != std::this_thread::get_id())
        return false;
    s.openedBy = std::this_thread::get_id();
    return true;
}

bool CloseClipboard() {
    ClipboardState& s = State();
    std::lock_guard lock(s.lock);
    if (s.openedBy != std::this_thread::get_id())
        return false;
    s.openedBy.reset();
    return true;
}

bool EmptyClipboard() {
    ClipboardState& s = State();
    if (!OpenedHere(s))
        return false;
    if (!GetDisplayBackend().SetClipboardText(std::nullopt)) {
        std::lock_guard lock(s.lock);
        s.text.reset();
    }
    return true;
}

bool SetClipboardData(unsigned format, std::string_view data) {
    ClipboardState& s = State();
    if (format != CF_TEXT || !OpenedHere(s))
        return false;
    // Only the text before the first NUL is kept. With no NUL, find returns npos and substr takes
    // the whole view.
    std::string text(data.substr(0, data.find('\0')));
    if (!GetDisplayBackend().SetClipboardText(text)) {
        std::lock_guard lock(s.lock);
        s.text = std::move(text);
    }
    return true;
}

bool GetClipboardData(unsigned format, std::string* data) {
    ClipboardState& s = State();
    if (format != CF_TEXT || !data || !OpenedHere(s))
        return false;
    std::optional<std::string> text;
    if (!GetDisplayBackend().GetClipboardText(text)) {
        std::lock_guard lock(s.lock);
        text = s.text;
    }
    if (!text)
        return false;
    *data = std::move(*text);
    return true;
}

} // namespace postern::platform
