/*
 * Tests the list box control by sending it messages and checking the answers, the item rectangles,
 * the sort order, the owner-draw callbacks and the pixels it paints. The `ControlTest` fixture
 * creates each control with `Make` and relays it messages with `Send`. It records parent
 * notifications in `notifications`, and its `answer` hook lets a test reply to parent messages
 * such as `WM_MEASUREITEM` and `WM_DRAWITEM`. Pictures come from `Capture`, which paints the
 * control, and are compared against pictures built independently with `FirstDifference`.
 */
#include "ControlFixture.h"

#include <map>

using namespace postern;
using namespace postern::testing;

namespace {

// Reads item `index` into a 64-byte buffer, or gives "<err>" when `LB_GETTEXT` answers `LB_ERR`,
// for example for an index past the last item.
std::string ItemText(WindowHandle list, WParam index) {
    char buffer[64] = {};
    return platform::SendMessage(list, LB_GETTEXT, index, reinterpret_cast<LParam>(buffer)) == LB_ERR
               ? "<err>"
               : buffer;
}

} // namespace

TEST_F(ControlTest, ListBoxMessagesBehaveAsDocumented) {
    WindowHandle list = Make(ListBoxClass, LBS_NOTIFY, 10, 10, 120, 100);
    Rect r;
    // Shared by every `LB_GETITEMRECT` step, so `r` holds whichever rectangle was asked for last.
    const LParam rect = reinterpret_cast<LParam>(&r);
    struct Step {
        unsigned message;
        WParam wParam;
        LParam lParam;
        LResult result;
    };
    // The steps run in order on one list, so each expected result depends on the items and
    // selection left by the steps before it.
    const Step steps[] = {
        {LB_ADDSTRING, 0, Text("banana"), 0},
        {LB_ADDSTRING, 0, Text("Apple"), 1},
        {LB_ADDSTRING, 0, Text("cherry"), 2},
        {LB_ADDSTRING, 0, 0, LB_ERR}, // no text
        {LB_GETCOUNT, 0, 0, 3},
        {LB_FINDSTRING, static_cast<WParam>(-1), Text("AP"), 1}, // prefix, either case
        {LB_FINDSTRING, 1, Text(""), 2},                         // starts after the given item
        {LB_FINDSTRING, 2, Text("ban"), 0},                      // and wraps around
        {LB_FINDSTRING, 0, Text("kiwi"), LB_ERR},
        {LB_FINDSTRING, 0, 0, LB_ERR},
        {LB_FINDSTRINGEXACT, static_cast<WParam>(-1), Text("APPLE"), 1},
        {LB_FINDSTRINGEXACT, static_cast<WParam>(-1), Text("app"), LB_ERR},
        {LB_FINDSTRINGEXACT, 77, Text("cherry"), 2}, // a start out of range searches everything
        {LB_GETTEXTLEN, 0, 0, 6},
        {LB_GETTEXTLEN, 3, 0, LB_ERR},
        {LB_GETTEXT, 0, 0, LB_ERR}, // no buffer
        {LB_GETCURSEL, 0, 0, LB_ERR},
        {LB_SETCURSEL, 7, 0, LB_ERR},
        {LB_SETCURSEL, 2, 0, 2},
        {LB_GETCURSEL, 0, 0, 2},
        {LB_SETCURSEL, static_cast<WParam>(-1), 0, LB_ERR}, // clears, and answers LB_ERR as documented
        {LB_GETCURSEL, 0, 0, LB_ERR},
        {LB_SELECTSTRING, static_cast<WParam>(-1), Text("b"), 0},
        {LB_SELECTSTRING, static_cast<WParam>(-1), Text("zzz"), LB_ERR},
        {LB_GETCURSEL, 0, 0, 0}, // a failed select keeps the selection
        {LB_DELETESTRING, 9, 0, LB_ERR},
        {LB_DELETESTRING, static_cast<WParam>(-1), 0, LB_ERR},
        {LB_DELETESTRING, 0, 0, 2},
        {LB_GETCURSEL, 0, 0, LB_ERR}, // the selected item went
        {LB_INSERTSTRING, 5, Text("x"), LB_ERR},
        {LB_INSERTSTRING, static_cast<WParam>(-1), Text("date"), 2},
        {LB_INSERTSTRING, 0, Text("elder"), 0},
        {LB_SETITEMDATA, 1, 1234, 0},
        {LB_GETITEMDATA, 1, 0, 1234},
        {LB_GETITEMDATA, 4, 0, LB_ERR},
        {LB_SETITEMHEIGHT, 0, 300, LB_ERR},
        {LB_SETITEMHEIGHT, 0, 20, 0},
        {LB_GETITEMHEIGHT, 0, 0, 20},
        {LB_GETITEMHEIGHT, 99, 0, 20}, // one height for all items of a fixed list
        {LB_GETITEMRECT, 1, rect, 1},
        {LB_GETITEMRECT, 4, rect, LB_ERR},
        {LB_GETITEMRECT, 0, 0, LB_ERR},
        {LB_SETTOPINDEX, 8, 0, LB_ERR},
        {LB_SETTOPINDEX, 2, 0, 0},
        {LB_GETTOPINDEX, 0, 0, 2},
        {LB_ITEMFROMPOINT, 0, platform::MakeLParam(5, 25), 3},
        {LB_ITEMFROMPOINT, 0, platform::MakeLParam(5, 95), 3 | 0x10000}, // below the last item
        {LB_RESETCONTENT, 0, 0, 0},
        {LB_GETCOUNT, 0, 0, 0},
        {LB_GETTOPINDEX, 0, 0, 0},
    };
    // On a mismatch the message code in hex and the `wParam` identify the failing step, since
    // several steps repeat a message.
    for (const Step& s : steps)
        EXPECT_EQ(s.result, Send(list, s.message, s.wParam, s.lParam))
            << std::hex << s.message << " " << s.wParam;
    // Notifications come from the user, not from these messages.
    EXPECT_TRUE(notifications.empty());
}

