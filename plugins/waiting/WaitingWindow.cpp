// The waiting window shown while the server queues the login: the window's text (red when the
// server is busy), the server's queue text, how long the user has waited and a moving bar. Leave
// asks the server to leave the queue (event 2 with the request's text); Back, the close button and
// Escape return to the login window (event 3) and hide the window.
#include "kit/PlainButton.h"
#include "kit/PluginLook.h"
#include "kit/TextBlock.h"
#include "kit/WindowedPlugin.h"
#include "platform/os/Clock.h"
#include "res/Canvas.h"
#include "ui/controls/ControlDrawing.h"

#include <algorithm>
#include <cstdio>

namespace postern::plugins {
namespace {

namespace text {
constexpr const char* Title = "Please wait";
constexpr const char* Leave = "Leave queue";
constexpr const char* Back = "Back";
constexpr const char* ElapsedFormat = "Waiting for %u:%02u";
// What the server is sent with the queue's code when the user leaves.
constexpr const char* LeaveRequest = "leave";
} // namespace text

constexpr int Width = 360;
constexpr int Height = 160;
constexpr int LeaveId = 2;
constexpr int BackId = 3;

// A track with an accent segment sweeping along it while the display runs.
class SweepBar final : public Widget {
public:
    void Run(bool running) {
        running_ = running;
        SetTicking(running);
        Invalidate(false);
    }
    bool OnFrame(float) override {
        Invalidate(false);
        return true;
    }
    bool OnPaint(int absX, int absY, int width, int height) override {
        Canvas* canvas = GetCanvas();
        platform::Rect area{absX, absY, absX + width, absY + height};
        if (canvas == nullptr || !UpdateScreenRect(area, false))
            return true;
        FillSoftBox(*canvas, absX, absY, width, height, look::Hairline);
        if (!running_ || width <= 0)
            return true;
        const int segment = width / 4;
        const uint32_t period = 1600;
        int travel =
            static_cast<int>(platform::GetTickCount() % period) * (width + segment) / period - segment;
        int left = std::max(travel, 0), right = std::min(travel + segment, width);
        if (right > left)
            FillSoftBox(*canvas, absX + left, absY, right - left, height, look::Accent);
        return true;
    }

private:
    bool running_ = false;
};

class WaitingWindow;

class WaitingFrame final : public PluginFrame {
public:
    explicit WaitingFrame(WaitingWindow& owner) : PluginFrame(text::Title), owner_(owner) {}

    bool OnInit(int width, int height) override {
        PluginFrame::OnInit(width, height);
        text_ = AddTextBlock("stateText");
        queue_ = AddTextBlock("queueText");
        elapsed_ = AddTextBlock("elapsedText");
        auto bar = std::make_unique<SweepBar>();
        if (bar->Create("sweepBar", 10, 6, this))
            bar_ = static_cast<SweepBar*>(AddChild(std::move(bar), 0, 0));
        leave_ = AddButton(LeaveId, text::Leave, false);
        back_ = AddButton(BackId, text::Back, true);
        if (queue_ != nullptr)
            queue_->SetTextColour(look::Muted);
        if (elapsed_ != nullptr)
            elapsed_->SetTextColour(look::Muted);
        if (leave_ != nullptr)
            leave_->Resize(104, look::ButtonHeight);
        SetTicking(true);
        return text_ && queue_ && elapsed_ && bar_ && leave_ && back_;
    }
    void Layout(int width, int) override {
        const int inner = width - 2 * look::Margin;
        int y = look::TitleBand + 10;
        for (TextBlock* block : {text_, queue_}) {
            if (block == nullptr)
                continue;
            block->MoveTo(look::Margin, y);
            block->Resize(inner, block->lineHeight());
            y += block->lineHeight();
        }
        if (bar_ != nullptr) {
            bar_->MoveTo(look::Margin, y + 4);
            bar_->Resize(inner, 6);
        }
        if (elapsed_ != nullptr) {
            elapsed_->MoveTo(look::Margin, GetHeight() - (look::FooterBand + elapsed_->lineHeight()) / 2 + 2);
            elapsed_->Resize(150, elapsed_->lineHeight());
        }
        PlaceButtons({leave_, back_});
    }
    bool OnFrame(float) override;
    void OnButton(int id) override;
    void OnCancel() override { OnButton(BackId); }

