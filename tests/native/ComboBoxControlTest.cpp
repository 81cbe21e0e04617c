/*
 * Tests the combo box control through its messages, its layout, the notifications it sends and the
 * pixels it paints. The first test runs a table of messages and checks the result and the shown
 * text after each one. Later tests cover the drop-down list style, typing in the edit part, the
 * pop-up list, and comparisons of screen captures with pictures drawn using the reference font.
 * Tests that need a parent's reply install the fixture's answer hook; the parent's notifications
 * are collected in notifications.
 */
#include "ControlFixture.h"

#include "native/WindowUpdateLock.h"

using namespace postern;
using namespace postern::testing;

namespace {

std::string TextOf(WindowHandle w) {
    return platform::GetWindowText(w);
}

LParam Param(const char* text) {
    return reinterpret_cast<LParam>(text);
}

} // namespace

TEST_F(ControlTest, ComboBoxMessagesBehaveAsDocumented) {
    WindowHandle combo = Make(ComboBoxClass, CBS_DROPDOWN, 10, 10, 150, 120);
    ComboBoxInfo info;
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    ASSERT_NE(combo, info.hwndItem);
    WindowHandle edit = info.hwndItem;
    uint32_t start = 0, end = 0;
    const WParam startOut = reinterpret_cast<WParam>(&start);
    const LParam endOut = reinterpret_cast<LParam>(&end);
    // An index of -1 asks for the height of the selection field rather than of a list item; the
    // window's own height is checked against it later.
    const int field = static_cast<int>(Send(combo, CB_GETITEMHEIGHT, static_cast<WParam>(-1)));
    struct Step {
        unsigned message;
        WParam wParam;
        LParam lParam;
        LResult result;
        const char* text; // of the combo box afterwards
    };
    // Trace: after the inserts the list is zulu, abcdef, Bravo. Inserting at index 9 past the end,
    // or adding a null string, fails. Searches ignore case, so the prefix "AB" finds abcdef at 1.
    // CB_SETEDITSEL clamps the end 0xFFFF to 5, the length of "Bravo". CB_DELETESTRING returns the
    // 2 items left. CB_LIMITTEXT 3 does not shorten the text already present. An item height of
    // 300 is refused while 19 is accepted.
    const Step steps[] = {
        {CB_ADDSTRING, 0, Param("abcdef"), 0, ""},
        {CB_ADDSTRING, 0, Param("Bravo"), 1, ""},
        {CB_INSERTSTRING, 0, Param("zulu"), 0, ""},
        {CB_INSERTSTRING, 9, Param("x"), CB_ERR, ""},
        {CB_ADDSTRING, 0, 0, CB_ERR, ""},
        {CB_GETCOUNT, 0, 0, 3, ""},
        {CB_GETCURSEL, 0, 0, CB_ERR, ""},
        {CB_SETCURSEL, 2, 0, 2, "Bravo"},
        {CB_GETCURSEL, 0, 0, 2, "Bravo"},
        {CB_GETEDITSEL, startOut, endOut, static_cast<LResult>(platform::MakeLParam(0, 5)),
         "Bravo"},                                                       // all selected
        {CB_SETEDITSEL, 0, platform::MakeLParam(2, 0xFFFF), 1, "Bravo"}, // from 2 to the end
        {CB_GETEDITSEL, startOut, endOut, static_cast<LResult>(platform::MakeLParam(2, 5)), "Bravo"},
        {CB_SETCURSEL, 8, 0, CB_ERR, ""}, // out of range: no selection, no text
        {CB_GETCURSEL, 0, 0, CB_ERR, ""},
        {CB_FINDSTRING, static_cast<WParam>(-1), Param("AB"), 1, ""},
        {CB_FINDSTRING, static_cast<WParam>(-1), Param("q"), CB_ERR, ""},
        {CB_FINDSTRINGEXACT, static_cast<WParam>(-1), Param("bravo"), 2, ""},
        {CB_SELECTSTRING, static_cast<WParam>(-1), Param("zu"), 0, "zulu"},
        {CB_SELECTSTRING, static_cast<WParam>(-1), Param("qq"), CB_ERR, "zulu"},
        {CB_GETLBTEXTLEN, 1, 0, 6, "zulu"},
        {CB_GETLBTEXTLEN, 3, 0, CB_ERR, "zulu"},
        {CB_GETLBTEXT, 3, endOut, CB_ERR, "zulu"},
        {CB_SETITEMDATA, 1, 77, 0, "zulu"},
        {CB_GETITEMDATA, 1, 0, 77, "zulu"},
        {CB_GETITEMDATA, 5, 0, CB_ERR, "zulu"},
        {CB_SETITEMHEIGHT, 0, 300, CB_ERR, "zulu"},
        {CB_SETITEMHEIGHT, 0, 19, 0, "zulu"},
        {CB_GETITEMHEIGHT, 0, 0, 19, "zulu"},
        {CB_GETITEMHEIGHT, static_cast<WParam>(-1), 0, field, "zulu"},
        {CB_LIMITTEXT, 3, 0, 1, "zulu"},
        {CB_DELETESTRING, 7, 0, CB_ERR, "zulu"},
        {CB_DELETESTRING, 0, 0, 2, "zulu"}, // the field keeps its text
        {CB_GETDROPPEDSTATE, 0, 0, 0, "zulu"},
        {CB_RESETCONTENT, 0, 0, 0, ""},
        {CB_GETCOUNT, 0, 0, 0, ""},
    };
    for (const Step& s : steps) {
        // Each step checks the same text through the combo box and through its edit part, so the
        // two must stay in step.
        EXPECT_EQ(s.result, Send(combo, s.message, s.wParam, s.lParam))
            << std::hex << s.message << " " << s.wParam;
        EXPECT_EQ(s.text, TextOf(combo)) << std::hex << s.message;
        EXPECT_EQ(s.text, TextOf(edit)) << std::hex << s.message;
    }
    // Selections made by these messages notify nobody.
    EXPECT_TRUE(notifications.empty());
    // The window keeps the field's height; the height it was given is the open list's.
    Rect r = ScreenRect(combo);
    // The window is four pixels taller than the field's item height. The height given at creation,
    // 120, becomes the height of the open list, and a later resize changes only that.
    EXPECT_EQ(field + 4, r.Height());
    Rect dropped;
    ASSERT_EQ(1, Send(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LParam>(&dropped)));
    EXPECT_EQ(120, dropped.Height());
    platform::SetWindowPos(combo, WindowHandle::None, 0, 0, 150, 200,
                           platform::SWP_NOMOVE | platform::SWP_NOZORDER);
    EXPECT_EQ(field + 4, ScreenRect(combo).Height());
    Send(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LParam>(&dropped));
    EXPECT_EQ(200, dropped.Height());
    // A wrong record size, or a window of another class, is refused.
    info.cbSize = 52;
    EXPECT_FALSE(GetComboBoxInfo(combo, &info));
    info.cbSize = sizeof info;
    EXPECT_FALSE(GetComboBoxInfo(edit, &info));
    // A null record pointer gives 0.
    EXPECT_EQ(0, Send(combo, CB_GETCOMBOBOXINFO, 0, 0));
}