TEST_F(ControlTest, ListBoxRectanglesCountFromTheTopItem) {
    WindowHandle list = Make(ListBoxClass, 0, 10, 10, 120, 100);
    for (const char* item : {"a", "b", "c", "d"})
        Send(list, LB_ADDSTRING, 0, Text(item));
    // With rows of 20 pixels and the top index at 0, item 1 spans y 20 to 40.
    Send(list, LB_SETITEMHEIGHT, 0, 20);
    Rect r;
    Send(list, LB_GETITEMRECT, 1, reinterpret_cast<LParam>(&r));
    EXPECT_EQ((Rect{0, 20, 120, 40}), r);
    Send(list, LB_SETTOPINDEX, 2);
    Send(list, LB_GETITEMRECT, 0, reinterpret_cast<LParam>(&r));
    // Rectangles are relative to the top item: after top index 2, item 0 lies two rows above, at
    // (0 - 2) * 20 = -40 to -20.
    EXPECT_EQ((Rect{0, -40, 120, -20}), r);
    EXPECT_EQ("c", ItemText(list, 2));
    // A click selects and notifies with LBS_NOTIFY only.
    platform::headless::Click(15, 15);
    // The click at screen (15, 15) lands at client (5, 5) of a list placed at (10, 10), in the
    // first visible row, which is item 2.
    Pump();
    EXPECT_EQ(2, Send(list, LB_GETCURSEL));
    // Without LBS_NOTIFY the click tells the parent nothing about the selection.
    EXPECT_EQ(notifications.end(),
              std::find(notifications.begin(), notifications.end(), Notification{7, LBN_SELCHANGE}));
}

// The expected order compares letters without regard to case: "Apple" comes before "apricot"
// because p < r, and both come before "banana" and "pear".
TEST_F(ControlTest, SortedListsInsertInPlaceIgnoringCase) {
    WindowHandle list = Make(ListBoxClass, LBS_SORT, 10, 10, 120, 100);
    for (const char* item : {"pear", "Apple", "banana", "apricot"})
        Send(list, LB_ADDSTRING, 0, Text(item));
    EXPECT_EQ("Apple", ItemText(list, 0));
    EXPECT_EQ("apricot", ItemText(list, 1));
    EXPECT_EQ("banana", ItemText(list, 2));
    EXPECT_EQ("pear", ItemText(list, 3));
}