    void SetText(const char* text, uint32_t colour) {
        text_->SetText(text);
        text_->SetTextColour(colour);
    }
    void SetQueueText(const char* text) { queue_->SetText(text); }
    void Run(bool running) {
        started_ = platform::GetTickCount();
        running_ = running;
        bar_->Run(running);
        elapsed_->SetText("");
        shownSeconds_ = ~0u;
    }
    TextBlock* text() const { return text_; }

private:
    WaitingWindow& owner_;
    TextBlock* text_ = nullptr;
    TextBlock* queue_ = nullptr;
    TextBlock* elapsed_ = nullptr;
    SweepBar* bar_ = nullptr;
    PlainButton* leave_ = nullptr;
    PlainButton* back_ = nullptr;
    uint32_t started_ = 0;
    uint32_t shownSeconds_ = ~0u;
    bool running_ = false;
};

class WaitingWindow final : public WindowedPlugin<WaitingPlugin> {
public:
    int32_t SetQueueText(const char* text) override {
        if (WaitingFrame* frame = Frame())
            frame->SetQueueText(text != nullptr ? text : "");
        return Frame() != nullptr ? 1 : 0;
    }
    // Stops the display and clears the queue text and the clock; a non-zero flag also clears the
    // window's text.
    int32_t Reset(int32_t flag) override {
        WaitingFrame* frame = Frame();
        if (frame == nullptr)
            return 0;
        frame->Run(false);
        frame->SetQueueText("");
        if (flag != 0)
            frame->SetText("", look::Ink);
        return 1;
    }
    int32_t SetText(const char* text, uint32_t colour) override {
        if (WaitingFrame* frame = Frame())
            frame->SetText(text != nullptr ? text : "", colour);
        return Frame() != nullptr ? 1 : 0;
    }
    // Starts the clock and the bar and shows the window.
    int32_t Start() override {
        WaitingFrame* frame = Frame();
        if (frame == nullptr)
            return 0;
        frame->Run(true);
        return window_.Show(true) ? 1 : 0;
    }

    void OnUser(int id) {
        if (id == LeaveId) {
            Report(WaitingLeave, 0, 0, text::LeaveRequest);
        } else {
            // Told first: the login window enables itself before the window goes, and so takes the
            // activation back.
            Report(WaitingBack);
            window_.Show(false);
        }
    }

private:
    ~WaitingWindow() override = default;

    WaitingFrame* Frame() { return static_cast<WaitingFrame*>(window_.frame()); }
    std::unique_ptr<PluginFrame> MakeFrame() override { return std::make_unique<WaitingFrame>(*this); }
    int DefaultWidth() const override { return Width; }
    int DefaultHeight() const override { return Height; }
};

bool WaitingFrame::OnFrame(float frameTime) {
    PluginFrame::OnFrame(frameTime);
    if (!running_)
        return true;
    uint32_t seconds = (platform::GetTickCount() - started_) / 1000; // unsigned: right across the wrap
    if (seconds != shownSeconds_) {
        shownSeconds_ = seconds;
        char line[48];
        std::snprintf(line, sizeof line, text::ElapsedFormat, seconds / 60, seconds % 60);
        elapsed_->SetText(line);
    }
    return true;
}

void WaitingFrame::OnButton(int id) {
    owner_.OnUser(id);
}

} // namespace
} // namespace postern::plugins

POSTERN_PLUGIN_MODULE(postern::plugins::WaitingWindow)
