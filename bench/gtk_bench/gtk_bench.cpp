// The GTK display on an X server (scripts/bench runs this program under xvfb-run, no window manager).
//   gtk_present_vs_cairo: presenting the dirty rectangles of a 397 x 286 window through the window
//     layer (into the window's surface, composed by the backend, painted by GTK's frame) against cairo
//     painting the same rectangles of the same image surface into the same X window. CPU time of
//     the presenting thread: the X server's work is another process's on both sides, and GTK paces
//     its frames, which would make wall time measure the pacing.
//   gtk_idle_cpu: the login window itself, idle on the display at its 30 frames per second: the
//     library loaded with dlopen and opened as a host program opens it (the launcher's way), in a
//     process of its own started before this one touches the display. CPU time of that whole
//     process per second of wall time, in percent of one core, beside an empty 30 Hz timer loop.
#include "BenchReport.h"
#include "BenchTiming.h"
#include "ToolkitScene.h"

#include "PosternLibrary.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/window/DisplayBackend.h"
#include "res/Paths.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <sys/wait.h>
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

void PresentVsCairo(const Skin& skin) {
    WindowClass wc;
    wc.proc = DefWindowProc;
    wc.className = "GtkBenchPlain";
    RegisterClass(wc);
    WindowHandle window = CreateWindowEx(0, "GtkBenchPlain", PresentTitle, WS_POPUP | WS_VISIBLE, 100, 100,
                                         Width, Height, WindowHandle::None, 0, nullptr, nullptr);
    GtkWidget* top = nullptr;
    PumpUntil([&] { return (top = FindToplevel(PresentTitle)) != nullptr && gtk_widget_get_mapped(top); });
    GdkWindow* gdkWindow = gtk_widget_get_window(top);
    GdkDisplay* display = gdk_display_get_default();

    // What changes in a busy frame: every widget's rectangle of the scene.
    const PixelBuffer& image = *skin.background;
    PixelView view{image.pixels(), image.width(), image.height(), image.stride()};
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels())), CAIRO_FORMAT_ARGB32,
        image.width(), image.height(), image.strideBytes());
    cairo_region_t* region = cairo_region_create();
    long area = 0;
    for (const WidgetPlacement& p : skin.placements) {
        cairo_rectangle_int_t r{p.x, p.y, p.w, p.h};
        cairo_region_union_rectangle(region, &r);
    }
    for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        area += static_cast<long>(r.width) * r.height;
    }

    auto [ours, theirs] = Compare(
        [&] {
            DeviceContext dc = GetDC(window);
            for (const WidgetPlacement& p : skin.placements)
                PresentPixels(dc, p.x, p.y, view, p.x, p.y, p.w, p.h);
            ReleaseDC(window, dc);
            // The frame is over: the thread looks for messages, which paints what was presented.
            Msg msg;
            PeekMessage(&msg, WindowHandle::None, 0, 0, PM_NOREMOVE);
            gdk_display_flush(display);
        },
        [&] {
            GdkDrawingContext* context = gdk_window_begin_draw_frame(gdkWindow, region);
            cairo_t* cr = gdk_drawing_context_get_cairo_context(context);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(cr, surface, 0, 0);
            cairo_paint(cr);
            gdk_window_end_draw_frame(gdkWindow, context);
            gdk_display_flush(display);
        },
        Quick() ? 0.01 : 0.1, 7, TimeBase::ThreadCpu);
    std::printf(
        "present %zu rectangles (%ld pixels) of a %dx%d window: ours %.1f us, cairo %.1f us (thread CPU)\n",
        skin.placements.size(), area, Width, Height, ours * 1e6, theirs * 1e6);
    AddGoal("gtk_present_vs_cairo", ours / theirs, "<=", 1.2);
    cairo_region_destroy(region);
    cairo_surface_destroy(surface);
    DestroyWindow(window);
}

std::intptr_t HostProc(void* context, postern::WindowHandle window, std::uint32_t message,
                       std::uintptr_t wParam, std::intptr_t lParam) {
    return static_cast<launcher::PosternLibrary*>(context)->defaultProc(window, message, wParam, lParam);
}