// A combo box draws its own edges: a border asked for at creation is dropped, so the client area is
// as wide as the window and a width set from the client width does not shrink it.
TEST_F(ControlTest, ComboBoxDropsTheBorderStyle) {
    for (uint32_t kind : {CBS_DROPDOWN, CBS_DROPDOWNLIST}) {
        // The border style is stripped at creation for both kinds, so the window rect and the
        // client rect are both 194 pixels wide.
        WindowHandle combo = Make(ComboBoxClass, kind | platform::WS_BORDER, 102, 154, 194, 22);
        EXPECT_EQ(0u, platform::GetWindowLongPtr(combo, platform::GWL_STYLE) & platform::WS_BORDER);
        Rect window, client;
        ASSERT_TRUE(platform::GetWindowRect(combo, &window));
        ASSERT_TRUE(platform::GetClientRect(combo, &client));
        EXPECT_EQ(194, window.Width()) << kind;
        EXPECT_EQ(194, client.Width()) << kind;
        platform::DestroyWindow(combo);
    }
}

TEST_F(ControlTest, DropDownListHasNoEditPart) {
    WindowHandle combo = Make(ComboBoxClass, CBS_DROPDOWNLIST, 10, 10, 150, 120);
    ComboBoxInfo info;
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    // Without an edit part the item handle is the combo box itself, and the edit-selection and
    // limit messages return CB_ERR.
    EXPECT_EQ(combo, info.hwndItem);
    EXPECT_EQ(CB_ERR, Send(combo, CB_GETEDITSEL));
    EXPECT_EQ(CB_ERR, Send(combo, CB_SETEDITSEL, 0, 0));
    EXPECT_EQ(CB_ERR, Send(combo, CB_LIMITTEXT, 5));
    Send(combo, CB_ADDSTRING, 0, Param("one"));
    Send(combo, CB_ADDSTRING, 0, Param("two"));
    // For a drop-down list, WM_SETTEXT selects a matching item rather than storing text. "three"
    // matches nothing. "TWO" matches "two" ignoring case and selects index 1, and the item's own
    // spelling is what is shown.
    EXPECT_EQ(CB_ERR, Send(combo, platform::WM_SETTEXT, 0, Param("three")));
    EXPECT_EQ(1, Send(combo, platform::WM_SETTEXT, 0, Param("TWO")));
    EXPECT_EQ(1, Send(combo, CB_GETCURSEL));
    EXPECT_EQ("two", TextOf(combo));
    // Arrow keys move the selection and tell the parent.
    Send(combo, platform::WM_KEYDOWN, platform::VK_UP);
    EXPECT_EQ("one", TextOf(combo));
    // Id 7 is the one this Make call receives when no id is passed.
    EXPECT_EQ((std::vector<Notification>{{7, CBN_SELCHANGE}}), notifications);
}

