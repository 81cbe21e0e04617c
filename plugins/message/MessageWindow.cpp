// The message box: one text, a button set (OK or Yes/No, each with or without a warning sign), and
// the sink that learns which button closed it. The window sizes itself to its text, centres itself
// on its owner and keeps the owner from input until it is answered.
#include "app/ModalResultSink.h"
#include "kit/PlainButton.h"
#include "kit/PluginLook.h"
#include "kit/TextBlock.h"
#include "kit/WindowedPlugin.h"
#include "res/Canvas.h"
#include "res/GlyphFont.h"
#include "ui/controls/ControlDrawing.h"

#include <algorithm>

namespace postern::plugins {
namespace {

namespace text {
constexpr const char* Title = "Message";
constexpr const char* WarningTitle = "Warning";
constexpr const char* Ok = "OK";
constexpr const char* Yes = "Yes";
constexpr const char* No = "No";
} // namespace text

constexpr int32_t WarningFlag = 0x4000;
constexpr int32_t ButtonMask = 0xF;
constexpr int Width = 340;
constexpr int MinimumHeight = 150;
constexpr int SignSize = 28;

// What a button set asks for: unknown sets show OK, as the set's low bits say nothing else.
struct ButtonSet {
    bool yesNo = false;
    bool warning = false;
    static ButtonSet Of(int32_t buttons) {
        return ButtonSet{(buttons & ButtonMask) == MessageButtons::YesNo, (buttons & WarningFlag) != 0};
    }
};

// The warning sign: a red disc with a white bar and dot.
class WarningSign final : public Widget {
public:
    bool OnPaint(int absX, int absY, int width, int height) override {
        Canvas* canvas = GetCanvas();
        platform::Rect area{absX, absY, absX + width, absY + height};
        if (canvas == nullptr || !UpdateScreenRect(area, false))
            return true;
        const int r = std::min(width, height) / 2;
        const int cx = absX + width / 2, cy = absY + height / 2;
        for (int dy = -r; dy < r; ++dy) {
            int half = 0;
            while ((half + 1) * (half + 1) + (dy + 1) * (dy + 1) <= r * r + r)
                ++half;
            canvas->FillRect({cx - half, cy + dy, cx + half, cy + dy + 1}, look::Danger);
        }
        canvas->FillRect({cx - 2, cy - r + 6, cx + 2, cy + 3}, look::White);
        canvas->FillRect({cx - 2, cy + 6, cx + 2, cy + 10}, look::White);
        return true;
    }
};

class MessageWindow;

class MessageFrame final : public PluginFrame {
public:
    explicit MessageFrame(MessageWindow& owner) : PluginFrame(text::Title), owner_(owner) {}

    bool OnInit(int width, int height) override;
    void Layout(int width, int height) override;
    void OnButton(int id) override;
    void OnAccept() override;
    void OnCancel() override;

    // Shows the set's buttons and sign; the text and its height.
    void Prepare(const std::string& message, ButtonSet set);
    int PreferredHeight() const;

private:
    MessageWindow& owner_;
    TextBlock* text_ = nullptr;
    Widget* sign_ = nullptr;
    PlainButton* ok_ = nullptr;
    PlainButton* yes_ = nullptr;
    PlainButton* no_ = nullptr;
    ButtonSet set_;
};

class MessageWindow final : public WindowedPlugin<MessagePlugin> {
public:
    int32_t Prepare(const char* message, int32_t buttons, ModalResultSink* sink, int32_t resultId,
                    int32_t) override {
        auto* frame = static_cast<MessageFrame*>(window_.frame());
        if (frame == nullptr)
            return 0;
        sink_ = sink;
        resultId_ = resultId;
        pending_ = true;
        frame->Prepare(message != nullptr ? message : "", ButtonSet::Of(buttons));
        window_.CentreOnOwner(Width, frame->PreferredHeight());
        return 1;
    }

    // While a message waits for its answer its owner takes no input; hidden, the owner is as it was.
    int32_t Show(int32_t flag) override {
        if (flag != 0 && pending_)
            HoldOwner(true);
        // Let go of the owner before hiding, so that the owner can take the activation back.
        if (flag == 0)
            HoldOwner(false);
        return WindowedPlugin::Show(flag);
    }