// In the measuring process: the login window idle, once it has drawn its first frames. False when it
// could not be shown.
bool IdleLoginWindow(double seconds, IdleRun& run) {
    launcher::PosternLibrary library;
    std::string error;
    if (!library.Load(POSTERN_BENCH_LIBRARY, error) || library.setPlatform("gtk") == 0 ||
        library.startLibrary() == 0) {
        std::fprintf(stderr, "gtk_bench: the library cannot show its window: %s\n", error.c_str());
        return false;
    }
    postern::WindowHandle host = library.createWindow("gtk_bench host", HostProc, &library);
    LoginController* controller = library.createLoginController();
    postern::WindowHandle login = controller ? controller->Open("Postern", host, 0, POSTERN_BENCH_RESOURCES)
                                             : postern::WindowHandle::None;
    if (login == postern::WindowHandle::None) {
        std::fprintf(stderr, "gtk_bench: the login window did not open\n");
        return false;
    }
    Message message;
    auto pump = [&](std::int32_t timeoutMs) {
        if (library.getMessage(&message, timeoutMs) > 0)
            library.dispatchMessage(&message);
    };
    // The first frames draw everything and map the window.
    while (library.framesDrawn(login) < 15)
        pump(20);
    double cpu0 = CpuSeconds();
    auto start = std::chrono::steady_clock::now();
    std::int32_t frames0 = library.framesDrawn(login);
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    while (elapsed() < seconds)
        pump(static_cast<std::int32_t>((seconds - elapsed()) * 1000) + 1);
    double wall = elapsed();
    run = IdleRun{static_cast<uint32_t>(library.framesDrawn(login) - frames0), wall,
                  (CpuSeconds() - cpu0) / wall * 100.0};
    controller->Release();
    library.destroyWindow(host);
    library.stopLibrary();
    return true;
}

// Runs the measurement in a child process, before this one opens the display: the library brings its
// own copy of the display layer, and two in one process would share GTK.
bool IdleCpu() {
    double seconds = Quick() ? 0.5 : 4.0;
    int channel[2];
    if (pipe(channel) != 0)
        return false;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        IdleRun run{};
        bool ok = IdleLoginWindow(seconds, run);
        if (ok && write(channel[1], &run, sizeof run) != static_cast<ssize_t>(sizeof run))
            ok = false;
        _exit(ok ? 0 : 1);
    }
    close(channel[1]);
    IdleRun run{};
    bool got = child > 0 && read(channel[0], &run, sizeof run) == static_cast<ssize_t>(sizeof run);
    close(channel[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    if (!got) {
        AddUnmeasured("gtk_idle_cpu_percent", "<=", 0.5);
        return false;
    }
    double anchor = TimerLoopPercent(seconds);
    std::printf("idle login window on the display: %u frames in %.2f s (%.1f per second), %.3f %% of a core; "
                "empty 30 Hz timer loop %.3f %%\n",
                run.frames, run.wall, run.frames / run.wall, run.percent, anchor);
    AddGoal("gtk_idle_cpu_percent", run.percent, "<=", 0.5);
    return true;
}

} // namespace

int main() {
    bool idleMeasured = IdleCpu();
    std::unique_ptr<DisplayBackend> backend = gtk::CreateGtkBackend();
    if (!backend || !SetDisplayBackend(std::move(backend))) {
        std::fprintf(stderr, "gtk_bench: no X display (run under xvfb-run)\n");
        AddUnmeasured("gtk_present_vs_cairo", "<=", 1.2);
        if (!idleMeasured)
            std::fprintf(stderr, "gtk_bench: the idle login window was not measured either\n");
        PrintGoals();
        return 0;
    }
    Skin skin;
    SetBaseDirectory(skin.Path("").c_str());
    PresentVsCairo(skin);
    DestroyCatalogue();
    SetBaseDirectory(nullptr);
    PrintGoals();
    return 0;
}
