// The skinned combo box: auto-completion, the private notifications, the hint, delete buttons in the
// drop-down list, the face.
#include "skin/SkinComboBox.h"
#include "common/TempDir.h"
#include "res/ImageFile.h"
#include "skin/SkinLibrary.h"

#include "native/DrawingContext.h"
#include "platform/headless/HeadlessScreen.h"
#include "platform/text/CodePage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace postern::skin {
namespace {

using namespace postern::native;
using platform::LParam;
using platform::LResult;
using platform::Rect;
using platform::WindowHandle;
using platform::WParam;

// Control id given to Create; the first test reads it back through GWLP_ID to check that Create
// stored it on the window.
constexpr int ComboId = 77;

// Fixture shared by every combo test in this file. SetUp builds a visible parent window and a
// font. Each test then calls CreateAccountCombo. The static ParentProc records the parent's
// notifications into the fields at the bottom of the fixture, where the tests compare them.
class SkinComboBoxTest : public ::testing::Test {
protected:
    // ParentProc is static, so this pointer is its only route to the running fixture. SetUp sets
    // it and TearDown clears it; while it is null every message falls through to DefWindowProc.
    static inline SkinComboBoxTest* current = nullptr;

    void SetUp() override {
        // The code page is set before any window exists. An ASSERT failing here ends SetUp; gtest
        // then skips the test body but still runs TearDown.
        ASSERT_TRUE(platform::SetActiveCodePage(936));
        ASSERT_TRUE(RegisterNativeControls());
        platform::WindowClass wc;
        wc.className = "PosternSkinComboParent";
        // Routing the parent class to ParentProc is what lets WM_COMMAND and ComboNotifyMessage
        // from the combo reach the fixture.
        wc.proc = ParentProc;
        platform::RegisterClass(wc);
        // Set before CreateWindowEx, but ParentProc also compares against parent, which is still
        // None while the window is being created. So creation-time messages go to DefWindowProc.
        current = this;
        platform::headless::SetScreenSize(1024, 768);
        // A borderless popup at screen (100, 100). The first test adds the combo's (20, 30) to
        // this origin and expects the combo at (120, 130).
        parent = platform::CreateWindowEx(0, "PosternSkinComboParent", "",
                                          platform::WS_POPUP | platform::WS_VISIBLE, 100, 100, 400, 300,
                                          WindowHandle::None, 0, nullptr, nullptr);
        ASSERT_NE(WindowHandle::None, parent);
        // A 12-pixel DejaVu Sans font. It goes to the combo through WM_SETFONT, and
        // SkinnedDropDownTest selects the same handle into its expected picture so the text pixels
        // match.
        platform::LogFont logFont;
        logFont.height = 12;
        std::snprintf(logFont.faceName, sizeof logFont.faceName, "%s", "DejaVu Sans");
        font = CreateFontIndirect(logFont);
    }
    void TearDown() override {
        // The combo object is released first, while its parent window still exists.
        combo.reset();
        platform::DestroyWindow(parent);
        // Messages queued by the destruction are dispatched before the font is deleted and current
        // is cleared.
        Pump();
        DeleteFont(font);
        current = nullptr;
    }

    // The account combo box as the login window sets it up.
    void CreateAccountCombo(bool deleteButtons = true) {
        combo = std::make_unique<SkinComboBox>();
        ASSERT_TRUE(combo->Create(CBS_DROPDOWN | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS, 60, parent,
                                  {20, 30, 200, 33}, ComboId));
        // The first test checks the drop height that results from these rows, 100.
        combo->SetDropDownRows(6, 32, 0);
        // The face kind the login window uses; DisabledFaceIsPaintedOnTheDisabledColour switches
        // it to 3 before painting.
        combo->faceKind = 2;
        combo->textLimit = 50;
        combo->listPart.deleteButtons = deleteButtons;
        // The first test expects editHandle and listHandle to be set once AttachParts has run.
        ASSERT_TRUE(combo->AttachParts());
        platform::SendMessage(combo->window(), platform::WM_SETFONT, static_cast<WParam>(font), 0);
        // Entries at indexes 0, 1 and 2. "abcdef" is the only entry starting with "a", "bob" the
        // only one starting with "b", and neither matches "z" or "q". The completion tests rely on
        // exactly this.
        for (const char* account : {"abcdef", "bob", "carol"})
            platform::SendMessage(combo->window(), CB_ADDSTRING, 0, reinterpret_cast<LParam>(account));
        // Drains whatever the setup queued, so each test starts from an empty queue.
        Pump();
    }

