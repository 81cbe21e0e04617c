// The host API of postern/Host.h: a thin C face over the window layer, so that a host program shares
// the library's one copy of it.
#include <postern/Host.h>

#include "app/HostInput.h"
#include "app/LibraryState.h"
#include "app/WindowPicture.h"
#include "platform/os/Clock.h"
#include "platform/os/Module.h"
#include "platform/text/CodePage.h"
#include "platform/window/DisplayBackend.h"
#include "platform/window/Input.h"
#include "platform/window/Window.h"
#include "res/ImageFile.h"
#include "res/Screenshot.h"
#include "ui/core/WindowManager.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

namespace {

namespace platform = postern::platform;

// Hosts fill a postern::Message and the library reads it as its own message record.
static_assert(sizeof(postern::Message) == sizeof(platform::Msg));
// Each field must also sit at the same offset as its counterpart, so a layout change on either
// side stops the build instead of shifting fields. The host's x lines up with the start of pt.
static_assert(offsetof(postern::Message, window) == offsetof(platform::Msg, hwnd));
static_assert(offsetof(postern::Message, message) == offsetof(platform::Msg, message));
static_assert(offsetof(postern::Message, wParam) == offsetof(platform::Msg, wParam));
static_assert(offsetof(postern::Message, lParam) == offsetof(platform::Msg, lParam));
static_assert(offsetof(postern::Message, time) == offsetof(platform::Msg, time));
static_assert(offsetof(postern::Message, x) == offsetof(platform::Msg, pt));
// Handles must be the same size, because ToPlatform and ToHost cast them both ways through
// uintptr_t.
static_assert(sizeof(postern::WindowHandle) == sizeof(platform::WindowHandle));

// IsHostWindow also uses this class name to recognise windows made by PosternHostCreateWindow.
constexpr const char* HostWindowClass = "PosternHostWindow";
// The host's procedure sits in the first per-window slot. The context sits right after it, one
// pointer further on (offset 8 on a 64-bit build).
constexpr int ProcSlot = 0;
constexpr int ContextSlot = static_cast<int>(sizeof(std::intptr_t));

// This carries the host's procedure and context through window creation to WM_NCCREATE. It lives
// on the stack of PosternHostCreateWindow, so it is read only during creation.
struct HostWindowStart {
    PosternHostWindowProc proc;
    void* context;
};

platform::WindowHandle ToPlatform(postern::WindowHandle window) {
    return static_cast<platform::WindowHandle>(static_cast<std::uintptr_t>(window));
}

postern::WindowHandle ToHost(platform::WindowHandle window) {
    return static_cast<postern::WindowHandle>(static_cast<std::uintptr_t>(window));
}

// The host's separate x and y become the platform record's pt.
platform::Msg ToPlatform(const postern::Message& m) {
    return platform::Msg{ToPlatform(m.window), m.message, m.wParam, m.lParam, m.time, {m.x, m.y}};
}

// Sends each message of a host window to the procedure stored in that window's slots, with the
// stored context.
platform::LResult HostWindowProcedure(platform::WindowHandle window, unsigned message,
                                      platform::WParam wParam, platform::LParam lParam) {
    // The slots are filled from the creation parameters at the first creation message, before the
    // lookup below reads them for the same message.
    if (message == platform::WM_NCCREATE) {
        const auto* create = reinterpret_cast<const platform::CreateStruct*>(lParam);
        const auto* start = static_cast<const HostWindowStart*>(create->createParams);
        platform::SetWindowLongPtr(window, ProcSlot, reinterpret_cast<std::intptr_t>(start->proc));
        platform::SetWindowLongPtr(window, ContextSlot, reinterpret_cast<std::intptr_t>(start->context));
    }
    auto proc = reinterpret_cast<PosternHostWindowProc>(platform::GetWindowLongPtr(window, ProcSlot));
    // A null procedure, including one the host passed as null, leaves every message to default
    // processing.
    if (proc == nullptr)
        return platform::DefWindowProc(window, message, wParam, lParam);
    void* context = reinterpret_cast<void*>(platform::GetWindowLongPtr(window, ContextSlot));
    return proc(context, ToHost(window), message, wParam, lParam);
}

// The static is initialised once per process. A failed registration is remembered too, so later
// calls return false without trying again.
bool RegisterHostWindowClass() {
    // Once per process; later calls find the class registered.
    static const bool registered = [] {
        platform::WindowClass windowClass;
        windowClass.proc = HostWindowProcedure;
        // This reserves exactly the two pointer-sized slots, at ProcSlot and ContextSlot.
        windowClass.windowExtra = 2 * static_cast<int>(sizeof(std::intptr_t));
        windowClass.instance = platform::ThisModule();
        windowClass.className = HostWindowClass;
        return platform::RegisterClass(windowClass) != 0;
    }();
    return registered;
}

// A handle must both be a live window and have this class. PosternHostDestroyWindow therefore
// destroys only windows made by PosternHostCreateWindow.
bool IsHostWindow(platform::WindowHandle window) {
    return platform::IsWindow(window) && platform::GetClassName(window) == HostWindowClass;
}

using Converter = bool (*)(std::string_view, std::string&);

// Returns -1 for a null text, a negative size, or a null buffer with a nonzero size. A null buffer
// with size 0 is a length query. Otherwise it returns the full converted length, capped at
// INT32_MAX. For example, a 6-byte result with size 4 copies 3 bytes and a NUL, and returns 6.
std::int32_t Convert(Converter convert, const char* text, char* buffer, std::int32_t size) {
    if (text == nullptr || (buffer == nullptr && size != 0) || size < 0)
        return -1;
    std::string out;
    convert(text, out);
    if (size > 0) {
        // One byte is always kept for the terminator.
        std::size_t copied = std::min(out.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, out.data(), copied);
        buffer[copied] = '\0';
    }
    return static_cast<std::int32_t>(
        std::min<std::size_t>(out.size(), std::numeric_limits<std::int32_t>::max()));
}

} // namespace

