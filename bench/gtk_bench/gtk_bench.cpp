// The GTK display on an X server (scripts/bench runs this program under xvfb-run, no window manager).
//   gtk_present_vs_best_x_anchor: presenting the dirty rectangles of a 397 x 286 window through the
//     window layer (into the window's surface, composed by the backend, painted when the thread looks
//     for messages) against the faster of two ways of putting the same rectangles of the same picture
//     into an X window: cairo on an xlib surface of the window, and XShmPutImage per rectangle (the
//     floor). Wall time up to XSync, so that the X server's part counts on every side; every side
//     ends by running the main loop until it has nothing to do.
//   gtk_idle_cpu_percent, gtk_idle_wakeups_per_second: the login window itself, idle on the display
//     as opened: the library loaded with dlopen and opened as a host program opens it
//     (the launcher's way), in a process of its own started before this one touches the display,
//     watched from here in slices that alternate with an empty 30 Hz timer loop (IdleSlices.h).
#include "BenchReport.h"
#include "BenchTiming.h"
#include "IdleSlices.h"
#include "ToolkitScene.h"

#include "PosternLibrary.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/window/DisplayBackend.h"
#include "res/Paths.h"

#include "XAnchors.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

using namespace postern;
using namespace postern::platform;
using namespace bench;

namespace {

using postern::platform::WindowHandle;

constexpr const char* PresentTitle = "gtk_bench present";

GtkWidget* FindToplevel(const char* title) {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item; item = item->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(item->data));
        if (t && std::strcmp(t, title) == 0)
            found = GTK_WIDGET(item->data);
    }
    g_list_free(all);
    return found;
}

// Handles window messages and display events until done() holds.
template <typename Done> void PumpUntil(Done done) {
    Msg msg;
    while (!done()) {
        while (PeekMessage(&msg, WindowHandle::None, 0, 0, PM_REMOVE))
            DispatchMessage(msg);
        if (!done())
            g_main_context_iteration(nullptr, TRUE);
    }
}

void PresentVsBestX(const Skin& skin) {
    WindowClass wc;
    wc.proc = DefWindowProc;
    wc.className = "GtkBenchPlain";
    RegisterClass(wc);
    WindowHandle window = CreateWindowEx(0, "GtkBenchPlain", PresentTitle, WS_POPUP | WS_VISIBLE, 100, 100,
                                         Width, Height, WindowHandle::None, 0, nullptr, nullptr);
    GtkWidget* top = nullptr;
    PumpUntil([&] { return (top = FindToplevel(PresentTitle)) != nullptr && gtk_widget_get_mapped(top); });
    GdkWindow* gdkWindow = gtk_widget_get_window(top);

    // What changes in a busy frame: every widget's rectangle of the scene.
    const PixelBuffer& image = *skin.background;
    PixelView view{image.pixels(), image.width(), image.height(), image.stride()};
    std::vector<XRect> rects;
    long area = 0;
    for (const WidgetPlacement& p : skin.placements) {
        rects.push_back({p.x, p.y, p.w, p.h});
        area += static_cast<long>(p.w) * p.h;
    }
    XAnchors x(gdkWindow, image.pixels(), image.width(), image.height(), image.strideBytes());
    int count = static_cast<int>(rects.size());

    // Every side ends the same way: the main loop has nothing left to do and the X server has done
    // everything asked of it.
    auto ours = [&] {
        DeviceContext dc = GetDC(window);
        for (const WidgetPlacement& p : skin.placements)
            PresentPixels(dc, p.x, p.y, view, p.x, p.y, p.w, p.h);
        ReleaseDC(window, dc);
        // The frame is over: the thread looks for messages, which paints what was presented.
        Msg msg;
        PeekMessage(&msg, WindowHandle::None, 0, 0, PM_NOREMOVE);
        x.Finish();
    };
    double seconds = Quick() ? 0.01 : 0.2;
    auto [oursCairo, cairo] = Compare(
        ours, [&] { x.PaintWithCairo(rects.data(), count); }, seconds);
    double oursShm = oursCairo, floor = 0;
    if (x.HaveShm())
        std::tie(oursShm, floor) = Compare(
            ours, [&] { x.PutShm(rects.data(), count); }, seconds);
    double best = x.HaveShm() ? std::min(cairo, floor) : cairo;
    double oursBest = std::min(oursCairo, oursShm);
    std::printf("present %zu rectangles (%ld pixels) of a %dx%d window, wall time to XSync: ours %.1f us, "
                "cairo on the window's xlib surface %.1f us, XShmPutImage per rectangle %s%.1f us\n",
                skin.placements.size(), area, Width, Height, oursBest * 1e6, cairo * 1e6,
                x.HaveShm() ? "" : "(no MIT-SHM) ", floor * 1e6);
    AddGoal("gtk_present_vs_best_x_anchor", oursBest / best, "<=", 1.2);
    DestroyWindow(window);
}