    // Records the high word of every WM_COMMAND, which is the notification code, in arrival order.
    // On CBN_EDITUPDATE it also calls AutoComplete, which is what makes typing into the edit
    // complete an entry. ComboNotifyMessage arrives as a (code, value) pair in wParam and lParam.
    static LResult ParentProc(WindowHandle w, unsigned message, WParam wParam, LParam lParam) {
        if (current && w == current->parent) {
            if (message == platform::WM_COMMAND) {
                current->commands.push_back(platform::HiWord(wParam));
                // combo is null once TearDown has reset it, so late edit updates cannot reach a
                // destroyed object.
                if (platform::HiWord(wParam) == CBN_EDITUPDATE && current->combo)
                    current->combo->AutoComplete();
                return 0;
            }
            if (message == ComboNotifyMessage) {
                current->notices.push_back({wParam, lParam});
                return 0;
            }
        }
        return platform::DefWindowProc(w, message, wParam, lParam);
    }
    // Dispatches at most 10000 queued messages, so a message that keeps posting itself cannot hang
    // a test.
    static void Pump() {
        platform::Msg msg;
        for (int i = 0;
             i < 10000 && platform::PeekMessage(&msg, WindowHandle::None, 0, 0, platform::PM_REMOVE); ++i)
            platform::DispatchMessage(msg);
    }
    // Sends a keystroke synchronously to the edit: WM_KEYDOWN with the virtual key, then WM_CHAR
    // with the character. The cast to uint8_t keeps bytes above 127 from sign-extending into a
    // huge wParam.
    void Type(unsigned key, char character) {
        platform::SendMessage(combo->editHandle(), platform::WM_KEYDOWN, key, 0);
        platform::SendMessage(combo->editHandle(), platform::WM_CHAR, static_cast<uint8_t>(character), 0);
    }
    // CB_GETEDITSEL packs the selection start in the low word and its end in the high word; they
    // are returned as {start, end}.
    std::pair<unsigned, unsigned> EditSelection() {
        LResult sel = platform::SendMessage(combo->window(), CB_GETEDITSEL, 0, 0);
        return {platform::LoWord(static_cast<uintptr_t>(sel)), platform::HiWord(static_cast<uintptr_t>(sel))};
    }

