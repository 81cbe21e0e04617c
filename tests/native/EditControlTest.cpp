/*
 * Drives the edit control class through ControlTest: messages, typed and input-method characters,
 * clipboard commands, drawing and horizontal scrolling. Each test makes an edit as a child of the
 * fixture's parent and then sends messages directly, or feeds input and pumps the queue. It checks
 * the window text, the selection, the WM_COMMAND notifications the parent recorded, or screen
 * captures compared with pictures built from the reference glyph renderer. Under the fixture's
 * code page 936, some byte pairs form a single double-byte character, and the limit and editing
 * checks count those bytes.
 */
#include "ControlFixture.h"
#include "platform/window/Input.h"

using namespace postern;
using namespace postern::testing;
using platform::WM_CHAR;
using platform::WM_SETTEXT;

namespace {

std::pair<uint32_t, uint32_t> Selection(WindowHandle edit) {
    // 99 is returned if EM_GETSEL fails to write through the pointers, which makes a failure show
    // up in the comparison.
    uint32_t start = 99, end = 99;
    platform::SendMessage(edit, EM_GETSEL, reinterpret_cast<WParam>(&start), reinterpret_cast<LParam>(&end));
    return {start, end};
}

} // namespace

TEST_F(ControlTest, EditMessagesBehaveAsDocumented) {
    WindowHandle edit = Make(EditClass, 0, 10, 10, 120, 20);
    struct Step {
        unsigned message;
        WParam wParam;
        LParam lParam;
        LResult result;
        const char* text;
        uint32_t start, end;
    };
    // Replacing (1,4) in "hello" with "EY" gives "h" + "EY" + "o" = "hEYo" with the caret at 3.
    // With a limit of 6, only two of "12345" fit at the caret, giving "hEY12o" with the caret at
    // 5. Setting the limit to 0 raises it to EditLargestLimit.
    const Step steps[] = {
        {WM_SETTEXT, 0, Text("hello"), 1, "hello", 0, 0},
        {EM_SETSEL, 1, 3, 0, "hello", 1, 3},
        {EM_SETSEL, 4, 2, 0, "hello", 2, 4}, // reversed ends: the caret is at 2
        {EM_SETSEL, 0, -1, 0, "hello", 0, 5},
        {EM_SETSEL, static_cast<WParam>(-1), 0, 0, "hello", 5, 5}, // deselects, the caret stays
        {EM_SETSEL, 99, 1000, 0, "hello", 5, 5},                   // past the end: the end
        {EM_SETSEL, 1, 4, 0, "hello", 1, 4},
        {EM_REPLACESEL, 0, Text("EY"), 0, "hEYo", 3, 3},
        {EM_REPLACESEL, 0, 0, 0, "hEYo", 3, 3}, // no text: nothing
        {EM_LIMITTEXT, 6, 0, 0, "hEYo", 3, 3},
        {EM_GETLIMITTEXT, 0, 0, 6, "hEYo", 3, 3},
        {EM_REPLACESEL, 0, Text("12345"), 0, "hEY12o", 5, 5}, // cut to the limit
        {WM_SETTEXT, 0, Text("longer than six"), 1, "longer than six", 0,
         0}, // a program's text is not limited
        {EM_LIMITTEXT, 0, 0, 0, "longer than six", 0, 0},
        {EM_GETLIMITTEXT, 0, 0, EditLargestLimit, "longer than six", 0, 0},
        {WM_SETTEXT, 0, Text("one\r\ntwo"), 1, "one", 0, 0}, // single line
        {WM_SETTEXT, 0, 0, 1, "", 0, 0},
        {EM_SCROLLCARET, 0, 0, 1, "", 0, 0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.result, Send(edit, s.message, s.wParam, s.lParam)) << std::hex << s.message;
        EXPECT_EQ(s.text, platform::GetWindowText(edit)) << std::hex << s.message;
        EXPECT_EQ(std::make_pair(s.start, s.end), Selection(edit)) << std::hex << s.message;
    }
    Send(edit, WM_SETTEXT, 0, Text("abc"));
    Send(edit, EM_SETSEL, 1, 2);
    // With no pointers, EM_GETSEL returns start and end packed as the low and high words.
    EXPECT_EQ(static_cast<LResult>(platform::MakeLParam(1, 2)), Send(edit, EM_GETSEL));
    // Messages of other controls get the default answer.
    EXPECT_EQ(0, Send(edit, LB_GETCOUNT));
    EXPECT_EQ(0, Send(edit, CB_GETCURSEL));
    ComboBoxInfo info;
    EXPECT_FALSE(GetComboBoxInfo(edit, &info));
}

