#pragma once
// The seam between the window layer and a display. The window layer keeps every window's state and
// calls these hooks after it changed; a backend shows the windows (or, headless, composes them into a
// framebuffer) and turns its input into calls of Input.h. Hooks are called on the thread that made the
// change, without any lock of the window layer held, so a backend may call back into Window.h.
#include "platform/window/WakeDescriptor.h"
#include "platform/window/Window.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace postern::platform {

// What changed about a window, for WindowChanged.
enum WindowChange : unsigned {
    ChangeGeometry = 0x01,
    ChangeVisibility = 0x02,
    ChangeZOrder = 0x04,
    ChangeRegion = 0x08,
    ChangeText = 0x10,
    ChangeStyle = 0x20,
    ChangeParent = 0x40,
};

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    virtual const char* Name() const = 0;

    virtual Rect ScreenBounds() const = 0;
    virtual Rect WorkArea() const = 0;
    // The work area of the monitor that holds the point (the nearest one when none does).
    virtual Rect WorkAreaAt(Point /*screenPoint*/) const { return WorkArea(); }

    virtual void WindowCreated(WindowHandle /*window*/) {}
    virtual void WindowDestroyed(WindowHandle /*window*/) {}
    virtual void WindowChanged(WindowHandle /*window*/, unsigned /*changes*/) {}
    // Pixels of the client surface changed (client coordinates).
    virtual void SurfaceUpdated(WindowHandle /*window*/, const Rect& /*area*/) {}
    virtual void CursorChanged(CursorHandle /*cursor*/) {}
    virtual void CaptureChanged(WindowHandle /*window*/) {}
    // A move by the caption begins (the left button is down): true when the display moves the window
    // itself (a window manager does, reporting the new place through SetWindowPos), false when the
    // layer is to move it following the pointer until the button comes up.
    virtual bool BeginWindowMove(WindowHandle /*window*/) { return false; }
    // The input-method context of a top-level window changed (InputMethod.h).
    virtual void InputMethodChanged(WindowHandle /*window*/) {}

    // The desktop's clipboard, text in the ANSI code page (nullopt: empty it). A display without one
    // answers false, and the layer keeps the text in the process.
    virtual bool SetClipboardText(const std::optional<std::string>& /*text*/) { return false; }
    // False when the display has no clipboard; text is nullopt when the clipboard holds no text.
    virtual bool GetClipboardText(std::optional<std::string>& /*text*/) { return false; }

    // Called by GetMessage, PeekMessage and WaitMessage on the retrieving thread before it looks at its
    // queue, so a backend with an event source of its own can turn pending events into input calls.
    virtual void PumpEvents() {}
    // How long a waiting thread may sleep before PumpEvents must run again; negative: only when woken.
    virtual int PumpIntervalMs() const { return -1; }

    // A backend with an event source of its own (a display connection) answers true: a thread waiting
    // for messages then waits in WaitForEvents on its queue's wake-up descriptor, which every post,
    // send, timer change and quit signals, instead of on a condition variable.
    virtual bool WaitsOnDescriptors() const { return false; }
    // Blocks the calling thread until the display has events, `wake` is signalled or timeoutMs has
    // passed (negative: no limit). The default waits on `wake` alone.
    virtual void WaitForEvents(const WakeDescriptor& wake, int timeoutMs) { wake.Wait(timeoutMs); }

    // What the screen shows, as BGRA rows of ScreenBounds() size; false when the display cannot say.
    virtual bool CaptureScreen(std::vector<uint32_t>& /*pixels*/, int& /*width*/, int& /*height*/) {
        return false;
    }
};

// Backends register a factory under a name; POSTERN_PLATFORM chooses among them when the first
// window is made (or the backend is first asked for). An unset, unknown or failing name gives
// "headless". A factory may return nullptr when its display is not available.
using DisplayBackendFactory = std::function<std::unique_ptr<DisplayBackend>()>;
// False when the name is empty or already taken.
bool RegisterDisplayBackend(const std::string& name, DisplayBackendFactory factory);
std::vector<std::string> RegisteredDisplayBackends();
// A new backend from the factory registered under the name: nullptr when there is none or its display
// is not available. Installing it is up to the caller (SetDisplayBackend).
std::unique_ptr<DisplayBackend> CreateDisplayBackend(const std::string& name);
// Registers a backend while the program starts: a namespace-scope object in the backend's source.
struct DisplayBackendRegistration {
    DisplayBackendRegistration(const char* name, DisplayBackendFactory factory) {
        RegisterDisplayBackend(name, std::move(factory));
    }
};

// The backend in use, chosen on first use. Without any registered backend there is a display-less one
// whose screen is empty.
DisplayBackend& GetDisplayBackend();
// Installs a backend once, at start-up: false (and the backend is dropped) when a backend is already
// in use, because threads may hold on to it. The backend lives until the process ends.
bool SetDisplayBackend(std::unique_ptr<DisplayBackend> backend);

// A visible window as a display needs to draw it, in drawing order (bottom first; children after their
// parent). Rectangles are in screen coordinates.
struct WindowSnapshot {
    WindowHandle window;
    WindowHandle parent;
    Rect windowRect;
    Rect clientRect;
    Rect clip;                   // what the ancestors leave visible of it
    std::vector<Region> regions; // its own region and its ancestors', each moved to screen coordinates
    uint32_t style;
    uint32_t exStyle;
    Rect pixelsRect;              // the part of the client area `pixels` holds (screen coordinates)
    std::vector<uint32_t> pixels; // that part of the client surface, row by row
};
std::vector<WindowSnapshot> SnapshotVisibleWindows();
// One top-level window and its visible descendants, each holding only the pixels it shows inside
// screenArea (clip, client area and screenArea intersected): what redrawing that area needs.
std::vector<WindowSnapshot> SnapshotWindowArea(WindowHandle topLevel, const Rect& screenArea);

} // namespace postern::platform