std::intptr_t HostProc(void* context, postern::WindowHandle window, std::uint32_t message,
                       std::uintptr_t wParam, std::intptr_t lParam) {
    return static_cast<launcher::PosternLibrary*>(context)->defaultProc(window, message, wParam, lParam);
}

// In a child process: the login window idle once it has drawn and settled (a second), after
// which one byte goes to readyFd and the window idles until the child is killed. Nothing is written
// when it could not be shown.
void IdleLoginWindow(int readyFd) {
    launcher::PosternLibrary library;
    std::string error;
    if (!library.Load(POSTERN_BENCH_LIBRARY, error) || library.setPlatform("gtk") == 0 ||
        library.startLibrary() == 0) {
        std::fprintf(stderr, "gtk_bench: the library cannot show its window: %s\n", error.c_str());
        return;
    }
    postern::WindowHandle host = library.createWindow("gtk_bench host", HostProc, &library);
    LoginController* controller = library.createLoginController();
    postern::WindowHandle login = controller ? controller->Open("Postern", host, 0, POSTERN_BENCH_RESOURCES)
                                             : postern::WindowHandle::None;
    if (login == postern::WindowHandle::None) {
        std::fprintf(stderr, "gtk_bench: the login window did not open\n");
        return;
    }
    Message message;
    auto pump = [&](std::int32_t timeoutMs) {
        if (library.getMessage(&message, timeoutMs) > 0)
            library.dispatchMessage(&message);
    };
    // The first frames draw everything and map the window.
    while (library.framesDrawn(login) < 1)
        pump(20);
    auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    while (std::chrono::steady_clock::now() < settled)
        pump(static_cast<std::int32_t>(
            std::chrono::ceil<std::chrono::milliseconds>(settled - std::chrono::steady_clock::now())
                .count()));
    char ready = 1;
    if (write(readyFd, &ready, 1) != 1)
        return;
    for (;;)
        pump(-1);
}

// The measurement runs in a child process started before this one opens the display: the library
// brings its own copy of the display layer, and two in one process would share GTK.
bool IdleCpu() {
    double slice = Quick() ? 0.25 : 1.0;
    int slices = Quick() ? 2 : 6;
    IdleChild child(IdleLoginWindow, 60);
    char ready = 0;
    IdleCost ours, anchor;
    bool got = child.Read(&ready, 1, 30000) && AlternateSlices(child.pid(), slice, slices, ours, anchor);
    child.Stop();
    if (!got) {
        std::fprintf(stderr, "gtk_bench: the idle login window was not measured\n");
        AddUnmeasured("gtk_idle_cpu_percent", "<=", 0.5);
        AddUnmeasured("gtk_idle_wakeups_per_second", "<=", 3.0);
        return false;
    }
    std::printf("idle login window on the display as opened, %d slices of %.2f s alternating with the "
                "anchor: %.3f %% of a core, %.1f wake-ups per second; empty 30 Hz timer loop %.3f %%, %.1f "
                "wake-ups per second\n",
                slices, slice, ours.Percent(), ours.WakeupsPerSecond(), anchor.Percent(),
                anchor.WakeupsPerSecond());
    AddGoal("gtk_idle_cpu_percent", ours.Percent(), "<=", 0.5);
    AddGoal("gtk_idle_wakeups_per_second", ours.WakeupsPerSecond(), "<=", 3.0);
    return true;
}

} // namespace

int main() {
    bool idleMeasured = IdleCpu();
    std::unique_ptr<DisplayBackend> backend = gtk::CreateGtkBackend();
    if (!backend || !SetDisplayBackend(std::move(backend))) {
        std::fprintf(stderr, "gtk_bench: no X display (run under xvfb-run)\n");
        AddUnmeasured("gtk_present_vs_best_x_anchor", "<=", 1.2);
        if (!idleMeasured)
            std::fprintf(stderr, "gtk_bench: the idle login window was not measured either\n");
        PrintGoals();
        return 0;
    }
    Skin skin;
    SetBaseDirectory(skin.Path("").c_str());
    PresentVsBestX(skin);
    DestroyCatalogue();
    SetBaseDirectory(nullptr);
    PrintGoals();
    return 0;
}