TEST_F(ControlTest, TypingInTheEditPartReportsUpdateThenChange) {
    WindowHandle combo = Make(ComboBoxClass, CBS_DROPDOWN, 10, 10, 150, 120, "", 21);
    Send(combo, CB_ADDSTRING, 0, Param("abcdef"));
    ComboBoxInfo info;
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    // An owner that completes the text on each update, as the skinned combo box does.
    answer = [&](unsigned message, WParam wParam, LParam, LResult&) {
        if (message == platform::WM_COMMAND && platform::HiWord(wParam) == CBN_EDITUPDATE) {
            std::string typed = TextOf(combo);
            LResult found = Send(combo, CB_FINDSTRING, static_cast<WParam>(-1), Param(typed.c_str()));
            if (found >= 0) {
                Send(combo, platform::WM_SETTEXT, 0, Param("abcdef"));
                Send(combo, CB_SETEDITSEL, 0, platform::MakeLParam(static_cast<int>(typed.size()), 0xFFFF));
            }
        }
        return false;
    };
    platform::SetFocus(info.hwndItem);
    // Clears the notifications caused by setting focus, so only those from typing are counted.
    notifications.clear();
    Send(info.hwndItem, platform::WM_CHAR, 'a');
    Send(info.hwndItem, platform::WM_CHAR, 'b');
    EXPECT_EQ("abcdef", TextOf(combo));
    uint32_t start = 0, end = 0;
    Send(combo, CB_GETEDITSEL, reinterpret_cast<WParam>(&start), reinterpret_cast<LParam>(&end));
    EXPECT_EQ(2u, start);
    EXPECT_EQ(6u, end);
    const std::vector<Notification> expected = {
        {21, CBN_EDITUPDATE}, {21, CBN_EDITCHANGE}, {21, CBN_EDITUPDATE}, {21, CBN_EDITCHANGE}};
    // Each character produces one update and one change. The text set from inside the hook adds no
    // notifications of its own.
    EXPECT_EQ(expected, notifications);
}