    // One ComboNotifyMessage received by the parent. The defaulted == lets a whole vector of
    // notices be compared in one EXPECT_EQ.
    struct Notice {
        WParam code;
        LParam value;
        bool operator==(const Notice&) const = default;
    };
    WindowHandle parent = WindowHandle::None;
    FontHandle font = FontHandle::None;
    std::unique_ptr<SkinComboBox> combo;
    // Notification codes in arrival order. Tests clear it just before the step whose codes they
    // check.
    std::vector<unsigned> commands;
    std::vector<Notice> notices;
};

TEST_F(SkinComboBoxTest, CreateRaisesTheDropHeightAndAttachesBothParts) {
    CreateAccountCombo();
    EXPECT_EQ(100, combo->dropHeight());
    EXPECT_NE(WindowHandle::None, combo->editHandle());
    EXPECT_NE(WindowHandle::None, combo->listHandle());
    // The id passed to Create is expected back as the window id.
    EXPECT_EQ(ComboId, platform::GetWindowLongPtr(combo->window(), platform::GWLP_ID));
    Rect r;
    platform::GetWindowRect(combo->window(), &r);
    // 120 = parent left 100 + 20, and 130 = parent top 100 + 30.
    EXPECT_EQ(120, r.left);
    EXPECT_EQ(130, r.top);
    // The combo box drops its border, so SetDropDownRows, which keeps the client width, keeps the width.
    EXPECT_EQ(200, r.Width());
}

// Typing "a" then "b" gives "ab", which only "abcdef" starts with. AutoComplete fills in the rest
// and selects the added "cdef", so the selection reads 2..6. Backspace then removes that selected
// tail, and the test requires the field to stay "ab".
TEST_F(SkinComboBoxTest, TypingCompletesAndBackspaceDoesNotCompleteAgain) {
    CreateAccountCombo();
    platform::SetFocus(combo->editHandle());
    Type('A', 'a');
    Type('B', 'b');
    EXPECT_EQ("abcdef", platform::GetWindowText(combo->window()));
    EXPECT_EQ((std::pair<unsigned, unsigned>{2, 6}), EditSelection());
    Type(platform::VK_BACK, '\b');
    EXPECT_EQ("ab", platform::GetWindowText(combo->window()));
    EXPECT_EQ("ab", combo->Text());
}

// "zy" matches no entry. The caret is put back to position 1, between z and y, and "x" is inserted
// there to make "zxy". The completion step must leave the caret at 2 with nothing selected, rather
// than moving it to the end.
TEST_F(SkinComboBoxTest, CompletionKeepsACaretInsideTheText) {
    CreateAccountCombo();
    platform::SetFocus(combo->editHandle());
    Type('Z', 'z');
    Type('Y', 'y');
    platform::SendMessage(combo->window(), CB_SETEDITSEL, 0, platform::MakeLParam(1, 1));
    Type('X', 'x');
    EXPECT_EQ("zxy", platform::GetWindowText(combo->window()));
    EXPECT_EQ((std::pair<unsigned, unsigned>{2, 2}), EditSelection());
}

// Enter and Tab keydowns each produce a ComboTextCode notice with value 0, followed by their own
// code, in that order. A typed character produces only ComboTextCode notices, each with value 1.
TEST_F(SkinComboBoxTest, EnterAndTabReportToTheParent) {
    CreateAccountCombo();
    platform::SetFocus(combo->editHandle());
    notices.clear();
    platform::SendMessage(combo->editHandle(), platform::WM_KEYDOWN, platform::VK_RETURN, 0);
    EXPECT_EQ((std::vector<Notice>{{ComboTextCode, 0}, {ComboEnterCode, 0}}), notices);
    notices.clear();
    platform::SendMessage(combo->editHandle(), platform::WM_KEYDOWN, platform::VK_TAB, 0);
    EXPECT_EQ((std::vector<Notice>{{ComboTextCode, 0}, {ComboTabCode, 0}}), notices);
    notices.clear();
    // "q" matches no entry, so no completion text replaces it.
    platform::SendMessage(combo->editHandle(), platform::WM_CHAR, 'q', 0);
    // The change itself, and the completion setting the text again.
    ASSERT_FALSE(notices.empty());
    for (const Notice& notice : notices)
        EXPECT_EQ((Notice{ComboTextCode, 1}), notice);
}

// Focusing the edit and then leaving it while empty shows the hint. From then on, only the edit
// window itself holds the hint text.
TEST_F(SkinComboBoxTest, HintShowsInGreyAndCountsAsEmptyForEveryReader) {
    CreateAccountCombo();
    combo->hintText = "Account name";
    platform::SetFocus(combo->editHandle());
    platform::SetFocus(parent);
    EXPECT_TRUE(combo->editPart.hintShowing);
    EXPECT_EQ("Account name", platform::GetWindowText(combo->editHandle()));
    // Every reader of the combo box takes the field as empty.
    EXPECT_EQ("", platform::GetWindowText(combo->window()));
    EXPECT_EQ("", combo->Text());
    EXPECT_EQ(0, platform::SendMessage(combo->window(), platform::WM_GETTEXTLENGTH, 0, 0));
    // The buffer is prefilled so the check proves WM_GETTEXT writes an empty string, not merely
    // returns 0.
    char buffer[32] = "stale";
    EXPECT_EQ(0, platform::SendMessage(combo->window(), platform::WM_GETTEXT, sizeof buffer,
                                       reinterpret_cast<LParam>(buffer)));
    EXPECT_STREQ("", buffer);
    // An 8x8 offscreen context just to receive the text colour that WM_CTLCOLOREDIT sets.
    auto dc = DrawingContext::CreateOffscreen(8, 8);
    // While the hint shows, the combo answers with the null stock brush and sets the hint colour
    // on the passed context.
    EXPECT_EQ(static_cast<LResult>(GetStockBrush(NULL_BRUSH)),
              platform::SendMessage(combo->window(), platform::WM_CTLCOLOREDIT, DcToParam(dc.get()),
                                    static_cast<LParam>(static_cast<uintptr_t>(combo->editHandle()))));
    EXPECT_EQ(ComboHintColour, dc->GetTextColor());
    // Entering the field clears the hint.
    platform::SetFocus(combo->editHandle());
    EXPECT_FALSE(combo->editPart.hintShowing);
    EXPECT_EQ("", platform::GetWindowText(combo->editHandle()));
    platform::SendMessage(combo->window(), platform::WM_CTLCOLOREDIT, DcToParam(dc.get()),
                          static_cast<LParam>(static_cast<uintptr_t>(combo->editHandle())));
    // After the hint is cleared, the same message leaves the text colour at 0.
    EXPECT_EQ(0u, dc->GetTextColor());
    // Typed text is no hint: leaving keeps it.
    Type('B', 'b');
    platform::SetFocus(parent);
    EXPECT_FALSE(combo->editPart.hintShowing);
    EXPECT_EQ("bob", combo->Text());
}

// The bool parameter is the deleteButtons argument of CreateAccountCombo; Bool() runs each test
// with false and with true.
class ComboListTest : public SkinComboBoxTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ComboListTest, DeleteButtonClickSelectsThenReportsTheDelete) {
    const bool deleteButtons = GetParam();
    CreateAccountCombo(deleteButtons);
    // The drop-down is opened and the queue pumped, so the list is laid out before its item
    // rectangle is read.
    platform::SendMessage(combo->window(), CB_SHOWDROPDOWN, 1, 0);
    Pump();
    Rect item;
    // Item 1 is "bob".
    ASSERT_NE(LB_ERR,
              platform::SendMessage(combo->listHandle(), LB_GETITEMRECT, 1, reinterpret_cast<LParam>(&item)));
    EXPECT_EQ(ComboItemHeight, item.Height());
    commands.clear();
    // Inside the delete zone of the second item: 21..5 pixels from the right, 8..24 from the top.
    platform::SendMessage(combo->listHandle(), platform::WM_LBUTTONUP, 0,
                          platform::MakeLParam(item.right - 12, item.top + 16));
    // Either way, the release closes the list and selects the item. Only with delete buttons does
    // DeleteEntryNotification follow, and it comes after the selection.
    std::vector<unsigned> expected{CBN_CLOSEUP, CBN_SELCHANGE};
    if (deleteButtons)
        expected.push_back(DeleteEntryNotification);
    EXPECT_EQ(expected, commands);
    EXPECT_EQ(1, platform::SendMessage(combo->window(), CB_GETCURSEL, 0, 0));
    EXPECT_EQ(0, platform::SendMessage(combo->window(), CB_GETDROPPEDSTATE, 0, 0));
    // With -1 the entry removed is the current selection, "bob", so the count drops from 3 to 2.
    EXPECT_EQ(1, combo->DeleteEntry(-1));
    EXPECT_EQ(2, platform::SendMessage(combo->window(), CB_GETCOUNT, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutDeleteButtons, ComboListTest, ::testing::Bool());

// A release at y = 3 * 33 + 5 = 104, below the three rows, must neither select nor request a
// delete.
TEST_F(SkinComboBoxTest, ReleaseBelowTheItemsChoosesNothing) {
    CreateAccountCombo();
    platform::SendMessage(combo->window(), CB_SHOWDROPDOWN, 1, 0);
    commands.clear();
    platform::SendMessage(combo->listHandle(), platform::WM_LBUTTONUP, 0,
                          platform::MakeLParam(10, 3 * 33 + 5));
    for (unsigned code : commands) {
        EXPECT_NE(CBN_SELCHANGE, code);
        EXPECT_NE(DeleteEntryNotification, code);
    }
    EXPECT_EQ(CB_ERR, platform::SendMessage(combo->window(), CB_GETCURSEL, 0, 0));
    // Deleting "the current selection" without one does nothing.
    EXPECT_EQ(1, combo->DeleteEntry(-1));
    EXPECT_EQ(3, platform::SendMessage(combo->window(), CB_GETCOUNT, 0, 0));
}

// Whatever the owner puts into the field, typed text or a chosen entry, is text of the user's: it
// replaces the hint for every reader. A selection that finds nothing leaves the hint.
TEST_F(SkinComboBoxTest, TextOrEntrySetByTheOwnerReplacesTheHint) {
    // message and wParam are sent as given. expected is what Text() must return afterwards, and
    // hint says whether the hint must still show.
    struct Case {
        unsigned message;
        WParam wParam;
        const char* text; // lParam of the message, or null for none
        const char* expected;
        bool hint;
    } cases[] = {
        {platform::WM_SETTEXT, 0, "carol", "carol", false},
        {CB_SELECTSTRING, static_cast<WParam>(-1), "bo", "bob", false},
        {CB_SETCURSEL, 2, nullptr, "carol", false},
        {CB_SELECTSTRING, static_cast<WParam>(-1), "zed", "", true},
    };
    CreateAccountCombo();
    combo->hintText = "Account name";
    for (const Case& c : cases) {
        // Each case starts from a showing hint, because the previous case may have replaced it.
        combo->ShowHint();
        ASSERT_TRUE(combo->editPart.hintShowing);
        // "bo" selects "bob" by prefix; CB_SETCURSEL 2 is "carol"; "zed" selects nothing.
        platform::SendMessage(combo->window(), c.message, c.wParam, reinterpret_cast<LParam>(c.text));
        // The message number and text are streamed so a failure names its case.
        EXPECT_EQ(c.hint, combo->editPart.hintShowing) << c.message << " " << (c.text ? c.text : "");
        EXPECT_EQ(c.expected, combo->Text()) << c.message << " " << (c.text ? c.text : "");
    }
}

// With no skin loaded the face is only a fill. The pixel 8 from the right on the middle row must
// take the disabled colour, then white once the window is enabled again.
TEST_F(SkinComboBoxTest, DisabledFaceIsPaintedOnTheDisabledColour) {
    CreateAccountCombo();
    combo->faceKind = 3;
    platform::EnableWindow(combo->window(), false);
    // UpdateWindow plus Pump finish the repaint before the pixels are read.
    platform::UpdateWindow(combo->window());
    Pump();
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(platform::ReadClientPixels(combo->window(), pixels, &width, &height));
    // Right of the edit part, left of where the arrow would be: only the fill (no skin loaded).
    EXPECT_EQ(ColourToPixel(ComboDisabledColour),
              pixels[static_cast<size_t>(height / 2) * width + (width - 8)]);
    platform::EnableWindow(combo->window(), true);
    platform::UpdateWindow(combo->window());
    Pump();
    ASSERT_TRUE(platform::ReadClientPixels(combo->window(), pixels, &width, &height));
    EXPECT_EQ(ColourToPixel(0xFFFFFF), pixels[static_cast<size_t>(height / 2) * width + (width - 8)]);
}

} // namespace
} // namespace postern::skin

