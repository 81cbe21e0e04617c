// The text edit: insertion rules (mask, limits, refused characters), caret movement and scrolling,
// owner notifications, double-byte text of code page 936 typed through the input method, the caret
// blink, and the wiping of a password.
#include "ControlFixture.h"

#include "platform/text/CodePage.h"
#include "platform/window/WindowConstants.h"
#include "res/Canvas.h"
#include "ui/controls/TextEdit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace postern::testing {
namespace {

using namespace platform;

// Two characters of code page 936 ("啊", "阿").
const char* const Hanzi = "\xB0\xA1\xB0\xA2";

class RecordingEdit : public TextEdit {
public:
    bool AcceptChar(unsigned code, bool doubleByte) override {
        asked.push_back(code);
        (void)doubleByte;
        return code != refused;
    }
    void OnTextChanged() override { ++changes; }
    uint32_t CurrentTick() const override { return tick; }

    std::vector<unsigned> asked;
    unsigned refused = '#';
    int changes = 0;
    uint32_t tick = 1000;
};

struct Note {
    unsigned code;
    WParam wParam;
    std::string text;
};

class Owner : public Widget {
public:
    LResult OnNotify(Widget*, unsigned code, WParam wParam, LParam lParam) override {
        std::string text = code == NotifyEditEnter ? reinterpret_cast<const char*>(lParam) : "";
        notes.push_back({code, wParam, text});
        return 1;
    }
    std::vector<Note> notes;
};

class TextEditTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        if (HasFatalFailure())
            return;
        savedPage_ = GetACP();
        ASSERT_TRUE(SetActiveCodePage(936));
        auto owner = std::make_unique<Owner>();
        ASSERT_TRUE(owner->Create("owner", 10, 10, nullptr));
        owner_ = static_cast<Owner*>(host_->AddChild(std::move(owner), 0, 0));
        auto edit = std::make_unique<RecordingEdit>();
        ASSERT_TRUE(edit->Create("edit", 60, 16, owner_));
        edit_ = static_cast<RecordingEdit*>(host_->AddChild(std::move(edit), 30, 40));
        ASSERT_NE(edit_, nullptr);
    }
    void TearDown() override {
        SetActiveCodePage(savedPage_);
        ControlTest::TearDown();
    }
    int Width(const std::string& text) { return host_->canvas()->defaultFont()->MeasureText(text).width; }
    void Type(const std::string& text) {
        for (char c : text)
            edit_->OnChar(static_cast<uint8_t>(c), 0);
    }

    unsigned savedPage_ = DefaultCodePage;
    Owner* owner_ = nullptr;
    RecordingEdit* edit_ = nullptr;
};

TEST_F(TextEditTest, LimitsAndMaskValues) {
    struct Case {
        int asked, stored;
    } lengths[] = {{0, 1}, {-4, 1}, {1, 1}, {5, 5}, {1024, 1024}, {5000, 1024}};
    for (const Case& c : lengths)
        EXPECT_EQ(edit_->SetMaxLength(c.asked), c.stored) << c.asked;
    EXPECT_EQ(edit_->SetMask(0x1F), 0);
    EXPECT_EQ(edit_->SetMask(0x7F), 0);
    EXPECT_EQ(edit_->mask(), 0);
    EXPECT_EQ(edit_->SetMask('*'), '*');
}

TEST_F(TextEditTest, MaskedEditShowsMaskCharactersAndRefusesDoubleByteInput) {
    edit_->SetMask('*');
    edit_->OnChar(0xB0A1, 0);
    EXPECT_STREQ(edit_->GetText(), "");
    EXPECT_EQ(edit_->changes, 0);
    Type("pw");
    EXPECT_STREQ(edit_->GetText(), "pw");
    EXPECT_STREQ(edit_->displayText(), "**");
    EXPECT_EQ(edit_->changes, 2);
    // The caret stands after the shown mask characters.
    EXPECT_EQ(edit_->caretX(), Width("**"));
    edit_->SetText("iii");
    EXPECT_EQ(edit_->caretX(), Width("***"));

    // Changing the mask rebuilds the shown copy.
    edit_->SetMask('#');
    EXPECT_STREQ(edit_->displayText(), "###");
    EXPECT_STREQ(edit_->GetText(), "iii");
}