TEST_F(ControlTest, OwnerDrawnVariableItemsAreMeasuredAndDrawnWithTheirStates) {
    std::vector<MeasureItemStruct> measured;
    std::vector<DrawItemStruct> drawn;
    // Handles the two owner-draw messages for the parent; returning true marks a message as
    // answered with `result`, and false leaves it to default handling.
    answer = [&](unsigned message, WParam, LParam lParam, LResult& result) {
        if (message == platform::WM_MEASUREITEM) {
            auto* m = reinterpret_cast<MeasureItemStruct*>(lParam);
            measured.push_back(*m);
            // Gives item n a height of 10 + 5n: 10, 15 and 20 pixels for the three items.
            m->itemHeight = 10 + 5 * m->itemId;
            result = 1;
            return true;
        }
        if (message == WM_DRAWITEM) {
            auto* d = reinterpret_cast<DrawItemStruct*>(lParam);
            drawn.push_back(*d);
            // Selected items dark, others a shade per item.
            ColourRef colour =
                (d->itemState & ODS_SELECTED) ? Rgb(20, 20, 20) : Rgb(60 * (d->itemId + 1), 0, 0);
            // Paints the whole item rectangle so the captured picture shows each item's height and
            // state.
            d->dc->FillSolidRect(d->rcItem, colour);
            result = 1;
            return true;
        }
        return false;
    };
    // The trailing 12 is the control id, which `WM_MEASUREITEM` reports back in `ctlId`.
    WindowHandle list = Make(ListBoxClass, LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS, 10, 10, 80, 60, "", 12);
    for (const char* item : {"one", "two", "three"})
        Send(list, LB_ADDSTRING, 0, Text(item));
    ASSERT_EQ(3u, measured.size());
    EXPECT_EQ(ODT_LISTBOX, measured[0].ctlType);
    EXPECT_EQ(12u, measured[2].ctlId);
    EXPECT_EQ(2u, measured[2].itemId);
    // Item 1 has the 15 pixels its measure answer gave; index 3 is past the last item, hence
    // `LB_ERR`.
    EXPECT_EQ(15, Send(list, LB_GETITEMHEIGHT, 1));
    EXPECT_EQ(LB_ERR, Send(list, LB_GETITEMHEIGHT, 3));
    Send(list, LB_SETCURSEL, 1);
    // Focus makes the selected item draw with `ODS_FOCUS` as well as `ODS_SELECTED`.
    platform::SetFocus(list);
    // Clearing here drops draws from earlier paints, so `drawn` holds only those caused by this
    // capture.
    drawn.clear();
    std::unique_ptr<PixelBuffer> shot = Capture(ScreenRect(list));
    ASSERT_EQ(3u, drawn.size());
    EXPECT_EQ(0u, drawn[0].itemState);
    EXPECT_EQ(ODS_SELECTED | ODS_FOCUS, drawn[1].itemState);
    // Item 1 starts below item 0's 10 pixels and ends at 10 + 15 = 25.
    EXPECT_EQ((Rect{0, 10, 80, 25}), drawn[1].rcItem);
    EXPECT_EQ(list, drawn[1].hwndItem);
    auto expected = Picture(80, 60, 0xFFFFFFFF);
    expected->FillRect(PixelRect{0, 0, 80, 10}, ColourToPixel(Rgb(60, 0, 0)));
    expected->FillRect(PixelRect{0, 10, 80, 15}, ColourToPixel(Rgb(20, 20, 20)));
    // Item 2 starts at y 25, is 20 pixels high, and is red 60 * (2 + 1) = 180; item 0 is 60 * 1 =
    // 60.
    expected->FillRect(PixelRect{0, 25, 80, 20}, ColourToPixel(Rgb(180, 0, 0)));
    EXPECT_EQ("", FirstDifference(*expected, *shot));

    // An empty list with the focus draws its focus as item -1.
    Send(list, LB_RESETCONTENT);
    drawn.clear();
    Capture(ScreenRect(list));
    ASSERT_EQ(1u, drawn.size());
    EXPECT_EQ(NoItem, drawn[0].itemId);
    EXPECT_EQ(ODS_FOCUS, drawn[0].itemState);
}

TEST_F(ControlTest, OwnerDrawnListsWithoutStringsKeepTheCallersValues) {
    WindowHandle list = Make(ListBoxClass, LBS_OWNERDRAWFIXED, 10, 10, 80, 60);
    // Without `LBS_HASSTRINGS` the `lParam` is stored as the item itself, not read as text.
    EXPECT_EQ(0, Send(list, LB_ADDSTRING, 0, 0xBEEF));
    EXPECT_EQ(1, Send(list, LB_ADDSTRING, 0, 0xCAFE));
    EXPECT_EQ(0xCAFE, Send(list, LB_GETITEMDATA, 1));
    EXPECT_EQ(1, Send(list, LB_FINDSTRING, static_cast<WParam>(-1), 0xCAFE));
    uintptr_t value = 0;
    // For these lists `LB_GETTEXT` copies the stored value and answers its size in bytes.
    EXPECT_EQ(static_cast<LResult>(sizeof value),
              Send(list, LB_GETTEXT, 0, reinterpret_cast<LParam>(&value)));
    EXPECT_EQ(0xBEEFu, value);
}

TEST_F(ControlTest, ListBoxDrawsItsTextWithTheSelectionHighlighted) {
    WindowHandle list = Make(ListBoxClass, 0, 10, 10, 80, 40);
    Send(list, LB_ADDSTRING, 0, Text("first"));
    Send(list, LB_ADDSTRING, 0, Text("second"));
    Send(list, LB_SETCURSEL, 1);
    std::unique_ptr<PixelBuffer> shot = Capture(ScreenRect(list));
    auto glyphs = ReferenceFont();
    const int h = glyphs->metrics().height;
    auto expected = Picture(80, 40, 0xFFFFFFFF);
    glyphs->SetTextColour(0xFF000000);
    // Row 0 text starts 2 pixels in and is clipped to 76 pixels of width and one font height.
    glyphs->DrawText(*expected, 2, 0, "first", PixelRect{2, 0, 78, h}, TextMode::Tint);
    // The selected row is filled in the system highlight colour, and its text uses the
    // highlight-text colour.
    expected->FillRect(PixelRect{0, h, 80, h}, ColourToPixel(GetSysColor(COLOR_HIGHLIGHT)));
    glyphs->SetTextColour(ColourToPixel(GetSysColor(COLOR_HIGHLIGHTTEXT)));
    glyphs->DrawText(*expected, 2, h, "second", PixelRect{2, h, 78, h}, TextMode::Tint);
    EXPECT_EQ("", FirstDifference(*expected, *shot));
}