TEST_F(ControlTest, TypingNotifiesEachChangeAndStopsAtTheLimit) {
    WindowHandle edit = Make(EditClass, 0, 10, 10, 120, 20, "", 9);
    Send(edit, EM_LIMITTEXT, 4);
    notifications.clear();
    for (char c : std::string("abc"))
        Send(edit, WM_CHAR, static_cast<unsigned char>(c));
    // Each accepted key sends EN_UPDATE and then EN_CHANGE with the control's id of 9.
    const std::vector<Notification> perKey = {{9, EN_UPDATE}, {9, EN_CHANGE}};
    std::vector<Notification> expected;
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), perKey.begin(), perKey.end());
    EXPECT_EQ(expected, notifications);
    // A double-byte character arrives as two bytes and counts two against the limit.
    notifications.clear();
    Send(edit, WM_CHAR, 0xC4);
    EXPECT_TRUE(notifications.empty()); // half a character changes nothing
    // The completed two-byte character would take the text from 3 to 5 bytes, over the limit of 4,
    // so it is refused with EN_MAXTEXT alone.
    Send(edit, WM_CHAR, 0xE3);
    EXPECT_EQ("abc", platform::GetWindowText(edit));
    EXPECT_EQ((std::vector<Notification>{{9, EN_MAXTEXT}}), notifications);
    Send(edit, WM_CHAR, 'd');
    EXPECT_EQ("abcd", platform::GetWindowText(edit));
    Send(edit, WM_CHAR, 'e');
    EXPECT_EQ("abcd", platform::GetWindowText(edit));
    // Control characters other than the editing ones are ignored; Backspace takes whole characters.
    Send(edit, EM_LIMITTEXT, 10);
    Send(edit, WM_CHAR, '\t');
    Send(edit, WM_CHAR, 0xC4);
    Send(edit, WM_CHAR, 0xE3);
    EXPECT_EQ("abcd\xC4\xE3", platform::GetWindowText(edit));
    // Backspace removes both bytes of the double-byte character.
    Send(edit, WM_CHAR, platform::VK_BACK);
    EXPECT_EQ("abcd", platform::GetWindowText(edit));
    Send(edit, platform::WM_KEYDOWN, platform::VK_HOME);
    // Home moves the caret to 0, so Delete removes the "a".
    Send(edit, platform::WM_KEYDOWN, platform::VK_DELETE);
    EXPECT_EQ("bcd", platform::GetWindowText(edit));
    Send(edit, platform::WM_KEYDOWN, platform::VK_END);
    EXPECT_EQ(std::make_pair(3u, 3u), Selection(edit));
}

TEST_F(ControlTest, TextCommittedByAnInputMethodReachesTheEdit) {
    WindowHandle edit = Make(EditClass, 0, 10, 10, 120, 20, "", 9);
    platform::SetFocus(edit);
    ASSERT_EQ(edit, platform::GetFocus());
    // "a", a double-byte character (code page 936), "b": the input method's WM_IME_CHAR and WM_CHAR.
    platform::InputText("a\xD6\xD0"
                        "b");
    Pump();
    EXPECT_EQ("a\xD6\xD0"
              "b",
              platform::GetWindowText(edit));
    // A lead byte before what is no trail byte is no character: the '.' after it stays a '.'.
    platform::SetWindowText(edit, "");
    platform::InputText("x\xE7.y");
    Pump();
    // The lead byte is dropped and the following '.' is kept as an ordinary character.
    EXPECT_EQ("x.y", platform::GetWindowText(edit));
}

