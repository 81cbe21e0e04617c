// The notice window: a notice from the server. The first flag asks the user for a short answer
// (at most 24 bytes, sent with Send or Enter); the second marks the notice as important. Every way
// out reports event 0 with the window to hide: answer 1 when there is an answer to read (slot 10),
// else 0 (OK, Close, the close button, Escape).
#include "kit/PlainButton.h"
#include "kit/PluginLook.h"
#include "kit/TextBlock.h"
#include "kit/WindowedPlugin.h"
#include "res/Canvas.h"
#include "ui/controls/TextEdit.h"

#include <cstring>

namespace postern::plugins {
namespace {

namespace text {
// The title shown when a notice comes without the important flag; the frame also starts with it.
constexpr const char* Title = "Notice";
constexpr const char* ImportantTitle = "Important notice";
constexpr const char* AnswerLabel = "Your answer:";
constexpr const char* Ok = "OK";
constexpr const char* Send = "Send";
constexpr const char* Close = "Close";
} // namespace text

// The size the window is created with, through DefaultWidth and DefaultHeight.
constexpr int Width = 408;
constexpr int Height = 297;
// Button ids, given to AddButton and compared in OnButton and OnUser; only SendId can report
// answer 1.
constexpr int OkId = 1;
constexpr int SendId = 2;
constexpr int CloseId = 3;
// The edit's maximum length and also the exact number of bytes ReadAnswer writes.
constexpr int AnswerLimit = 24;
constexpr int FieldHeight = 22;

class NoticeWindow;

class NoticeFrame final : public PluginFrame {
public:
    explicit NoticeFrame(NoticeWindow& owner) : PluginFrame(text::Title), owner_(owner) {}

    bool OnInit(int width, int height) override {
        PluginFrame::OnInit(width, height);
        text_ = AddTextBlock("noticeText");
        label_ = AddTextBlock("answerLabel");
        auto edit = std::make_unique<TextEdit>();
        // The width of 100 is only a start: Layout sets the field's real place and width.
        if (edit->Create("answerEdit", 100, FieldHeight - 6, this)) {
            answer_ = static_cast<TextEdit*>(AddChild(std::move(edit), 0, 0));
            answer_->SetMaxLength(AnswerLimit);
            answer_->SetTextColour(look::Ink);
            answer_->SetCaretColour(look::Ink);
            answer_->SetEnabled(true);
        }
        ok_ = AddButton(OkId, text::Ok, true);
        send_ = AddButton(SendId, text::Send, true);
        close_ = AddButton(CloseId, text::Close, false);
        if (label_ != nullptr) {
            label_->SetText(text::AnswerLabel);
            label_->SetTextColour(look::Muted);
        }
        // Starts as a plain notice with OK alone, so the answer widgets begin hidden.
        Present("", false, false);
        // Creation fails when any child is missing.
        return text_ && label_ && answer_ && ok_ && send_ && close_;
    }

    void Present(const char* notice, bool asksAnswer, bool important) {
        asksAnswer_ = asksAnswer;
        SetTitle(important ? text::ImportantTitle : text::Title);
        text_->SetText(notice);
        text_->SetTextColour(important ? look::Danger : look::Ink);
        answer_->Clear();
        // Label, field, Send and Close appear only when an answer is asked; OK appears only when
        // it is not.
        for (Widget* widget : {static_cast<Widget*>(label_), static_cast<Widget*>(answer_),
                               static_cast<Widget*>(send_), static_cast<Widget*>(close_)})
            widget->SetVisible(asksAnswer);
        ok_->SetVisible(!asksAnswer);
        (asksAnswer ? static_cast<Widget*>(answer_) : this)->SetRole(FocusRole);
        // Layout reads asksAnswer_, so it runs again after the flag changes.
        Layout(GetWidth(), GetHeight());
        Invalidate(true);
    }

    void Layout(int width, int height) override {
        const int inner = width - 2 * look::Margin;
        // With FieldHeight 22 this is 34 pixels above the footer band.
        const int fieldTop = height - look::FooterBand - FieldHeight - 12;
        text_->MoveTo(look::Margin, look::TitleBand + look::Margin);
        // The text stops 8 pixels above the field when there is one, otherwise 8 pixels above the
        // footer; the height is measured from the text's own top.
        text_->Resize(inner, (asksAnswer_ ? fieldTop - 8 : height - look::FooterBand - 8) - text_->GetY());
        label_->MoveTo(look::Margin, fieldTop + 4);
        label_->Resize(100, label_->lineHeight());
        // The field starts 104 pixels in: 100 for the label and a gap of 4. A width of inner - 112
        // ends 8 pixels before the right margin.
        answer_->MoveTo(look::Margin + 104, fieldTop + 4);
        answer_->Resize(inner - 112, FieldHeight - 6);
        PlaceButtons({ok_, close_, send_});
    }