TEST_F(TextEditTest, ClearingWipesBothCopies) {
    edit_->SetMask('*');
    edit_->SetText("secret");
    edit_->Clear();
    for (size_t i = 0; i < TextEdit::BufferSize; ++i) {
        ASSERT_EQ(edit_->GetText()[i], 0) << i;
        ASSERT_EQ(edit_->displayText()[i], 0) << i;
    }
    EXPECT_EQ(edit_->caretPosition(), 0u);
    EXPECT_EQ(edit_->caretX(), 0);
}

TEST_F(TextEditTest, FullFieldInsertsNothing) {
    edit_->SetMaxLength(3);
    EXPECT_EQ(edit_->SetText("abc"), 3);
    int changes = edit_->changes;
    Type("d");
    EXPECT_EQ(edit_->InsertText("d"), 0);
    EXPECT_STREQ(edit_->GetText(), "abc");
    EXPECT_EQ(edit_->changes, changes);
    // Too long as a whole: no partial insertion either.
    edit_->SetMaxLength(5);
    EXPECT_EQ(edit_->InsertText("xyz"), 0);
    EXPECT_STREQ(edit_->GetText(), "abc");

    // The buffer keeps room for its terminator at the largest limit.
    edit_->SetMaxLength(5000);
    edit_->Clear();
    std::string full(TextEdit::BufferSize - 1, 'a');
    EXPECT_EQ(edit_->InsertText(full.c_str()), static_cast<int>(full.size()));
    EXPECT_EQ(edit_->InsertText("b"), 0);
    EXPECT_EQ(edit_->GetLength(), full.size());
}

TEST_F(TextEditTest, RefusedCharacterRefusesTheWholeText) {
    EXPECT_EQ(edit_->SetText("ab#c"), 0);
    EXPECT_STREQ(edit_->GetText(), "");
    EXPECT_EQ(edit_->changes, 0);
    EXPECT_EQ(edit_->SetText("abc"), 3);
    EXPECT_EQ(edit_->changes, 1);
    // A double-byte character is asked for as one code.
    edit_->asked.clear();
    EXPECT_EQ(edit_->SetText(Hanzi), 2);
    EXPECT_EQ(edit_->asked, (std::vector<unsigned>{0xB0A1, 0xB0A2}));
}

TEST_F(TextEditTest, HomeAndEndScrollTheText) {
    std::string text = "a rather long account name";
    ASSERT_GT(Width(text), edit_->GetWidth());
    edit_->SetText(text.c_str());
    const int edge = edit_->GetWidth() - 1;
    EXPECT_EQ(edit_->caretX(), edge);
    EXPECT_EQ(edit_->textOffsetX(), edge - Width(text));

    edit_->OnKey(VK_HOME, 0, true);
    EXPECT_EQ(edit_->caretPosition(), 0u);
    EXPECT_EQ(edit_->caretX(), 0);
    EXPECT_EQ(edit_->textOffsetX(), 0) << "the start is visible again";

    edit_->OnKey(VK_END, 0, false);
    EXPECT_EQ(edit_->caretPosition(), 0u) << "key-up does nothing";
    edit_->OnKey(VK_END, 0, true);
    EXPECT_EQ(edit_->caretPosition(), text.size());
    EXPECT_EQ(edit_->caretX(), edge);
    EXPECT_EQ(edit_->textOffsetX(), edge - Width(text));

    edit_->OnKey(VK_LEFT, 0, true);
    EXPECT_EQ(edit_->caretPosition(), text.size() - 1);
    EXPECT_EQ(edit_->caretX(), edge - Width("e"));
}

