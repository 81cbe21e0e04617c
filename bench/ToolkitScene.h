#pragma once
// The toolkit scene the frame-loop benchmarks share, with the login window's shape: a 397 x 286 host
// with a skin background and twenty widgets with soft-edged pictures. Busy, one of them ticks every
// frame without changing anything and one shows and hides itself every fifteen frames; idle, a text
// edit holds the focus and blinks its caret, or nothing moves at all.
#include "platform/window/Window.h"
#include "res/Canvas.h"
#include "res/ImageFile.h"
#include "res/ResourceCatalogue.h"
#include "ui/controls/TextEdit.h"
#include "ui/core/WindowManager.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

using namespace postern;
using namespace postern::platform;

constexpr int Width = 397;
constexpr int Height = 286;
constexpr int WidgetCount = 20;

// "w3", "aw3": built with append, which GCC 12 does not mistake for an overlapping copy.
inline std::string Numbered(const char* prefix, int i) {
    return std::string(prefix).append(std::to_string(i));
}

inline bool Quick() {
    return std::getenv("POSTERN_BENCH_QUICK") != nullptr;
}

inline double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Skin pictures with soft alpha edges, as buttons and icons have.
inline std::unique_ptr<PixelBuffer> Picture(int w, int h, bool opaque, uint64_t seed) {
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

// What moves in the scene.
enum class SceneMotion { Busy, CaretBlinking, Still };

class SceneManager : public WindowManager {
public:
    explicit SceneManager(const Skin& skin, SceneMotion motion = SceneMotion::Busy)
        : skin_(skin), motion_(motion) {}
    bool CreateContent(WidgetHost* host) override {
        if (motion_ == SceneMotion::Busy) {
            auto caret = std::make_unique<CaretWidget>();
            caret->Create("caret", 1, 14, nullptr);
            this->caret = static_cast<CaretWidget*>(host->AddChild(std::move(caret), 120, 200));
        }
        host->LoadImage("abackground", 0, 0, false);
        for (int i = 0; i < WidgetCount; ++i) {
            std::unique_ptr<Widget> widget = i == 0 && motion_ == SceneMotion::Busy
                                                 ? std::make_unique<BusyWidget>()
                                                 : std::make_unique<Widget>();
            widget->CreateWithImage(Numbered("w", i).c_str(), Numbered("aw", i).c_str(), 0, 0, nullptr);
            host->AddChild(std::move(widget), skin_.placements[static_cast<size_t>(i)].x,
                           skin_.placements[static_cast<size_t>(i)].y);
        }
        if (motion_ != SceneMotion::Busy) {
            auto edit = std::make_unique<TextEdit>();
            edit->Create("edit", 120, 16, nullptr);
            Widget* added = host->AddChild(std::move(edit), 120, 200);
            if (added != nullptr && motion_ == SceneMotion::CaretBlinking)
                added->SetRole(FocusRole);
        }
        return true;
    }
    CaretWidget* caret = nullptr;

private:
    const Skin& skin_;
    SceneMotion motion_;
};

inline void LoadSkin(const Skin& skin) {
    DestroyCatalogue();
    GetCatalogue()->LoadDescription(skin.description.data(), skin.description.size(), nullptr,
                                    RegisterDirectly);
}

// The scene's skin loaded and its widgets in a host window of their own (made, not yet running),
// destroyed with this object.
class SceneWindow {
public:
    explicit SceneWindow(const Skin& skin, uint32_t style = HostPopup | HostMinimizeBox,
                         SceneMotion motion = SceneMotion::Busy)
        : manager(skin, motion) {
        LoadSkin(skin);
        window = manager.CreateHostWindow("bench", Width, Height, style, WindowHandle::None);
        host = WindowManager::FindHost(window);
    }
    ~SceneWindow() { manager.DestroyHost(window); }
    SceneWindow(const SceneWindow&) = delete;
    SceneWindow& operator=(const SceneWindow&) = delete;

    SceneManager manager;
    WindowHandle window;
    WidgetHost* host;
};

// How long an idle host is watched.
inline double IdleSeconds() {
    return Quick() ? 0.5 : 4.0;
}

// An empty loop woken thirty times a second, as a timer would wake it.
inline double TimerLoopPercent(double seconds) {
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

struct IdleRun {
    uint32_t frames;
    double wall;    // seconds
    double percent; // process CPU time per wall second, of one core
};

// Runs a host's frame loop at 30 frames per second for `seconds`, once `settleFrames` frames have
// drawn everything.
inline IdleRun RunIdle(WidgetHost* host, double seconds, uint32_t settleFrames) {
    host->RunHost(0, 30, 1);
    Msg msg;
    while (host->frameCounter() < settleFrames && GetMessage(&msg, WindowHandle::None, 0, 0) > 0)
        DispatchMessage(msg);
    double cpu0 = CpuSeconds();
    auto start = std::chrono::steady_clock::now();
    uint32_t frames0 = host->frameCounter();
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds) &&
           GetMessage(&msg, WindowHandle::None, 0, 0) > 0)
        DispatchMessage(msg);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return IdleRun{host->frameCounter() - frames0, wall, (CpuSeconds() - cpu0) / wall * 100.0};
}

} // namespace bench