TEST_F(ControlTest, CutCopyPasteGoThroughTheClipboardButNeverForPasswords) {
    WindowHandle edit = Make(EditClass, 0, 10, 10, 120, 20, "account");
    SetClipboardText("");
    // The selection (0,3) covers "acc", and (3,7) covers "ount".
    Send(edit, EM_SETSEL, 0, 3);
    Send(edit, WM_COPY);
    EXPECT_EQ("acc", GetClipboardText());
    Send(edit, EM_SETSEL, 3, 7);
    Send(edit, WM_CUT);
    EXPECT_EQ("ount", GetClipboardText());
    EXPECT_EQ("acc", platform::GetWindowText(edit));
    SetClipboardText("line one\nline two");
    Send(edit, WM_PASTE);
    // The paste goes in at the caret left by the cut and stops at the first line break.
    EXPECT_EQ("accline one", platform::GetWindowText(edit)); // one line only
    Send(edit, EM_SETSEL, 0, 3);
    // Ctrl+X cuts "acc", leaving "line one" with the caret at 0. Ctrl+V then puts "acc" back at
    // the start.
    Send(edit, WM_CHAR, 0x18); // Ctrl+X
    EXPECT_EQ("acc", GetClipboardText());
    Send(edit, WM_CHAR, 0x16); // Ctrl+V
    EXPECT_EQ("accline one", platform::GetWindowText(edit));

    WindowHandle password = Make(EditClass, ES_PASSWORD, 10, 40, 120, 20, "secret");
    SetClipboardText("kept");
    Send(password, EM_SETSEL, 0, -1);
    Send(password, WM_COPY);
    Send(password, WM_CUT);
    // Copy, cut and Ctrl+C all leave the clipboard as it was and the password text intact.
    Send(password, WM_CHAR, 0x03);
    EXPECT_EQ("kept", GetClipboardText());
    EXPECT_EQ("secret", platform::GetWindowText(password));
    WindowHandle readOnly = Make(EditClass, ES_READONLY, 10, 70, 120, 20, "fixed");
    Send(readOnly, EM_SETSEL, 0, -1);
    Send(readOnly, WM_PASTE);
    Send(readOnly, WM_CHAR, 'x');
    EXPECT_EQ("fixed", platform::GetWindowText(readOnly));
}