TEST_F(TextEditTest, BackspaceAtStartAndDeleteAtEndChangeNothing) {
    edit_->SetText("ab");
    edit_->OnKey(VK_DELETE, 0, true);
    EXPECT_STREQ(edit_->GetText(), "ab");
    edit_->OnKey(VK_HOME, 0, true);
    edit_->OnChar(8, 0);
    EXPECT_STREQ(edit_->GetText(), "ab");
    EXPECT_EQ(edit_->caretPosition(), 0u);

    edit_->OnKey(VK_DELETE, 0, true);
    EXPECT_STREQ(edit_->GetText(), "b");
    edit_->OnKey(VK_END, 0, true);
    edit_->OnChar(8, 0);
    EXPECT_STREQ(edit_->GetText(), "");
    EXPECT_EQ(edit_->caretX(), 0);

    // A double-byte character goes as a whole.
    edit_->SetText(Hanzi);
    edit_->OnChar(8, 0);
    EXPECT_STREQ(edit_->GetText(), "\xB0\xA1");
}

TEST_F(TextEditTest, OwnerHearsEnterTabEscapeAndFocus) {
    edit_->SetText(Hanzi);
    Type("x");
    edit_->OnChar(13, 0);
    edit_->OnChar(9, 0);
    edit_->OnChar(27, 0);
    ASSERT_EQ(owner_->notes.size(), 3u);
    EXPECT_EQ(owner_->notes[0].code, NotifyEditEnter);
    EXPECT_EQ(owner_->notes[0].wParam, 5u) << "length in bytes, not characters";
    EXPECT_EQ(owner_->notes[0].text, std::string(Hanzi) + "x");
    EXPECT_EQ(owner_->notes[1].code, NotifyEditTab);
    EXPECT_EQ(owner_->notes[2].code, NotifyEditEscape);

    owner_->notes.clear();
    // A click makes the edit active, which gives it the focus role.
    Send(WM_LBUTTONDOWN, 35, 45, MK_LBUTTON);
    Send(WM_LBUTTONUP, 35, 45);
    EXPECT_EQ(edit_->GetRole(FocusRole), edit_);
    std::vector<WParam> focus;
    for (const Note& note : owner_->notes)
        if (note.code == NotifyEditFocus)
            focus.push_back(note.wParam);
    EXPECT_EQ(focus, std::vector<WParam>{1});
}

TEST_F(TextEditTest, CommittedInputMethodTextIsInserted) {
    edit_->SetRole(FocusRole);
    for (unsigned code : {0xB0A1u, 0xB0A2u})
        SendMessage(window_, WM_IME_CHAR, code, 1);
    EXPECT_STREQ(edit_->GetText(), Hanzi);
    EXPECT_EQ(edit_->caretPosition(), 4u);
    EXPECT_EQ(edit_->changes, 2);
    // Half a character never reaches the text, nor a lead byte paired with what is no trail byte.
    for (unsigned code : {0xB0u, 0x41B0u, 0xB000u, 0xB02Eu, 0xB02Fu, 0xB07Fu})
        edit_->OnChar(code, 0);
    EXPECT_STREQ(edit_->GetText(), Hanzi);
}

