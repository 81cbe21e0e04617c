#pragma once
// A host window on the headless screen for the toolkit tests, a manager that records its hooks, and
// a temporary skin folder that the catalogue reads from.
#include "ProbeWidget.h"
#include "common/TempDir.h"
#include "platform/window/Input.h"
#include "platform/window/Window.h"
#include "res/ImageFile.h"
#include "res/PackFileSystem.h"
#include "res/Paths.h"
#include "res/ResourceCatalogue.h"
#include "ui/core/WindowManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace postern::testing {

class RecordingManager : public WindowManager {
public:
    void FillWindowParams(const char*, WindowParams* windowParams) override {
        if (params)
            params(windowParams);
    }
    bool OnCloseRequest(WidgetHost*) override { return allowClose; }
    bool CreateContent(WidgetHost* host) override { return content ? content(host) : true; }
    void OnLoadingProgress(WidgetHost*, int phase, int percent) override {
        progress.push_back(std::to_string(phase) + "/" + std::to_string(percent));
    }

    bool allowClose = true;
    std::function<bool(WidgetHost*)> content;
    std::function<void(WindowParams*)> params;
    std::vector<std::string> progress;
};

// Dispatches everything queued without waiting.
inline void PumpMessages() {
    platform::Msg msg;
    for (int guard = 0; guard < 10000 &&
                        platform::PeekMessage(&msg, platform::WindowHandle::None, 0, 0, platform::PM_REMOVE);
         ++guard) {
        if (msg.message == platform::WM_QUIT)
            continue;
        platform::TranslateMessage(msg);
        platform::DispatchMessage(msg);
    }
}

// Handles messages until done() holds; false if it never does. The limit only keeps a broken loop
// from hanging the run: nothing here depends on how fast frames come.
template <typename Done> bool RunUntil(Done done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    platform::Msg msg;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        if (platform::PeekMessage(&msg, platform::WindowHandle::None, 0, 0, platform::PM_REMOVE))
            platform::DispatchMessage(msg);
        else
            platform::WaitMessage(50);
    }
    return true;
}

class HostTest : public ::testing::Test {
protected:
    static constexpr int Width = 397;
    static constexpr int Height = 286;

    void SetUp() override {
        platform::ResetInputState();
        ASSERT_TRUE(SetBaseDirectory(skinDir_.Path().c_str()));
        window_ = manager_.CreateHostWindow("test", Width, Height, HostPopup, platform::WindowHandle::None);
        ASSERT_NE(window_, platform::WindowHandle::None);
        host_ = WindowManager::FindHost(window_);
        ASSERT_NE(host_, nullptr);
    }
    void TearDown() override {
        manager_.DestroyHost(window_);
        PumpMessages();
        DestroyCatalogue();
        RemoveAllPackages();
        SetBaseDirectory(nullptr);
    }

    platform::LResult Send(unsigned message, int x, int y, platform::WParam wParam = 0) {
        return platform::SendMessage(window_, message, wParam, platform::MakeLParam(x, y));
    }
    platform::LResult Key(unsigned message, unsigned key) {
        return platform::SendMessage(window_, message, key, 0);
    }

    // A picture file in the skin folder, and a description registering resources in it.
    void Picture(const std::string& name, const PixelBuffer& picture) {
        ASSERT_TRUE(SaveImage(picture, (skinDir_ / name).c_str(), ImageFilePng));
    }
    bool Describe(const std::string& xml, int mode) {
        ResourceCatalogue* catalogue = GetCatalogue();
        return catalogue && catalogue->LoadDescription(xml.data(), xml.size(), nullptr, mode);
    }

    testing_support::TempDir skinDir_;
    RecordingManager manager_;
    platform::WindowHandle window_ = platform::WindowHandle::None;
    WidgetHost* host_ = nullptr;
    EventLog log_;
};

// The lines of a log that contain a word.
inline EventLog Only(const EventLog& log, const std::string& word) {
    EventLog out;
    for (const std::string& line : log)
        if (line.find(word) != std::string::npos)
            out.push_back(line);
    return out;
}

} // namespace postern::testing