namespace postern {

// Without a listener the status goes nowhere.
void ReportStatusToHost(platform::WindowHandle window, const std::string& text, std::uint32_t colour) {
    const LibraryState& library = Library();
    if (library.statusProc != nullptr)
        library.statusProc(library.statusContext, ToHost(window), text.c_str(), colour);
}

} // namespace postern

extern "C" {

// Returns 0 for a null name, for a name no backend can be created from, or when the switch to the
// new backend is refused.
std::int32_t PosternHostSetPlatform(const char* name) {
    if (name == nullptr)
        return 0;
    std::unique_ptr<platform::DisplayBackend> backend = platform::CreateDisplayBackend(name);
    return backend && platform::SetDisplayBackend(std::move(backend)) ? 1 : 0;
}

const char* PosternHostPlatform() {
    return platform::GetDisplayBackend().Name();
}

// Names must match exactly, with case, one of the registered names.
std::int32_t PosternHostHasPlatform(const char* name) {
    if (name == nullptr)
        return 0;
    for (const std::string& registered : platform::RegisteredDisplayBackends())
        if (registered == name)
            return 1;
    return 0;
}

// Registers the class on first use, then creates a 1×1 popup at the origin. The start record rides
// along as the creation parameter. Returns None when registration fails, and otherwise whatever
// CreateWindowEx returns.
postern::WindowHandle PosternHostCreateWindow(const char* title, PosternHostWindowProc proc, void* context) {
    if (!RegisterHostWindowClass())
        return postern::WindowHandle::None;
    HostWindowStart start{proc, context};
    return ToHost(platform::CreateWindowEx(0, HostWindowClass, title != nullptr ? title : "",
                                           platform::WS_POPUP, 0, 0, 1, 1, platform::WindowHandle::None, 0,
                                           platform::ThisModule(), &start));
}

// Returns 0 for a handle that is not a live host window, even when it names some other window.
std::int32_t PosternHostDestroyWindow(postern::WindowHandle window) {
    platform::WindowHandle own = ToPlatform(window);
    return IsHostWindow(own) && platform::DestroyWindow(own) ? 1 : 0;
}

std::intptr_t PosternHostDefaultProc(postern::WindowHandle window, std::uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam) {
    return platform::DefWindowProc(ToPlatform(window), message, wParam, lParam);
}

// Returns -2 for a null message or a failed blocking read, -1 when the timeout passes, 0 for the
// quit message and 1 for anything else. A negative timeout blocks until a message arrives.
std::int32_t PosternHostGetMessage(postern::Message* message, std::int32_t timeoutMs) {
    if (message == nullptr)
        return -2;
    platform::Msg msg;
    if (timeoutMs < 0) {
        if (platform::GetMessage(&msg, platform::WindowHandle::None, 0, 0) < 0)
            return -2;
    } else {
        // With timeoutMs 500 at tick 1000 the deadline is 1500. If the queue is still empty at
        // tick 1200, the wait is for at most the remaining 300.
        const std::uint64_t deadline = platform::GetTickCount64() + static_cast<std::uint64_t>(timeoutMs);
        while (!platform::PeekMessage(&msg, platform::WindowHandle::None, 0, 0, platform::PM_REMOVE)) {
            std::uint64_t now = platform::GetTickCount64();
            if (now >= deadline)
                return -1;
            // The wait can end early when a message arrives; the loop then peeks again and
            // rechecks the deadline.
            platform::WaitMessage(static_cast<std::uint32_t>(deadline - now));
        }
    }
    *message =
        postern::Message{ToHost(msg.hwnd), msg.message, msg.wParam, msg.lParam, msg.time, msg.pt.x, msg.pt.y};
    return msg.message == platform::WM_QUIT ? 0 : 1;
}

// Translation comes before dispatch, so key messages can produce their character messages. A null
// message returns 0 without dispatching anything.
std::intptr_t PosternHostDispatchMessage(const postern::Message* message) {
    if (message == nullptr)
        return 0;
    platform::Msg msg = ToPlatform(*message);
    platform::TranslateMessage(msg);
    return platform::DispatchMessage(msg);
}

void PosternHostPostQuit(std::int32_t exitCode) {
    platform::PostQuitMessage(exitCode);
}

// Returns 0 for a null path, for a window whose picture cannot be taken, or when the PNG cannot be
// saved.
std::int32_t PosternHostSaveWindowPicture(postern::WindowHandle window, const char* path) {
    if (path == nullptr)
        return 0;
    std::unique_ptr<postern::PixelBuffer> picture = postern::PictureOfWindow(ToPlatform(window));
    return picture && postern::SaveImage(*picture, path, postern::ImageFilePng) ? 1 : 0;
}

std::int32_t PosternHostSaveScreenPicture(const char* path) {
    return path != nullptr && postern::SaveScreenCapture(path, postern::ImageFilePng) ? 1 : 0;
}

// Returns 0 for a window with no widget host, and caps the count at INT32_MAX.
std::int32_t PosternHostFramesDrawn(postern::WindowHandle window) {
    postern::WidgetHost* host = postern::WindowManager::FindHost(ToPlatform(window));
    if (host == nullptr)
        return 0;
    // Counted as each frame ends: a window where nothing changes draws no next frame that would
    // vouch for the one before.
    return static_cast<std::int32_t>(std::min<std::uint32_t>(host->framesDrawn(), 0x7FFFFFFF));
}

std::int32_t PosternHostClick(postern::WindowHandle window, std::int32_t x, std::int32_t y) {
    return postern::ClickInWindow(ToPlatform(window), x, y) ? 1 : 0;
}

std::int32_t PosternHostTypeText(const char* utf8) {
    if (utf8 == nullptr)
        return 0;
    // What the code page cannot hold is typed too: the field that gets it refuses it visibly.
    return platform::InputUnicodeText(utf8) ? 1 : 0;
}

// An unknown or null name returns 0 and plays no input.
std::int32_t PosternHostPressKey(const char* keyName) {
    postern::KeyStroke stroke;
    if (keyName == nullptr || !postern::KeyStrokeFromName(keyName, stroke))
        return 0;
    postern::PlayKeyStroke(stroke);
    return 1;
}

// Clearing the procedure also clears the context, so no stale context is kept.
std::int32_t PosternHostSetStatusListener(PosternHostStatusProc proc, void* context) {
    postern::LibraryState& library = postern::Library();
    library.statusProc = proc;
    library.statusContext = proc != nullptr ? context : nullptr;
    return 1;
}

// Both converters share Convert's buffer and return rules.
std::int32_t PosternHostTextToUtf8(const char* text, char* buffer, std::int32_t size) {
    return Convert(platform::AnsiToUtf8, text, buffer, size);
}

std::int32_t PosternHostTextFromUtf8(const char* utf8, char* buffer, std::int32_t size) {
    return Convert(platform::Utf8ToAnsi, utf8, buffer, size);
}

} // extern "C"
