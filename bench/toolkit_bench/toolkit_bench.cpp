// The widget toolkit's frame loop on the headless screen, with the scene of ToolkitScene.h.
//   frame_idle_cpu_percent, frame_idle_wakeups_per_second, frame_idle_cpu_vs_timer_loop: a host idle
//     with a text edit's caret blinking, in a process of its own watched in slices that alternate
//     with an empty 30 Hz timer loop (IdleSlices.h): CPU time in percent of one core, and wake-ups.
//   frame_still_wakeups_per_second: the same with nothing that moves.
//   frame_busy_frames_per_second, frame_idle_bytes_per_idle_frame: the busy scene (a widget ticking
//     every frame): frames still come thirty times a second, and a frame in which the caret did not
//     change presents nothing.
//   frame_full_vs_pixman: one full frame (clear, background, every widget, present) against pixman
//     compositing the same pictures into a buffer of the same size and presenting it the same way.
//   host_first_frame_vs_floor: from CreateHostWindow to the first presented frame, against decoding
//     the scene's pictures, compositing them with pixman and presenting the result once.
#include "BenchReport.h"
#include "BenchTiming.h"
#include "IdleSlices.h"

#include "ToolkitScene.h"

#include "res/GlyphFont.h"
#include "res/Paths.h"

#include <pixman.h>

#include <algorithm>
#include <cstdio>

using namespace postern;
using namespace postern::platform;
using namespace bench;

namespace {

// In a child process: the scene idle once it has drawn and settled (a second), then one byte to
// readyFd, then idle until killed.
void IdleScene(const Skin& skin, SceneMotion motion, int readyFd) {
    SceneWindow scene(skin, HostPopup | HostMinimizeBox, motion);
    scene.host->RunHost(0, 30, 1);
    Msg msg;
    auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    for (auto now = std::chrono::steady_clock::now(); now < settled || scene.host->frameCounter() == 0;
         now = std::chrono::steady_clock::now()) {
        if (PeekMessage(&msg, WindowHandle::None, 0, 0, PM_REMOVE))
            DispatchMessage(msg);
        else
            WaitMessage(static_cast<uint32_t>(
                std::max<int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(settled - now).count())));
    }
    char ready = 1;
    if (write(readyFd, &ready, 1) != 1)
        return;
    while (GetMessage(&msg, WindowHandle::None, 0, 0) > 0)
        DispatchMessage(msg);
}

bool WatchIdle(const Skin& skin, SceneMotion motion, IdleCost& ours, IdleCost& anchor, int& slices,
               double& slice) {
    slice = Quick() ? 0.25 : 1.0;
    slices = Quick() ? 2 : 6;
    IdleChild child([&](int fd) { IdleScene(skin, motion, fd); }, 60);
    char ready = 0;
    return child.Read(&ready, 1, 30000) && AlternateSlices(child.pid(), slice, slices, ours, anchor);
}

void IdleCpu(const Skin& skin) {
    IdleCost ours, anchor, still, stillAnchor;
    int slices = 0;
    double slice = 0;
    if (WatchIdle(skin, SceneMotion::CaretBlinking, ours, anchor, slices, slice)) {
        std::printf(
            "idle host, caret blinking, %d slices of %.2f s alternating with the anchor: %.3f %% of a "
            "core, %.1f wake-ups per second; empty 30 Hz timer loop %.3f %%, %.1f wake-ups per second\n",
            slices, slice, ours.Percent(), ours.WakeupsPerSecond(), anchor.Percent(),
            anchor.WakeupsPerSecond());
        bench::AddGoal("frame_idle_cpu_percent", ours.Percent(), "<=", 0.1);
        bench::AddGoal("frame_idle_wakeups_per_second", ours.WakeupsPerSecond(), "<=", 3.0);
        // The same goal relative to the anchor: a loaded machine raises both.
        bench::AddGoal("frame_idle_cpu_vs_timer_loop", ours.Percent() / anchor.Percent(), "<=", 1.0);
    } else {
        std::fprintf(stderr, "toolkit_bench: the idle host was not measured\n");
        bench::AddUnmeasured("frame_idle_cpu_percent", "<=", 0.1);
        bench::AddUnmeasured("frame_idle_wakeups_per_second", "<=", 3.0);
        bench::AddUnmeasured("frame_idle_cpu_vs_timer_loop", "<=", 1.0);
    }
    if (WatchIdle(skin, SceneMotion::Still, still, stillAnchor, slices, slice)) {
        std::printf("idle host, nothing moving: %.3f %% of a core, %.0f wake-ups in %.1f s\n",
                    still.Percent(), still.wakeups, still.wall);
        bench::AddGoal("frame_still_wakeups_per_second", still.WakeupsPerSecond(), "<=", 0.0);
    } else {
        std::fprintf(stderr, "toolkit_bench: the still host was not measured\n");
        bench::AddUnmeasured("frame_still_wakeups_per_second", "<=", 0.0);
    }
}