    // The one answer to the message prepared last; later clicks and keys find nothing pending.
    void Answer(int32_t button) {
        if (!pending_)
            return;
        pending_ = false;
        // Hidden before the sink hears of it: the sink may prepare and show the next message.
        Show(0);
        if (sink_ != nullptr)
            sink_->OnModalResult(resultId_, button);
    }

private:
    ~MessageWindow() override { HoldOwner(false); }

    void HoldOwner(bool hold) {
        platform::WindowHandle owner = window_.owner();
        if (hold == holding_ || owner == platform::WindowHandle::None || !platform::IsWindow(owner))
            return;
        holding_ = hold;
        if (hold)
            ownerWasDisabled_ = platform::EnableWindow(owner, false);
        else if (!ownerWasDisabled_)
            platform::EnableWindow(owner, true); // one that was disabled already (a queue) stays so
    }

    std::unique_ptr<PluginFrame> MakeFrame() override { return std::make_unique<MessageFrame>(*this); }
    int DefaultWidth() const override { return Width; }
    int DefaultHeight() const override { return MinimumHeight; }

    ModalResultSink* sink_ = nullptr;
    int32_t resultId_ = 0;
    bool pending_ = false;
    bool holding_ = false;
    bool ownerWasDisabled_ = false;
};

bool MessageFrame::OnInit(int width, int height) {
    PluginFrame::OnInit(width, height);
    text_ = AddTextBlock("messageText");
    auto sign = std::make_unique<WarningSign>();
    if (sign->Create("warningSign", SignSize, SignSize, this))
        sign_ = AddChild(std::move(sign), 0, 0);
    ok_ = AddButton(MessageResult::Ok, text::Ok, true);
    yes_ = AddButton(MessageResult::Yes, text::Yes, true);
    no_ = AddButton(MessageResult::No, text::No, false);
    Prepare("", set_);
    return text_ != nullptr && ok_ != nullptr && yes_ != nullptr && no_ != nullptr;
}

void MessageFrame::Prepare(const std::string& message, ButtonSet set) {
    set_ = set;
    SetTitle(set.warning ? text::WarningTitle : text::Title);
    if (text_ != nullptr)
        text_->SetText(message);
    if (sign_ != nullptr)
        sign_->SetVisible(set.warning);
    for (PlainButton* button : {ok_, yes_, no_})
        if (button != nullptr)
            button->SetVisible(button == ok_ ? !set.yesNo : set.yesNo);
    Layout(GetWidth(), GetHeight());
}

int MessageFrame::PreferredHeight() const {
    int textWidth = Width - 2 * look::Margin - (SignSize + look::Margin);
    size_t lines = WrapText(text_ != nullptr ? text_->text() : "", textFont(), textWidth).size();
    int lineHeight = text_ != nullptr ? text_->lineHeight() : 18;
    int height = look::TitleBand + 2 * look::Margin + static_cast<int>(lines) * lineHeight + look::FooterBand;
    return std::clamp(height, MinimumHeight, 600);
}

void MessageFrame::Layout(int width, int height) {
    int left = look::Margin;
    if (sign_ != nullptr && sign_->IsVisible()) {
        sign_->MoveTo(look::Margin, look::TitleBand + look::Margin);
        left += SignSize + look::Margin;
    }
    if (text_ != nullptr) {
        text_->MoveTo(left, look::TitleBand + look::Margin + 4);
        text_->Resize(width - left - look::Margin,
                      height - look::TitleBand - look::FooterBand - look::Margin);
    }
    PlaceButtons({ok_, yes_, no_});
}

void MessageFrame::OnButton(int id) {
    owner_.Answer(id);
}

void MessageFrame::OnAccept() {
    owner_.Answer(set_.yesNo ? MessageResult::Yes : MessageResult::Ok);
}

void MessageFrame::OnCancel() {
    owner_.Answer(set_.yesNo ? MessageResult::No : MessageResult::Ok);
}

} // namespace
} // namespace postern::plugins

POSTERN_PLUGIN_MODULE(postern::plugins::MessageWindow)