    bool OnPaint(int absX, int absY, int width, int height) override {
        PluginFrame::OnPaint(absX, absY, width, height);
        Canvas* canvas = GetCanvas();
        if (canvas == nullptr || !asksAnswer_)
            return true;
        // The answer field: white with a one-pixel border, as the login window's fields.
        int x = answer_->GetAbsX() - 4, y = answer_->GetAbsY() - 4;
        int w = answer_->GetWidth() + 8, h = FieldHeight + 2;
        FillSoftBox(*canvas, x, y, w, h, look::FieldBorder);
        FillSoftBox(*canvas, x + 1, y + 1, w - 2, h - 2, look::Paper);
        return true;
    }

    platform::LResult OnNotify(Widget* sender, unsigned code, platform::WParam wParam,
                               platform::LParam lParam) override {
        // Enter in the field acts as Accept (Send), and Escape as Cancel (Close); returning 1 ends
        // the notification here.
        if (sender == answer_ && code == NotifyEditEnter) {
            OnAccept();
            return 1;
        }
        if (sender == answer_ && code == NotifyEditEscape) {
            OnCancel();
            return 1;
        }
        return PluginFrame::OnNotify(sender, code, wParam, lParam);
    }

    void OnButton(int id) override;
    void OnAccept() override { OnButton(asksAnswer_ ? SendId : OkId); }
    void OnCancel() override { OnButton(asksAnswer_ ? CloseId : OkId); }

    // The field's current text, read by both OnButton and ReadAnswer.
    const char* Answer() const { return answer_->GetText(); }

private:
    NoticeWindow& owner_;
    TextBlock* text_ = nullptr;
    TextBlock* label_ = nullptr;
    TextEdit* answer_ = nullptr;
    PlainButton* ok_ = nullptr;
    PlainButton* send_ = nullptr;
    PlainButton* close_ = nullptr;
    bool asksAnswer_ = false;
};

class NoticeWindow final : public WindowedPlugin<NoticePlugin> {
public:
    int32_t ShowNotice(const char* notice, uint8_t flag1, uint8_t flag2, int32_t) override {
        NoticeFrame* frame = Frame();
        if (frame == nullptr)
            return 0;
        // The first flag asks for an answer and the second marks the notice important; a null
        // notice shows as empty.
        frame->Present(notice != nullptr ? notice : "", flag1 != 0, flag2 != 0);
        return window_.Show(true) ? 1 : 0;
    }
    int32_t ReadAnswer(uint8_t* answer24) override {
        NoticeFrame* frame = Frame();
        if (frame == nullptr || answer24 == nullptr)
            return 0;
        // The buffer is zero-filled first, so "abc" gives 3 bytes and 21 zeros; a full 24-byte
        // answer leaves no zero after it.
        std::memset(answer24, 0, AnswerLimit);
        std::memcpy(answer24, frame->Answer(), strnlen(frame->Answer(), AnswerLimit));
        return 1;
    }

    void OnUser(int id, bool hasAnswer) {
        // The window is hidden by its owner on this event; without one it hides itself.
        if (window_.owner() == platform::WindowHandle::None)
            window_.Show(false);
        // Send with a non-empty answer reports 1; OK and Close report 0 even when the field holds
        // text.
        Report(0, 0, id == SendId && hasAnswer ? 1 : 0);
    }

private:
    ~NoticeWindow() override = default;

    // Null until CreatePluginWindow has made the frame, so every slot that uses it returns 0
    // before then.
    NoticeFrame* Frame() { return static_cast<NoticeFrame*>(window_.frame()); }
    std::unique_ptr<PluginFrame> MakeFrame() override { return std::make_unique<NoticeFrame>(*this); }
    int DefaultWidth() const override { return Width; }
    int DefaultHeight() const override { return Height; }
};

void NoticeFrame::OnButton(int id) {
    // An empty answer is no answer: Send waits for one.
    bool hasAnswer = Answer()[0] != '\0';
    // Send on an empty field does nothing and leaves the window open.
    if (id == SendId && !hasAnswer)
        return;
    owner_.OnUser(id, hasAnswer);
}

} // namespace
} // namespace postern::plugins

POSTERN_PLUGIN_MODULE(postern::plugins::NoticeWindow)