// The busy scene: a widget that ticks every frame keeps the frames coming at thirty a second.
void BusyFrames(const Skin& skin) {
    SceneWindow scene(skin);
    auto [frames, wall, percent] = RunIdle(scene.host, Quick() ? 0.5 : 2.0, 5);
    CaretWidget* caret = scene.manager.caret;
    std::printf("busy host: %u frames in %.2f s (%.1f per second), %.3f %% of a core\n", frames, wall,
                frames / wall, percent);
    std::printf("presented: %llu bytes in %d idle frames, %llu bytes in caret frames\n",
                static_cast<unsigned long long>(caret->idleBytes), caret->idleFrames,
                static_cast<unsigned long long>(caret->toggleBytes));
    bench::AddGoal("frame_busy_frames_per_second", frames / wall, ">=", 29.0);
    bench::AddGoal("frame_idle_bytes_per_idle_frame",
                   caret->idleFrames > 0 ? static_cast<double>(caret->idleBytes) / caret->idleFrames : -1,
                   "<=", 0.0);
}

void FullFrame(const Skin& skin) {
    SceneWindow scene(skin, HostPopup);
    WidgetHost* host = scene.host;
    scene.manager.CreateContent(host);
    host->ShowWindow(true);
    Canvas* canvas = host->canvas();

    auto theirsBuffer = PixelBuffer::Create(Width, Height, 0);
    pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, Width, Height, theirsBuffer->pixels(),
                                                    theirsBuffer->strideBytes());
    auto wrap = [](PixelBuffer& p) {
        return pixman_image_create_bits(PIXMAN_a8r8g8b8, p.width(), p.height(), p.pixels(), p.strideBytes());
    };
    pixman_image_t* background = wrap(*skin.background);
    std::vector<pixman_image_t*> widgets;
    for (auto& picture : skin.pictures)
        widgets.push_back(wrap(*picture));
    pixman_color_t black{0, 0, 0, 0xFFFF};
    pixman_image_t* fill = pixman_image_create_solid_fill(&black);
    // The anchor presents its buffer to a window of the same size, as the canvas presents its own.
    WindowClass wc;
    wc.proc = DefWindowProc;
    wc.className = "ToolkitBenchPixman";
    RegisterClass(wc);
    WindowHandle window = CreateWindowEx(0, "ToolkitBenchPixman", "pixman", WS_POPUP | WS_VISIBLE, 0, 0,
                                         Width, Height, WindowHandle::None, 0, nullptr, nullptr);
    PixelView composed{theirsBuffer->pixels(), Width, Height, theirsBuffer->stride()};

    auto [ours, theirs] = bench::Compare(
        [&] {
            canvas->FocusChanged(); // everything is drawn and sent
            canvas->BeginFrame(nullptr);
            canvas->Clear(0xFF000000u);
            host->Paint();
            canvas->EndFrame(true);
        },
        [&] {
            pixman_image_composite32(PIXMAN_OP_SRC, fill, nullptr, dest, 0, 0, 0, 0, 0, 0, Width, Height);
            pixman_image_composite32(PIXMAN_OP_OVER, background, nullptr, dest, 0, 0, 0, 0, 0, 0, Width,
                                     Height);
            for (size_t i = 0; i < widgets.size(); ++i) {
                const WidgetPlacement& s = skin.placements[i];
                pixman_image_composite32(PIXMAN_OP_OVER, widgets[i], nullptr, dest, 0, 0, 0, 0, s.x, s.y, s.w,
                                         s.h);
            }
            DeviceContext dc = GetDC(window);
            PresentPixels(dc, 0, 0, composed, 0, 0, Width, Height);
            ReleaseDC(window, dc);
        },
        Quick() ? 0.01 : 0.3);
    std::printf("full frame, present included: ours %.1f us, pixman %.1f us\n", ours * 1e6, theirs * 1e6);
    DestroyWindow(window);
    bench::AddGoal("frame_full_vs_pixman", theirs / ours, ">=", 1.0);
    for (pixman_image_t* image : widgets)
        pixman_image_unref(image);
    pixman_image_unref(background);
    pixman_image_unref(fill);
    pixman_image_unref(dest);
}

