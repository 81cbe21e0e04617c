/*
 * Checks that the controls from ControlFixture ignore what is not meant for them and cope with
 * extreme input. Messages of another class, and messages sent to a destroyed handle, return 0 and
 * change nothing. Very long text is kept whole, and a double-byte character is never split by a
 * length limit or by a selection boundary. The last test installs the fixture's answer hook to
 * show that the parts of a combo box ask the parent for colours and item sizes in the combo box's
 * name.
 */
#include "ControlFixture.h"

using namespace postern;
using namespace postern::testing;

namespace {

// Passes the string's address as the LParam, so the string must stay alive until Send returns.
LParam Param(const char* text) {
    return reinterpret_cast<LParam>(text);
}

} // namespace

TEST_F(ControlTest, MessagesForAnotherClassOrAGoneWindowGetTheDefaultAnswer) {
    WindowHandle edit = Make(EditClass, 0, 0, 0, 50, 20);
    WindowHandle list = Make(ListBoxClass, 0, 0, 30, 50, 50);
    WindowHandle stat = Make(StaticClass, 0, 0, 90, 50, 20, "text");
    WindowHandle combo = Make(ComboBoxClass, CBS_DROPDOWNLIST, 60, 0, 80, 100);
    struct Case {
        WindowHandle window;
        unsigned message;
    };
    // Each control is paired with messages that belong to other classes. The message is printed in
    // hex if a case fails.
    const Case cases[] = {{edit, LB_ADDSTRING}, {edit, CB_ADDSTRING},  {list, EM_REPLACESEL},
                          {list, CB_ADDSTRING}, {stat, LB_ADDSTRING},  {stat, EM_SETSEL},
                          {combo, EM_SETSEL},   {combo, LB_ADDSTRING}, {stat, CB_GETCOMBOBOXINFO}};
    for (const Case& c : cases)
        EXPECT_EQ(0, Send(c.window, c.message, 0, Param("x"))) << std::hex << c.message;
    // The strings sent to the list and to the edit above must not have been added to either of
    // them.
    EXPECT_EQ(0, Send(list, LB_GETCOUNT));
    EXPECT_EQ("", platform::GetWindowText(edit));
    ComboBoxInfo info;
    EXPECT_FALSE(GetComboBoxInfo(list, &info));
    // A null record is refused even for a real combo box, and so is a null rectangle pointer for
    // CB_GETDROPPEDCONTROLRECT.
    EXPECT_FALSE(GetComboBoxInfo(combo, nullptr));
    EXPECT_EQ(CB_ERR, Send(combo, CB_GETDROPPEDCONTROLRECT, 0, 0));
    // A destroyed control answers nothing, and its handle never comes back to life.
    platform::DestroyWindow(list);
    EXPECT_EQ(0, Send(list, LB_GETCOUNT));
    EXPECT_EQ(0, Send(list, LB_ADDSTRING, 0, Param("late")));
    EXPECT_FALSE(GetComboBoxInfo(list, &info));
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    // The list handle is saved before the combo box is destroyed, because GetComboBoxInfo fails
    // once the combo box is gone.
    WindowHandle dropList = info.hwndList;
    platform::DestroyWindow(combo);
    EXPECT_FALSE(GetComboBoxInfo(combo, &info));
    EXPECT_FALSE(platform::IsWindow(dropList)); // its drop-down list goes with it
}