TEST_F(ControlTest, TheDropDownListIsAPopUpThatChoosesOnClick) {
    WindowHandle combo = Make(ComboBoxClass, CBS_DROPDOWNLIST, 20, 30, 120, 150, "", 5);
    for (const char* item : {"red", "green", "blue"})
        Send(combo, CB_ADDSTRING, 0, Param(item));
    ComboBoxInfo info;
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    notifications.clear();
    EXPECT_EQ(1, Send(combo, CB_SHOWDROPDOWN, 1));
    EXPECT_EQ(1, Send(combo, CB_GETDROPPEDSTATE));
    EXPECT_TRUE(platform::IsWindowVisible(info.hwndList));
    // A pop-up owned by the combo box's top-level window, not a child that its parent would clip.
    EXPECT_EQ(parent, platform::GetParent(info.hwndList));
    EXPECT_EQ(0u, static_cast<uint32_t>(platform::GetWindowLongPtr(info.hwndList, platform::GWL_STYLE)) &
                      platform::WS_CHILD);
    Rect field = ScreenRect(combo), list = ScreenRect(info.hwndList);
    EXPECT_EQ(field.bottom, list.top);
    EXPECT_EQ(field.left, list.left);
    // The list sits directly under the field and takes the rest of the 150 pixels.
    EXPECT_EQ(150 - field.Height(), list.Height());
    // The list holds the mouse capture, which is why the click far outside it at 600,600 below
    // still reaches it and closes it.
    EXPECT_EQ(info.hwndList, platform::GetCapture());
    // The third item: one border pixel, then items of the list's height.
    int itemHeight = static_cast<int>(Send(combo, CB_GETITEMHEIGHT, 0));
    // With items 16 pixels high, the rows run from 1 to 16, 17 to 32 and 33 to 48 below the
    // border, so top plus 35 lands in "blue".
    platform::headless::Click(list.left + 10, list.top + 1 + 2 * itemHeight + 2);
    Pump();
    EXPECT_EQ(0, Send(combo, CB_GETDROPPEDSTATE));
    EXPECT_FALSE(platform::IsWindowVisible(info.hwndList));
    EXPECT_EQ(2, Send(combo, CB_GETCURSEL));
    EXPECT_EQ("blue", TextOf(combo));
    // Order: the list opens, then closes, and only then is the selection change reported.
    const std::vector<Notification> expected = {{5, CBN_DROPDOWN}, {5, CBN_CLOSEUP}, {5, CBN_SELCHANGE}};
    EXPECT_EQ(expected, notifications);
    // A press outside the open list closes it and chooses nothing.
    Send(combo, CB_SHOWDROPDOWN, 1);
    platform::headless::Click(600, 600);
    Pump();
    EXPECT_EQ(0, Send(combo, CB_GETDROPPEDSTATE));
    EXPECT_EQ(2, Send(combo, CB_GETCURSEL));
}

TEST_F(ControlTest, ComboBoxOpenAndClosedOnScreen) {
    WindowHandle combo = Make(ComboBoxClass, CBS_DROPDOWNLIST, 20, 30, 120, 100, "", 5);
    for (const char* item : {"red", "green"})
        Send(combo, CB_ADDSTRING, 0, Param(item));
    Send(combo, CB_SETCURSEL, 1);
    ComboBoxInfo info;
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    auto glyphs = ReferenceFont();
    const int h = glyphs->metrics().height;
    Rect field = ScreenRect(combo);
    // Closed: the white field with the text, the button with its arrow.
    auto expected = Picture(field.Width(), field.Height(), 0xFFFFFFFF);
    Rect button = info.rcButton;
    expected->FillRect(PixelRect{button.left, button.top, button.Width(), button.Height()},
                       ColourToPixel(GetSysColor(COLOR_BTNFACE)));
    // Three rows of widths 7, 5 and 3, each one pixel further in and down from the centre, form
    // the downward arrow.
    int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2 - 1;
    for (int i = 0; i < 3; ++i)
        expected->FillRect(PixelRect{cx - 3 + i, cy + i, 7 - 2 * i, 1}, 0xFF000000);
    Rect item = info.rcItem;
    glyphs->SetTextColour(0xFF000000);
    // The text starts 2 pixels inside the item rect, is centred vertically, and is clipped to the
    // item.
    glyphs->DrawText(*expected, item.left + 2, item.top + (item.Height() - h) / 2, "green",
                     PixelRect{item.left + 2, item.top, item.Width() - 2, item.Height()}, TextMode::Tint);
    EXPECT_EQ("", FirstDifference(*expected, *Capture(field)));

    // Open: the list below it, the current item highlighted.
    Send(combo, CB_SHOWDROPDOWN, 1);
    Rect list = ScreenRect(info.hwndList);
    // The open list has a one-pixel frame and a white inside. Each item is one font height tall,
    // and the selected item "green" is on the highlight colour with white text.
    auto open = Picture(list.Width(), list.Height(), platform::headless::FrameColour);
    open->FillRect(PixelRect{1, 1, list.Width() - 2, list.Height() - 2}, 0xFFFFFFFF);
    glyphs->DrawText(*open, 1 + 2, 1, "red", PixelRect{3, 1, list.Width() - 4, h}, TextMode::Tint);
    open->FillRect(PixelRect{1, 1 + h, list.Width() - 2, h}, ColourToPixel(GetSysColor(COLOR_HIGHLIGHT)));
    glyphs->SetTextColour(0xFFFFFFFF);
    glyphs->DrawText(*open, 1 + 2, 1 + h, "green", PixelRect{3, 1 + h, list.Width() - 4, h}, TextMode::Tint);
    EXPECT_EQ("", FirstDifference(*open, *Capture(list)));
    Send(combo, CB_SHOWDROPDOWN, 0);
}