void FirstFrame(const Skin& skin) {
    WindowClass wc;
    wc.proc = DefWindowProc;
    wc.className = "ToolkitBenchFloor";
    RegisterClass(wc);
    std::vector<std::string> paths{skin.Path("background.png")};
    for (int i = 0; i < WidgetCount; ++i)
        paths.push_back(skin.Path(Numbered("w", i) + ".png"));
    auto composed = PixelBuffer::Create(Width, Height, 0);
    pixman_image_t* dest =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, Width, Height, composed->pixels(), composed->strideBytes());
    auto [ours, floor] = bench::Compare(
        [&] {
            SceneWindow scene(skin);
            scene.manager.CreateContent(scene.host);
            scene.host->ShowWindow(true);
            scene.host->RunFrame();
        },
        [&] {
            WindowHandle window = CreateWindowEx(0, "ToolkitBenchFloor", "floor", WS_POPUP | WS_VISIBLE, 0, 0,
                                                 Width, Height, WindowHandle::None, 0, nullptr, nullptr);
            // Every picture of the scene decoded and composited, the result presented.
            for (size_t i = 0; i < paths.size(); ++i) {
                auto picture = DecodeImage(paths[i].c_str());
                if (!picture)
                    continue;
                pixman_image_t* source =
                    pixman_image_create_bits(PIXMAN_a8r8g8b8, picture->width(), picture->height(),
                                             picture->pixels(), picture->strideBytes());
                int x = i == 0 ? 0 : skin.placements[i - 1].x, y = i == 0 ? 0 : skin.placements[i - 1].y;
                pixman_image_composite32(i == 0 ? PIXMAN_OP_SRC : PIXMAN_OP_OVER, source, nullptr, dest, 0, 0,
                                         0, 0, x, y, picture->width(), picture->height());
                pixman_image_unref(source);
            }
            DeviceContext dc = GetDC(window);
            PixelView view{composed->pixels(), Width, Height, composed->stride()};
            PresentPixels(dc, 0, 0, view, 0, 0, Width, Height);
            ReleaseDC(window, dc);
            DestroyWindow(window);
        },
        Quick() ? 0.01 : 0.5);
    // Where the time goes: the canvas's default font, made with every canvas.
    double font = bench::Compare([] { CreateGlyphFont(DefaultFaceName, Canvas::DefaultFontHeight); }, [] {},
                                 Quick() ? 0.01 : 0.2)
                      .first;
    std::printf("first frame: ours %.0f us (of which the canvas font %.0f us), floor %.0f us\n", ours * 1e6,
                font * 1e6, floor * 1e6);
    bench::AddGoal("host_first_frame_vs_floor", ours / floor, "<=", 1.5);
    pixman_image_unref(dest);
}

} // namespace

int main() {
    Skin skin;
    SetBaseDirectory(skin.Path("").c_str());
    // The idle hosts run in child processes, forked while this one has no other thread.
    IdleCpu(skin);
    FullFrame(skin);
    FirstFrame(skin);
    BusyFrames(skin);
    DestroyCatalogue();
    SetBaseDirectory(nullptr);
    bench::PrintGoals();
    return 0;
}