TEST_F(TextEditTest, CaretBlinksOnlyWithTheFocus) {
    platform::SetFocus(window_);
    host_->RunFrame();
    EXPECT_FALSE(edit_->caretShown());
    edit_->SetRole(FocusRole);
    host_->RunFrame();
    EXPECT_TRUE(edit_->caretShown());
    edit_->tick += 499;
    host_->RunFrame();
    EXPECT_TRUE(edit_->caretShown());
    edit_->tick += 1;
    host_->RunFrame();
    EXPECT_FALSE(edit_->caretShown());
    edit_->tick += 500;
    host_->RunFrame();
    EXPECT_TRUE(edit_->caretShown());
    edit_->ClearRole(FocusRole);
    host_->RunFrame();
    EXPECT_FALSE(edit_->caretShown()) << "hidden at once when the focus goes";

    // The role without the keys: a child window of the host (a native edit) holds the keyboard focus
    // and shows the caret of its own, so this one hides.
    edit_->SetRole(FocusRole);
    edit_->tick += 500;
    host_->RunFrame();
    ASSERT_TRUE(edit_->caretShown());
    platform::WindowClass childClass;
    childClass.className = "PosternCaretTestChild";
    childClass.proc = platform::DefWindowProc;
    platform::RegisterClass(childClass);
    platform::WindowHandle child =
        platform::CreateWindowEx(0, "PosternCaretTestChild", "", platform::WS_CHILD | platform::WS_VISIBLE, 0,
                                 0, 10, 10, window_, 1, nullptr, nullptr);
    ASSERT_NE(platform::WindowHandle::None, child);
    platform::SetFocus(child);
    host_->RunFrame();
    EXPECT_FALSE(edit_->caretShown()) << "two carets";
    platform::SetFocus(window_);
    edit_->tick += 500;
    host_->RunFrame();
    EXPECT_TRUE(edit_->caretShown());
    platform::DestroyWindow(child);
}

// In a running host where nothing else asks for frames, the focused edit asks for one at each blink:
// the host sleeps in between and the caret still blinks. The edit's clock is the test's: each step
// moves it to the next blink, and the frame the edit asked for finds it there.
TEST_F(TextEditTest, ARunningHostWakesForEveryBlink) {
    edit_->SetRole(FocusRole);
    ASSERT_TRUE(host_->RunHost(0, 30, 1));
    ASSERT_TRUE(RunUntil([&] { return host_->framesDrawn() > 0; }));
    for (int blink = 0; blink < 3; ++blink) {
        bool shown = edit_->caretShown();
        edit_->tick += TextEdit::BlinkInterval;
        ASSERT_TRUE(RunUntil([&] { return edit_->caretShown() != shown; })) << "blink " << blink;
    }
}

TEST_F(TextEditTest, CaretIsDrawnAfterTheText) {
    edit_->SetTextColour(0xFFFFFFFF);
    edit_->SetCaretColour(0xFFFF0000);
    edit_->SetText("ab");
    edit_->SetRole(FocusRole);
    auto shown = Capture();
    ASSERT_TRUE(shown);
    int x = 30 + Width("ab");
    for (int y = 40; y <= 40 + edit_->caretHeight(); ++y)
        EXPECT_EQ(shown->At(x, y) & 0xFFFFFF, 0xFF0000u) << y;
}

// The caret after each character stands where the measure of everything before it ends, which is
// where the layout puts the next letter: typed one by one, walked back, kerned pairs and double-byte
// characters included.
TEST_F(TextEditTest, CaretStandsAtTheMeasureOfTheTextBeforeIt) {
    const std::string typed = "ToWa\xB0\xA1"
                              "AV";
    std::vector<size_t> ends;
    for (size_t i = 0; i < typed.size();) {
        size_t length = CharLength(typed.data() + i, typed.size() - i);
        edit_->OnChar(length == 2 ? (static_cast<uint8_t>(typed[i]) << 8 | static_cast<uint8_t>(typed[i + 1]))
                                  : static_cast<uint8_t>(typed[i]),
                      0);
        i += length;
        ends.push_back(i);
        ASSERT_EQ(edit_->caretPosition(), i);
        EXPECT_EQ(edit_->caretX(), Width(typed.substr(0, i))) << i;
    }
    ASSERT_LT(Width(typed), edit_->GetWidth()) << "the text stays in view";
    for (size_t k = ends.size() - 1; k-- > 0;) {
        edit_->OnKey(VK_LEFT, 0, true);
        ASSERT_EQ(edit_->caretPosition(), ends[k]);
        EXPECT_EQ(edit_->caretX(), Width(typed.substr(0, ends[k]))) << ends[k];
    }
    // Letters keep their own widths in the edit's font.
    EXPECT_GE(Width("mmmm"), 2.5 * Width("iiii"));
}

} // namespace
} // namespace postern::testing
