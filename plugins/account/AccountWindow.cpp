// The account window: an account that needs the user's decision before it logs in on this computer.
// It shows the account's name and the computer's identity text; Accept (or Enter) reports 0x5003,
// Decline, the close button and Escape report 0x5001. The record stays the login window's: only the
// names are copied, never the password.
#include "kit/PlainButton.h"
#include "kit/PluginLook.h"
#include "kit/TextBlock.h"
#include "kit/WindowedPlugin.h"

#include <cstring>
#include <string>

namespace postern::plugins {
namespace {

namespace text {
constexpr const char* Title = "Account check";
constexpr const char* Question =
    "This account needs your confirmation before it can log in on this computer. Accept it?";
constexpr const char* AccountLabel = "Account:";
constexpr const char* ComputerLabel = "Computer:";
constexpr const char* Accept = "Accept";
constexpr const char* Decline = "Decline";
} // namespace text

constexpr int Width = 408;
constexpr int Height = 297;
constexpr int AcceptId = 1;
constexpr int DeclineId = 2;
constexpr int LabelWidth = 84;

// Copies at most N bytes and stops at the first NUL, so a field that fills its whole room without
// a terminator still gives a bounded string: a 32-byte accountName with no NUL yields 32
// characters.
template <size_t N> std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

class AccountWindow;

class AccountFrame final : public PluginFrame {
public:
    explicit AccountFrame(AccountWindow& owner) : PluginFrame(text::Title), owner_(owner) {}

    // All five text blocks and both buttons are added before anything is checked. If any one of
    // them is missing, init fails. The name and identity blocks stay empty until SetAccount and
    // SetComputer fill them.
    bool OnInit(int width, int height) override {
        PluginFrame::OnInit(width, height);
        question_ = AddTextBlock("question");
        accountLabel_ = AddTextBlock("accountLabel");
        account_ = AddTextBlock("accountName");
        computerLabel_ = AddTextBlock("computerLabel");
        computer_ = AddTextBlock("computerText");
        accept_ = AddButton(AcceptId, text::Accept, true);
        decline_ = AddButton(DeclineId, text::Decline, false);
        if (!question_ || !accountLabel_ || !account_ || !computerLabel_ || !computer_ || !accept_ ||
            !decline_)
            return false;
        question_->SetText(text::Question);
        accountLabel_->SetText(text::AccountLabel);
        computerLabel_->SetText(text::ComputerLabel);
        for (TextBlock* label : {accountLabel_, computerLabel_})
            label->SetTextColour(look::Muted);
        account_->SetTextColour(look::Accent);
        return true;
    }

    // The question gets three lines of room. Each label and value row starts 12 pixels lower, and
    // each value gets two lines. For example, with a line height of 16, the question is 48 tall
    // and the computer row sits 36 below the account row.
    void Layout(int width, int) override {
        const int inner = width - 2 * look::Margin;
        question_->MoveTo(look::Margin, look::TitleBand + look::Margin);
        question_->Resize(inner, 3 * question_->lineHeight());
        int y = question_->GetY() + question_->GetHeight() + 12;
        for (auto [label, value] :
             {std::pair{accountLabel_, account_}, std::pair{computerLabel_, computer_}}) {
            label->MoveTo(look::Margin, y);
            label->Resize(LabelWidth, label->lineHeight());
            value->MoveTo(look::Margin + LabelWidth, y);
            value->Resize(inner - LabelWidth, 2 * value->lineHeight());
            y += 2 * value->lineHeight() + 4;
        }
        PlaceButtons({decline_, accept_});
    }

    void SetAccount(const std::string& name) { account_->SetText(name); }
    void SetComputer(const std::string& identity) { computer_->SetText(identity); }

    void OnButton(int id) override;
    // Enter and Escape go through OnButton, so the keyboard reports exactly what a click on Accept
    // or Decline would.
    void OnAccept() override { OnButton(AcceptId); }
    void OnCancel() override { OnButton(DeclineId); }

private:
    AccountWindow& owner_;
    TextBlock* question_ = nullptr;
    TextBlock* accountLabel_ = nullptr;
    TextBlock* account_ = nullptr;
    TextBlock* computerLabel_ = nullptr;
    TextBlock* computer_ = nullptr;
    PlainButton* accept_ = nullptr;
    PlainButton* decline_ = nullptr;
};

class AccountWindow final : public WindowedPlugin<AccountPlugin> {
public:
    // Returns 0 only while the window has no frame. A null record shows an empty name. accountName
    // is preferred, and mailName is used when accountName is empty.
    int32_t SetAccountRecord(const AccountRecord* record) override {
        AccountFrame* frame = Frame();
        if (frame == nullptr)
            return 0;
        std::string name;
        if (record != nullptr) {
            name = FieldText(record->accountName);
            if (name.empty())
                name = FieldText(record->mailName);
        }
        frame->SetAccount(name);
        return 1;
    }
    // A null identity shows as an empty text rather than leaving the previous one.
    int32_t SetMachineText(const char* identity) override {
        AccountFrame* frame = Frame();
        if (frame == nullptr)
            return 0;
        frame->SetComputer(identity != nullptr ? identity : "");
        return 1;
    }
    // The login window decided itself: the window goes, and no event reports back what it asked for.
    int32_t Accept() override { return window_.Show(false) ? 1 : 0; }
    int32_t Decline() override { return window_.Show(false) ? 1 : 0; }

    // Any id other than AcceptId counts as declined, which covers the Decline button, Escape and
    // the close button.
    void OnUser(int id) { Report(id == AcceptId ? AccountAccepted : AccountDeclined); }

private:
    // Callers cannot delete the window through an AccountWindow pointer. Destruction goes through
    // the base class's virtual destructor.
    ~AccountWindow() override = default;

    // The cast holds because MakeFrame only ever makes an AccountFrame. The frame is null until
    // the window exists, so every caller checks it.
    AccountFrame* Frame() { return static_cast<AccountFrame*>(window_.frame()); }
    std::unique_ptr<PluginFrame> MakeFrame() override { return std::make_unique<AccountFrame>(*this); }
    int DefaultWidth() const override { return Width; }
    int DefaultHeight() const override { return Height; }
};

// This is defined here because it needs AccountWindow to be a complete type in order to call
// OnUser.
void AccountFrame::OnButton(int id) {
    owner_.OnUser(id);
}

} // namespace
} // namespace postern::plugins

POSTERN_PLUGIN_MODULE(postern::plugins::AccountWindow)