namespace postern::skin {
namespace {

// Solid opaque slices make the expected picture plain fills: each slice's stored colour is its
// premultiplied value.
class SkinnedDropDownTest : public SkinComboBoxTest {
protected:
    // The base SetUp runs first, then a 60x20 picture is made. It holds a 20x20 highlight at x 0,
    // a 16x16 icon at x 20 and a 12x12 delete mark at x 40. It is saved as PNG and described in
    // XML as image "combo" with the slices item_highlight, item_icon and delete_1. The skin is
    // loaded into the shared library before any test creates its combo.
    void SetUp() override {
        SkinComboBoxTest::SetUp();
        auto picture = PixelBuffer::Create(60, 20, 0);
        picture->FillRect({0, 0, 20, 20}, Highlight);
        picture->FillRect({20, 0, 16, 16}, Icon);
        picture->FillRect({40, 0, 12, 12}, Delete);
        ASSERT_TRUE(SaveImage(*picture, (dir / "combo.png").c_str(), ImageFilePng));
        testing_support::WriteFile(dir / "combo.xml",
                                   "<image name=\"combo\" file=\"combo.png\" samefolder=\"1\">"
                                   "<slice name=\"item_highlight\" width=\"20\" height=\"20\"/>"
                                   "<slice name=\"item_icon\" x=\"20\" width=\"16\" height=\"16\"/>"
                                   "<slice name=\"delete_1\" x=\"40\" width=\"12\" height=\"12\"/></image>");
        ASSERT_TRUE(SkinLibrary::Instance().LoadSkin((dir / "combo.xml").c_str()));
    }
    // The shared library is emptied after the windows are gone, so later fixtures such as the
    // disabled-face test see no skin.
    void TearDown() override {
        SkinComboBoxTest::TearDown();
        SkinLibrary::Instance().Clear();
    }
    // Alpha is 0xFF, yet PremultiplyPixel still scales each channel by 255/256, so the expected
    // fills below go through it.
    static constexpr uint32_t Highlight = 0xFF3060C0;
    static constexpr uint32_t Icon = 0xFF20A020;
    static constexpr uint32_t Delete = 0xFFE02020;
    testing_support::TempDir dir;
};

// "bob" is selected before opening, so only row 1 is highlighted and carries the delete mark.
TEST_F(SkinnedDropDownTest, OpenDropDownWithThreeAccountsMatchesAComposedPicture) {
    CreateAccountCombo();
    platform::SendMessage(combo->window(), CB_SETCURSEL, 1, 0);
    platform::SendMessage(combo->window(), CB_SHOWDROPDOWN, 1, 0);
    Pump();
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(platform::ReadClientPixels(combo->listHandle(), pixels, &width, &height));
    // Only the first three rows are compared below, so the list must be at least that tall.
    ASSERT_GE(height, 3 * ComboItemHeight);

    auto expected = DrawingContext::CreateOffscreen(width, height);
    ASSERT_NE(nullptr, expected);
    expected->SelectFont(font);
    // TRANSPARENT keeps the text from painting a background over the white or highlighted row.
    expected->SetBkMode(TRANSPARENT);
    const char* accounts[] = {"abcdef", "bob", "carol"};
    for (int i = 0; i < 3; ++i) {
        const int top = i * ComboItemHeight;
        const Rect item{0, top, width, top + ComboItemHeight};
        expected->FillSolidRect(item, 0xFFFFFF);
        // Converts a straight colour to its premultiplied stored value, then splits bits 16, 8 and
        // 0 into red, green and blue for FillSolidRect.
        auto fill = [&](const Rect& r, uint32_t straight) {
            uint32_t p = PremultiplyPixel(straight);
            expected->FillSolidRect(r, Rgb((p >> 16) & 255, (p >> 8) & 255, p & 255));
        };
        if (i == 1)
            fill(item, Highlight);
        // Text starts at x 52 and is drawn before the icon and delete mark, which paint over it
        // where they overlap.
        Rect text{52, top, width, top + ComboItemHeight};
        expected->DrawText(accounts[i], &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
        fill({2, top + 1, 18, top + 17}, Icon);
        // Columns width-19..width-7 and rows top+8..top+20 fall inside the delete zone that the
        // click test aims at.
        if (i == 1)
            fill({width - 19, top + 8, width - 7, top + 20}, Delete);
    }
    // ASSERT_EQ stops at the first differing pixel and reports its x,y.
    for (int y = 0; y < 3 * ComboItemHeight; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(expected->target().At(x, y), pixels[static_cast<size_t>(y) * width + x])
                << x << "," << y;
}

} // namespace
} // namespace postern::skin

namespace postern::skin {
namespace {

class SkinnedFaceTest : public SkinComboBoxTest {
protected:
    // A 40x10 picture holds left, middle and right face slices, 6, 4 and 6 wide and 10 high, then
    // an 8x8 normal arrow at x 16 and an 8x8 hot arrow at x 24.
    void SetUp() override {
        SkinComboBoxTest::SetUp();
        auto picture = PixelBuffer::Create(40, 10, 0);
        picture->FillRect({0, 0, 6, 10}, Left);
        picture->FillRect({6, 0, 4, 10}, Middle);
        picture->FillRect({10, 0, 6, 10}, Right);
        picture->FillRect({16, 0, 8, 8}, Arrow);
        picture->FillRect({24, 0, 8, 8}, HotArrow);
        ASSERT_TRUE(SaveImage(*picture, (dir / "face.png").c_str(), ImageFilePng));
        testing_support::WriteFile(dir / "face.xml",
                                   "<image name=\"combo\" file=\"face.png\" samefolder=\"1\">"
                                   "<slice name=\"face_left\" width=\"6\" height=\"10\"/>"
                                   "<slice name=\"face_middle\" x=\"6\" width=\"4\" height=\"10\"/>"
                                   "<slice name=\"face_right\" x=\"10\" width=\"6\" height=\"10\"/>"
                                   "<slice name=\"arrow_1\" x=\"16\" width=\"8\" height=\"8\"/>"
                                   "<slice name=\"arrow_2\" x=\"24\" width=\"8\" height=\"8\"/>"
                                   "</image>");
        ASSERT_TRUE(SkinLibrary::Instance().LoadSkin((dir / "face.xml").c_str()));
    }
    void TearDown() override {
        SkinComboBoxTest::TearDown();
        SkinLibrary::Instance().Clear();
    }
    // Repaints, pumps and reads one client pixel. A negative x counts from the right edge, so -1
    // is the last column and -21 is 21 columns in from the right.
    uint32_t At(int x, int y) {
        platform::UpdateWindow(combo->window());
        Pump();
        std::vector<uint32_t> pixels;
        int width = 0, height = 0;
        EXPECT_TRUE(platform::ReadClientPixels(combo->window(), pixels, &width, &height));
        return pixels[static_cast<size_t>(y) * width + (x < 0 ? width + x : x)];
    }
    static constexpr uint32_t Left = 0xFF102030, Middle = 0xFF405060, Right = 0xFF708090;
    static constexpr uint32_t Arrow = 0xFF00C000, HotArrow = 0xFFC00000;
    testing_support::TempDir dir;
};

TEST_F(SkinnedFaceTest, CapsAreTwoPixelsTallerThanTheirSlicesAndTheArrowFollowsHover) {
    CreateAccountCombo();
    Rect client;
    platform::GetClientRect(combo->window(), &client);
    // Row 12 must exist, as the check below expects white there.
    ASSERT_GT(client.Height(), 12);
    // The caps are 10-pixel slices, yet row 11 still shows the left cap and row 12 is white, so
    // each cap is drawn 12 high.
    EXPECT_EQ(PremultiplyPixel(Left), At(0, 11));
    EXPECT_EQ(ColourToPixel(0xFFFFFF), At(0, 12));
    EXPECT_EQ(PremultiplyPixel(Middle), At(client.Width() / 2, 0));
    EXPECT_EQ(PremultiplyPixel(Right), At(-1, 11));
    EXPECT_EQ(PremultiplyPixel(Arrow), At(-21, 1));
    // Hover switches the arrow to arrow_2, and leave switches it back to arrow_1.
    platform::SendMessage(combo->window(), platform::WM_MOUSEHOVER, 0, 0);
    EXPECT_TRUE(combo->hot());
    EXPECT_EQ(PremultiplyPixel(HotArrow), At(-21, 1));
    platform::SendMessage(combo->window(), platform::WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(PremultiplyPixel(Arrow), At(-21, 1));
}

} // namespace
} // namespace postern::skin