TEST_F(ControlTest, LockedWindowsKeepTheirPaintingToThemselves) {
    WindowHandle stat = Make(StaticClass, SS_CENTER, 10, 10, 60, 20, "first");
    Rect r = ScreenRect(stat);
    std::unique_ptr<PixelBuffer> before = Capture(r);
    ASSERT_TRUE(LockWindowUpdate(parent));
    // While the parent is locked, a lock on any other window is refused. The text change stays off
    // screen until the lock is released, and releasing when nothing is locked returns false.
    EXPECT_FALSE(LockWindowUpdate(stat)); // one lock at a time
    platform::SetWindowText(stat, "second");
    EXPECT_EQ("", FirstDifference(*before, *Capture(r)));
    ASSERT_TRUE(LockWindowUpdate(WindowHandle::None));
    EXPECT_NE("", FirstDifference(*before, *Capture(r)));
    EXPECT_FALSE(LockWindowUpdate(WindowHandle::None));
}

TEST_F(ControlTest, StaticCentresItsTextOnTheColourItIsGiven) {
    BrushHandle paper = CreateSolidBrush(Rgb(255, 255, 255));
    // Sets red text on the DC passed in wParam and returns the white brush, so the control paints
    // on that brush.
    answer = [&](unsigned message, WParam wParam, LParam, LResult& result) {
        if (message != platform::WM_CTLCOLORSTATIC)
            return false;
        DcFromParam(wParam)->SetTextColor(Rgb(200, 0, 0));
        result = static_cast<LResult>(paper);
        return true;
    };
    WindowHandle stat = Make(StaticClass, SS_CENTER | SS_CENTERIMAGE, 10, 10, 90, 30, "Hint");
    auto glyphs = ReferenceFont();
    auto expected = Picture(90, 30, 0xFFFFFFFF);
    glyphs->SetTextColour(0xFFC80000);
    int w = glyphs->MeasureText("Hint").width, h = glyphs->metrics().height;
    // Centred both ways: the text starts at half of whatever space is left beside it and below it.
    glyphs->DrawText(*expected, (90 - w) / 2, (30 - h) / 2, "Hint", PixelRect{0, 0, 90, 30}, TextMode::Tint);
    EXPECT_EQ("", FirstDifference(*expected, *Capture(ScreenRect(stat))));
    // Without an answer: the face colour and black text.
    answer = nullptr;
    platform::InvalidateRect(stat, nullptr, true);
    auto plain = Picture(90, 30, ColourToPixel(GetSysColor(COLOR_BTNFACE)));
    glyphs->SetTextColour(0xFF000000);
    glyphs->DrawText(*plain, (90 - w) / 2, (30 - h) / 2, "Hint", PixelRect{0, 0, 90, 30}, TextMode::Tint);
    EXPECT_EQ("", FirstDifference(*plain, *Capture(ScreenRect(stat))));
    DeleteBrush(paper);
}