TEST_F(ControlTest, OverlongAndSplitTextsAreHandledWhole) {
    const std::string huge(200000, 'w');
    WindowHandle edit = Make(EditClass, 0, 0, 0, 50, 20);
    // A limit of 10 cuts text inserted by EM_REPLACESEL to its first 10 characters, but WM_SETTEXT
    // below stores all 200000.
    Send(edit, EM_LIMITTEXT, 10);
    Send(edit, EM_REPLACESEL, 0, Param(huge.c_str()));
    EXPECT_EQ(std::string(10, 'w'), platform::GetWindowText(edit));
    Send(edit, platform::WM_SETTEXT, 0, Param(huge.c_str()));
    EXPECT_EQ(huge.size(), platform::GetWindowText(edit).size());
    // A double-byte character is never split: not by the limit, not by a selection inside it.
    Send(edit, platform::WM_SETTEXT, 0, Param("a"));
    // The text "a" with the caret at 1 and a limit of 2 leaves room for only one byte. The
    // two-byte character does not fit whole, so none of it is inserted.
    Send(edit, EM_LIMITTEXT, 2);
    Send(edit, EM_SETSEL, 1, 1);
    Send(edit, EM_REPLACESEL, 0, Param("\xC4\xE3"));
    EXPECT_EQ("a", platform::GetWindowText(edit));
    Send(edit, EM_LIMITTEXT, 10);
    // The caret is still at 1, so the text becomes "a", the two bytes, then "z": four bytes in
    // all.
    Send(edit, EM_REPLACESEL, 0, Param("\xC4\xE3z"));
    // A start at 2 falls between the character's two bytes and moves back to 1. The end at 3 is
    // already on a character boundary, before "z".
    Send(edit, EM_SETSEL, 2, 3); // from inside the character: back to its start
    uint32_t start = 0, end = 0;
    Send(edit, EM_GETSEL, reinterpret_cast<WParam>(&start), reinterpret_cast<LParam>(&end));
    EXPECT_EQ(1u, start);
    EXPECT_EQ(3u, end);

    WindowHandle list = Make(ListBoxClass, 0, 0, 30, 50, 50);
    EXPECT_EQ(0, Send(list, LB_ADDSTRING, 0, Param(huge.c_str())));
    EXPECT_EQ(static_cast<LResult>(huge.size()), Send(list, LB_GETTEXTLEN, 0));
    // The buffer has one extra byte for the terminator; LB_GETTEXT returns the length without it.
    std::string back(huge.size() + 1, '\0');
    EXPECT_EQ(static_cast<LResult>(huge.size()), Send(list, LB_GETTEXT, 0, Param(back.data())));
    EXPECT_EQ(huge, back.c_str());
    // A start index of -1 searches the whole list from the top.
    EXPECT_EQ(0, Send(list, LB_FINDSTRINGEXACT, static_cast<WParam>(-1), Param(huge.c_str())));
    // Painting it clips to the control.
    Capture(ScreenRect(list));
}

TEST_F(ControlTest, PartsOfAComboBoxAskTheirColoursAndSizesThroughIt) {
    std::vector<std::pair<unsigned, WindowHandle>> asked;
    std::vector<MeasureItemStruct> measured;
    BrushHandle hollow = GetStockBrush(NULL_BRUSH);
    // The colour requests record the part named in lParam and return the hollow brush. The measure
    // request is copied before its height is changed to 33.
    answer = [&](unsigned message, WParam, LParam lParam, LResult& result) {
        if (message == platform::WM_CTLCOLOREDIT || message == platform::WM_CTLCOLORLISTBOX) {
            asked.emplace_back(message, static_cast<WindowHandle>(static_cast<uintptr_t>(lParam)));
            result = static_cast<LResult>(hollow);
            return true;
        }
        if (message == platform::WM_MEASUREITEM) {
            auto* m = reinterpret_cast<MeasureItemStruct*>(lParam);
            measured.push_back(*m);
            m->itemHeight = 33;
            result = 1;
            return true;
        }
        return false;
    };
    // An owner-drawn variable combo box measures each item as it is added, so adding one string
    // gives exactly one measure request carrying the id 31.
    WindowHandle combo =
        Make(ComboBoxClass, CBS_DROPDOWN | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS, 10, 10, 150, 150, "", 31);
    Send(combo, CB_ADDSTRING, 0, Param("account"));
    ASSERT_EQ(1u, measured.size());
    EXPECT_EQ(ODT_COMBOBOX, measured[0].ctlType);
    EXPECT_EQ(31u, measured[0].ctlId);
    EXPECT_EQ(33, Send(combo, CB_GETITEMHEIGHT, 0));
    ComboBoxInfo info;
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    // The combo box's face turns green (as a skin paints it), so a hollow brush shows green under the
    // edit part.
    Pump();
    // Fills the combo box's own surface with green. Because the edit part paints with the hollow
    // brush, its corner pixel must show that green.
    std::vector<uint32_t> green(400 * 300, 0xFF00FF00);
    platform::PresentPixels(platform::GetDC(combo), 0, 0, platform::PixelView{green.data(), 400, 300, 400}, 0,
                            0, 400, 300);
    platform::InvalidateRect(info.hwndItem, nullptr, true);
    std::unique_ptr<PixelBuffer> shot = Capture(ScreenRect(info.hwndItem));
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(platform::WM_CTLCOLOREDIT, asked[0].first);
    EXPECT_EQ(info.hwndItem, asked[0].second); // the request names the part
    EXPECT_EQ(0xFF00FF00u, shot->At(0, 0));    // the combo box's pixels under the edit part
    // Opening the list makes it ask for its colour with WM_CTLCOLORLISTBOX, naming the list
    // handle.
    Send(combo, CB_SHOWDROPDOWN, 1);
    Pump();
    EXPECT_EQ(platform::WM_CTLCOLORLISTBOX, asked.back().first);
    EXPECT_EQ(info.hwndList, asked.back().second);
    Send(combo, CB_SHOWDROPDOWN, 0);
}