TEST_F(ControlTest, EditShowsSelectionAndCaretWhenFocused) {
    BrushHandle paper = CreateSolidBrush(Rgb(250, 250, 240));
    // Answers the colour request by setting the text colour on the context passed in wParam and
    // returning the brush the edit paints its background with.
    answer = [&](unsigned message, WParam wParam, LParam, LResult& result) {
        if (message != platform::WM_CTLCOLOREDIT)
            return false;
        DcFromParam(wParam)->SetTextColor(Rgb(0, 0, 128));
        result = static_cast<LResult>(paper);
        return true;
    };
    WindowHandle edit = Make(EditClass, 0, 10, 10, 100, 20, "select me");
    platform::SetFocus(edit);
    Send(edit, EM_SETSEL, 2, 6);
    std::unique_ptr<PixelBuffer> shot = Capture(ScreenRect(edit));

    // The same picture composed from the glyph renderer: paper, text, the selection inverted in the
    // highlight colours, the caret in the text colour at the caret's end of the selection.
    auto glyphs = ReferenceFont();
    auto expected = Picture(100, 20, ColourToPixel(Rgb(250, 250, 240)));
    // Text starts one pixel in from the left and is centred vertically in the 20-pixel height.
    const int line = glyphs->metrics().height, top = (20 - line) / 2;
    const PixelRect inside{1, 0, 98, 20};
    glyphs->SetTextColour(ColourToPixel(Rgb(0, 0, 128)));
    glyphs->DrawText(*expected, 1, top, "select me", inside, TextMode::Tint);
    // The selection (2,6) covers "lect", so it runs from after "se" to after "select".
    const int x0 = 1 + glyphs->MeasureText("se").width, x1 = 1 + glyphs->MeasureText("select").width;
    expected->FillRect(PixelRect{x0, top, x1 - x0, line}, ColourToPixel(GetSysColor(COLOR_HIGHLIGHT)));
    glyphs->SetTextColour(ColourToPixel(GetSysColor(COLOR_HIGHLIGHTTEXT)));
    glyphs->DrawText(*expected, 1, top, "select me", PixelRect{x0, top, x1 - x0, line}, TextMode::Tint);
    // The caret is one pixel wide at x1, because EM_SETSEL(2,6) leaves it at the selection's end.
    expected->FillRect(PixelRect{x1, top, 1, line}, ColourToPixel(Rgb(0, 0, 128)));
    EXPECT_EQ("", FirstDifference(*expected, *shot));

    // Without the focus neither selection nor caret shows.
    platform::SetFocus(parent);
    shot = Capture(ScreenRect(edit));
    auto plain = Picture(100, 20, ColourToPixel(Rgb(250, 250, 240)));
    glyphs->SetTextColour(ColourToPixel(Rgb(0, 0, 128)));
    glyphs->DrawText(*plain, 1, top, "select me", inside, TextMode::Tint);
    EXPECT_EQ("", FirstDifference(*plain, *shot));
    DeleteBrush(paper);
}

TEST_F(ControlTest, EditScrollsToKeepTheCaretInView) {
    WindowHandle edit = Make(EditClass, ES_AUTOHSCROLL, 10, 10, 40, 20);
    platform::SetFocus(edit);
    for (char c : std::string("abcdefghijklmnop"))
        Send(edit, WM_CHAR, static_cast<unsigned char>(c));
    std::unique_ptr<PixelBuffer> shot = Capture(ScreenRect(edit));
    // The end of the text is in view: the caret sits inside the control, and the first letters are not.
    auto glyphs = ReferenceFont();
    const int width = glyphs->MeasureText("abcdefghijklmnop").width;
    // Scrolling puts the caret at 1 − scroll + width = 38, the last column inside the 38-pixel
    // text area. If the text were 100 wide, scroll would be 63 and the text would start at x =
    // −62.
    const int scroll = width - (40 - 2) + 1;
    auto expected = Picture(40, 20, 0xFFFFFFFF);
    const int top = (20 - glyphs->metrics().height) / 2;
    glyphs->SetTextColour(0xFF000000);
    // The reference drawing is clipped to columns 1–38, leaving a one-pixel margin on each side of
    // the 40-pixel control.
    glyphs->DrawText(*expected, 1 - scroll, top, "abcdefghijklmnop", PixelRect{1, 0, 38, 20}, TextMode::Tint);
    expected->FillRect(PixelRect{1 - scroll + width, top, 1, glyphs->metrics().height}, 0xFF000000);
    EXPECT_EQ("", FirstDifference(*expected, *shot));
    // Home brings the start back.
    Send(edit, platform::WM_KEYDOWN, platform::VK_HOME);
    shot = Capture(ScreenRect(edit));
    expected->Fill(0xFFFFFFFF);
    glyphs->DrawText(*expected, 1, top, "abcdefghijklmnop", PixelRect{1, 0, 38, 20}, TextMode::Tint);
    // After Home the scroll is back to 0 and the caret sits at x = 1, before "a".
    expected->FillRect(PixelRect{1, top, 1, glyphs->metrics().height}, 0xFF000000);
    EXPECT_EQ("", FirstDifference(*expected, *shot));
}
