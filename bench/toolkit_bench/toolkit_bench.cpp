// The widget toolkit's frame loop on the headless screen, with the scene of ToolkitScene.h.
//   frame_idle_cpu: process CPU time per second of wall time while the host runs at 30 frames per
//     second, in percent of one core, beside an empty 30 Hz timer loop measured in the same run; and
//     the bytes presented by a frame in which the caret did not change.
//   frame_full_vs_pixman: one full frame (clear, background, every widget, present) against pixman
//     compositing the same pictures into a buffer of the same size.
//   host_first_frame_vs_floor: from CreateHostWindow to the first presented frame, against decoding
//     the background picture and presenting it once.
#include "BenchReport.h"
#include "BenchTiming.h"

#include "ToolkitScene.h"

#include "res/GlyphFont.h"
#include "res/Paths.h"

#include <pixman.h>

#include <cstdio>

using namespace postern;
using namespace postern::platform;
using namespace bench;

namespace {

void IdleCpu(const Skin& skin) {
    SceneWindow scene(skin);
    auto [frames, wall, percent] = RunIdle(scene.host, IdleSeconds(), 5);
    CaretWidget* caret = scene.manager.caret;
    double anchor = TimerLoopPercent(IdleSeconds());
    std::printf("idle host: %u frames in %.2f s (%.1f per second), %.3f %% of a core; empty 30 Hz timer loop "
                "%.3f %%\n",
                frames, wall, frames / wall, percent, anchor);
    std::printf("presented: %llu bytes in %d idle frames, %llu bytes in caret frames\n",
                static_cast<unsigned long long>(caret->idleBytes), caret->idleFrames,
                static_cast<unsigned long long>(caret->toggleBytes));
    bench::AddGoal("frame_idle_cpu_percent", percent, "<=", 0.3);
    // The same goal relative to the anchor: 0.3 % is twice the 0.15 % an empty timer loop costs on
    // an idle machine; a loaded machine raises both.
    bench::AddGoal("frame_idle_cpu_vs_timer_loop", percent / anchor, "<=", 2.0);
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
        },
        Quick() ? 0.01 : 0.3);
    std::printf("full frame: ours %.1f us (present included), pixman %.1f us\n", ours * 1e6, theirs * 1e6);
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
    std::string backgroundPath = skin.Path("background.png");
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
            auto picture = DecodeImage(backgroundPath.c_str());
            DeviceContext dc = GetDC(window);
            PixelView view{picture->pixels(), picture->width(), picture->height(), picture->stride()};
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
}

} // namespace

int main() {
    Skin skin;
    SetBaseDirectory(skin.Path("").c_str());
    FullFrame(skin);
    FirstFrame(skin);
    IdleCpu(skin);
    DestroyCatalogue();
    SetBaseDirectory(nullptr);
    bench::PrintGoals();
    return 0;
}
