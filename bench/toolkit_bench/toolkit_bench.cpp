// The widget toolkit's frame loop on the headless screen, with the login window's shape: a 397 x 286
// host with a skin background and twenty widgets, one of them ticking without changing anything and
// one blinking a caret.
//   frame_idle_cpu: process CPU time per second of wall time while the host runs at 30 frames per
//     second, in percent of one core, beside an empty 30 Hz timer loop measured in the same run; and
//     the bytes presented by a frame in which the caret did not change.
//   frame_full_vs_pixman: one full frame (clear, background, every widget, present) against pixman
//     compositing the same pictures into a buffer of the same size.
//   host_first_frame_vs_floor: from CreateHostWindow to the first presented frame, against decoding
//     the background picture and presenting it once.
#include "BenchReport.h"
#include "BenchTiming.h"

#include "platform/window/Window.h"
#include "res/Canvas.h"
#include "res/GlyphFont.h"
#include "res/ImageFile.h"
#include "res/PackFileSystem.h"
#include "res/Paths.h"
#include "res/ResourceCatalogue.h"
#include "ui/core/WindowManager.h"

#include <pixman.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace postern;
using namespace postern::platform;

namespace {

constexpr int Width = 397;
constexpr int Height = 286;
constexpr int WidgetCount = 20;

// "w3", "aw3": built with append, which GCC 12 does not mistake for an overlapping copy.
std::string Numbered(const char* prefix, int i) {
    return std::string(prefix).append(std::to_string(i));
}

bool Quick() {
    return std::getenv("POSTERN_BENCH_QUICK") != nullptr;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Skin pictures with soft alpha edges, as buttons and icons have.
std::unique_ptr<PixelBuffer> Picture(int w, int h, bool opaque, uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto picture = PixelBuffer::Create(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool edge = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
            uint32_t alpha = opaque ? 255u : edge ? static_cast<uint32_t>(rng() % 200) : 255u;
            picture->At(x, y) = alpha << 24 | (static_cast<uint32_t>(rng()) & 0xFFFFFF);
        }
    return picture;
}

struct WidgetPlacement {
    int x, y, w, h;
};

// The scene's files in a folder of its own: the pictures, one animation each, and the description.
class Skin {
public:
    Skin() {
        dir_ = std::filesystem::temp_directory_path() / ("toolkit_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        std::string xml = "<skin>";
        Add(xml, "background", *Picture(Width, Height, true, 1));
        std::mt19937_64 rng(7);
        for (int i = 0; i < WidgetCount; ++i) {
            WidgetPlacement placement{static_cast<int>(rng() % (Width - 90)),
                                      static_cast<int>(rng() % (Height - 40)),
                                      24 + static_cast<int>(rng() % 64), 16 + static_cast<int>(rng() % 24)};
            placements.push_back(placement);
            auto picture = Picture(placement.w, placement.h, false, 100 + i);
            Add(xml, Numbered("w", i), *picture);
            pictures.push_back(std::move(picture));
        }
        background = DecodeImage((Path("background.png")).c_str());
        xml += "</skin>";
        description = xml;
    }
    ~Skin() { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    const std::string& Dir() const { return dirText_ = dir_.string(); }

    std::string description;
    std::vector<WidgetPlacement> placements;
    std::vector<std::unique_ptr<PixelBuffer>> pictures;
    std::unique_ptr<PixelBuffer> background;

private:
    void Add(std::string& xml, const std::string& name, const PixelBuffer& picture) {
        SaveImage(picture, Path(name + ".png").c_str(), ImageFilePng);
        std::ofstream(Path(name + ".xml"))
            << "<animation><frame image=\"" << name << "\" rect=\"0,0," << picture.width() << ","
            << picture.height() << "\"/></animation>";
        xml += "<image name=\"" + name + "\" file=\"" + name + ".png\"/><animation name=\"a" + name +
               "\" file=\"" + name + ".xml\"/>";
    }
    std::filesystem::path dir_;
    mutable std::string dirText_;
};

// Ticks every frame without changing anything on screen.
class BusyWidget : public Widget {
public:
    bool OnFrame(float frameTime) override {
        QueueMove(0, 0);
        return Widget::OnFrame(frameTime);
    }
};

// Shows and hides itself every fifteen frames (twice a second at 30) and keeps count of what each
// frame presented: it is ticked first in every frame, so the canvas's counter then holds everything
// presented up to the end of the previous frame.
class CaretWidget : public Widget {
public:
    bool OnFrame(float frameTime) override {
        Canvas* canvas = GetCanvas();
        uint64_t presented = canvas->presentedBytes();
        if (frames_ > 1) { // the first frames send the whole window
            uint64_t bytes = presented - lastPresented_;
            if (lastToggled_)
                toggleBytes += bytes;
            else
                idleBytes += bytes, ++idleFrames;
        }
        lastPresented_ = presented;
        lastToggled_ = ++frames_ % 15 == 0;
        if (lastToggled_)
            SetVisible(!IsVisible());
        return Widget::OnFrame(frameTime);
    }
    bool OnPaint(int absX, int absY, int width, int height) override {
        GetCanvas()->FillRect(Rect{absX, absY, absX + width, absY + height}, 0xFF000000u);
        UpdateScreenRect(Rect{absX, absY, absX + width, absY + height}, false);
        return true;
    }
    uint64_t idleBytes = 0;
    uint64_t toggleBytes = 0;
    int idleFrames = 0;

private:
    int frames_ = 0;
    uint64_t lastPresented_ = 0;
    bool lastToggled_ = false;
};

class SceneManager : public WindowManager {
public:
    explicit SceneManager(const Skin& skin) : skin_(skin) {}
    bool CreateContent(WidgetHost* host) override {
        auto caret = std::make_unique<CaretWidget>();
        caret->Create("caret", 1, 14, nullptr);
        this->caret = static_cast<CaretWidget*>(host->AddChild(std::move(caret), 120, 200));
        host->LoadImage("abackground", 0, 0, false);
        for (int i = 0; i < WidgetCount; ++i) {
            std::unique_ptr<Widget> widget =
                i == 0 ? std::make_unique<BusyWidget>() : std::make_unique<Widget>();
            widget->CreateWithImage(Numbered("w", i).c_str(), Numbered("aw", i).c_str(), 0, 0, nullptr);
            host->AddChild(std::move(widget), skin_.placements[static_cast<size_t>(i)].x,
                           skin_.placements[static_cast<size_t>(i)].y);
        }
        return true;
    }
    CaretWidget* caret = nullptr;

private:
    const Skin& skin_;
};

void LoadSkin(const Skin& skin) {
    DestroyCatalogue();
    GetCatalogue()->LoadDescription(skin.description.data(), skin.description.size(), nullptr,
                                    RegisterDirectly);
}

// An empty loop woken thirty times a second, as a timer would wake it.
double TimerLoopPercent(double seconds) {
    double cpu0 = CpuSeconds();
    auto start = std::chrono::steady_clock::now();
    auto next = start;
    std::mutex lock;
    std::condition_variable never;
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
        next += std::chrono::microseconds(33333);
        std::unique_lock guard(lock);
        never.wait_until(guard, next, [] { return false; });
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return (CpuSeconds() - cpu0) / wall * 100.0;
}

void IdleCpu(const Skin& skin) {
    double seconds = Quick() ? 0.5 : 4.0;
    LoadSkin(skin);
    SceneManager manager(skin);
    WindowHandle window =
        manager.CreateHostWindow("bench", Width, Height, HostPopup | HostMinimizeBox, WindowHandle::None);
    WidgetHost* host = WindowManager::FindHost(window);
    host->RunHost(0, 30, 1);
    // Settle: the first frames draw everything.
    Msg msg;
    while (host->frameCounter() < 5 && GetMessage(&msg, WindowHandle::None, 0, 0) > 0)
        DispatchMessage(msg);
    double cpu0 = CpuSeconds();
    auto start = std::chrono::steady_clock::now();
    uint32_t frames0 = host->frameCounter();
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds) &&
           GetMessage(&msg, WindowHandle::None, 0, 0) > 0)
        DispatchMessage(msg);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double percent = (CpuSeconds() - cpu0) / wall * 100.0;
    uint32_t frames = host->frameCounter() - frames0;
    CaretWidget* caret = manager.caret;
    double anchor = TimerLoopPercent(seconds);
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
    manager.DestroyHost(window);
}

void FullFrame(const Skin& skin) {
    LoadSkin(skin);
    SceneManager manager(skin);
    WindowHandle window = manager.CreateHostWindow("bench", Width, Height, HostPopup, WindowHandle::None);
    WidgetHost* host = WindowManager::FindHost(window);
    manager.CreateContent(host);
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
    manager.DestroyHost(window);
}

void FirstFrame(const Skin& skin) {
    WindowClass wc;
    wc.proc = DefWindowProc;
    wc.className = "ToolkitBenchFloor";
    RegisterClass(wc);
    std::string backgroundPath = skin.Path("background.png");
    auto [ours, floor] = bench::Compare(
        [&] {
            LoadSkin(skin);
            SceneManager manager(skin);
            WindowHandle window = manager.CreateHostWindow("bench", Width, Height,
                                                           HostPopup | HostMinimizeBox, WindowHandle::None);
            WidgetHost* host = WindowManager::FindHost(window);
            manager.CreateContent(host);
            host->ShowWindow(true);
            host->RunFrame();
            manager.DestroyHost(window);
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
