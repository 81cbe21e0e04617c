/*
 * Checks the login window built by the library: where its widgets sit, their first states, the
 * pixels a headless screen capture shows, layout after a resize, the notice line, the settings
 * files it reads, its password field and idle painting. The fixture's Open keeps the controller in
 * controller_, so tests can resize, show or close the window and reopen it afterwards. Capture
 * pumps messages and runs one frame before it saves the screen, then crops the screen to the
 * window's placed rectangle. The Expected table holds the layout of a 397 x 286 window.
 * FrameColour gives the skin colour a widget should paint in a given frame, and WriteNoticeFile
 * builds notice files in the format the window reads.
 */
#include "app/LoginWindow.h"
#include "app/FrameBox.h"
#include "app/IdleFrameCheck.h"
#include "app/LibraryFixture.h"
#include "app/PasswordEdit.h"
#include "app/widgets/BannerView.h"
#include "app/widgets/ImageButton.h"
#include "app/widgets/ImageCheckBox.h"
#include "common/ScreenCompare.h"
#include "platform/window/InputMethod.h"
#include "platform/window/LibraryResources.h"
#include "platform/window/Window.h"
#include "platform/window/WindowConstants.h"
#include "res/ImageFile.h"
#include "res/Screenshot.h"
#include "skin/SkinComboBox.h"
#include "ui/controls/TextLabel.h"
#include "ui/core/HostFixture.h"
#include "ui/core/WidgetHost.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

using namespace postern;
using namespace postern::testing;

namespace {

// One row of Expected: a widget name and its rectangle in window coordinates; a width of -1 means
// only the position is checked, for labels that size themselves to their text.
struct Placement {
    const char* name;
    int x, y, width, height;
};

// The places of the widgets in a 397 x 286 window.
const Placement Expected[] = {
    {"bannerView", 6, 31, 386, 70},           {"busyAnimation", 6, 101, 386, 16},
    {"closeButton", 373, 4, 20, 20},          {"passwordEdit", 105, 190, 140, 14},
    {"passwordFrame", 102, 185, 194, 22},     {"accountLinkButton", 320, 150, 70, 18},
    {"loginButton", 296, 248, 84, 30},        {"cancelButton", 296, 248, 84, 30},
    {"passwordLinkButton", 320, 182, 70, 18}, {"rememberCheck", 102, 216, 78, 16},
    {"noticeCheck", 13, 261, 14, 14},         {"agreementCheck", 183, 216, 130, 16},
    {"statusLabel", 183, 128, -1, -1},        {"noticeLabel", 29, 262, -1, -1},
    {"firstRadio", 28, 121, 72, 16},          {"secondRadio", 103, 121, 72, 16},
    {"captionLabel", 53, 160, -1, -1},        {"progressStrip", 103, 186, 192, 20},
};

// Walks the window's children in creation order: NextChild(nullptr) gives the first, and a nullptr
// result ends the walk. Returns the first child whose name matches exactly, or nullptr if none
// matches.
Widget* ChildNamed(Widget& window, const char* name) {
    for (Widget* child = window.NextChild(nullptr); child != nullptr; child = window.NextChild(child))
        if (std::strcmp(child->GetName(), name) == 0)
            return child;
    return nullptr;
}

// The colour expected for a skin part in a given frame. The alpha byte is kept, and each of the
// three lower bytes drops by 24 per frame, clamped at zero. For example, 0xFF3050A0 in frame 1
// gives 0xFF183888, and a channel of 0x20 in frame 2 gives 32 - 48 = -16, which clamps to 0.
uint32_t FrameColour(const char* animation, int frame) {
    uint32_t colour = LoginSkinPart(animation).colour;
    uint32_t out = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        int channel = static_cast<int>((colour >> shift) & 0xFF) - 24 * frame;
        out |= static_cast<uint32_t>(channel < 0 ? 0 : channel) << shift;
    }
    return out;
}

// A notice file: the compressed 812-byte record with its text at offset 256, in a 4100-byte block.
void WriteNoticeFile(const std::string& path, const std::string& text) {
    // The record starts all zero, so every byte the text doesn't cover stays zero.
    uint8_t record[NoticeRecordSize] = {};
    // Copies at most sizeof record - 257 bytes, so the last byte of the record stays zero and ends
    // the text even when it is too long. For an 812-byte record, that limit is 555 bytes.
    std::memcpy(record + 256, text.data(), std::min(text.size(), sizeof record - 257));
    std::string block(4100, '\0');
    // Gives compress the room that follows the 4-byte length word. compress then sets size to the
    // number of bytes it actually wrote.
    uLongf size = block.size() - 4;
    ASSERT_EQ(Z_OK, compress(reinterpret_cast<Bytef*>(&block[4]), &size, record, sizeof record));
    // Stores the compressed length, low byte first, in the block's first four bytes. The rest of
    // the 4100 bytes stays zero.
    for (int i = 0; i < 4; ++i)
        block[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    testing_support::WriteFile(path, block);
}

class LoginWindowTest : public LibraryTest {
protected:
    // Returns nullptr when OpenWindow fails, so each test can stop at its ASSERT_NE before
    // touching the window.
    LoginWindow* Open() {
        controller_ = OpenWindow();
        return controller_ != nullptr ? controller_->GetLoginWindow() : nullptr;
    }
    // The window as the headless screen shows it, with what lies outside its region.
    std::unique_ptr<PixelBuffer> Capture(LoginWindow& window, int width, int height) {
        WidgetHost* host = window.GetHost();
        PumpMessages(); // the native children paint themselves from their queued messages
        host->RunFrame();
        std::string path = work_.Path() + "/screen.png";
        // A capture that fails to save or to decode, or a window rect that can't be read, gives
        // nullptr rather than a partial picture.
        if (!SaveScreenCapture(path.c_str(), ImageFilePng))
            return nullptr;
        auto screen = DecodeImage(path.c_str());
        platform::Rect placed;
        if (!screen || !platform::GetWindowRect(window.GetHostWindow(), &placed))
            return nullptr;
        // Crops at the window's screen position, so picture coordinates match widget coordinates
        // and pixel (0, 0) is the window's top-left corner.
        return CropPicture(*screen, placed.left, placed.top, width, height);
    }

    // Set by each Open and used for SetBounds, Show and Close. It stays nullptr if no window has
    // been opened.
    LoginController* controller_ = nullptr;
};

} // namespace

// Checks the layout against Expected, then the initial state of each control and of the native
// child windows.
TEST_F(LoginWindowTest, EveryWidgetSitsWhereTheLayoutPutsIt) {
    LoginWindow* window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(397, window->GetWidth());
    EXPECT_EQ(286, window->GetHeight());
    for (const Placement& p : Expected) {
        Widget* widget = ChildNamed(*window, p.name);
        ASSERT_NE(widget, nullptr) << p.name;
        EXPECT_EQ(p.x, widget->GetX()) << p.name;
        EXPECT_EQ(p.y, widget->GetY()) << p.name;
        // Labels marked -1 size themselves to their text, so only their position is compared.
        if (p.width >= 0) {
            EXPECT_EQ(p.width, widget->GetWidth()) << p.name;
            EXPECT_EQ(p.height, widget->GetHeight()) << p.name;
        }
    }
    // Creation order is the table's: the window's children come in that order.
    Widget* child = window->NextChild(nullptr);
    // Compares only as many children as Expected has rows; any child created after those is not
    // looked at.
    for (const Placement& p : Expected) {
        ASSERT_NE(child, nullptr);
        EXPECT_STREQ(p.name, child->GetName());
        child = window->NextChild(child);
    }

    // Initial states.
    EXPECT_TRUE(window->loginButton->IsVisible());
    // The cancel button shares the login button's rectangle (296, 248, 84, 30) and starts hidden,
    // so only one of the two shows.
    EXPECT_FALSE(window->cancelButton->IsVisible());
    EXPECT_FALSE(window->passwordFrame->IsVisible());
    EXPECT_FALSE(window->passwordFrame->IsEnabled());
    EXPECT_FALSE(window->progressStrip->IsVisible());
    EXPECT_EQ(0, window->rememberCheck->checked);
    EXPECT_EQ(1, window->agreementCheck->checked);
    // Compare the settings test: there an agreement file with Accepted=1 makes this box start
    // checked.
    EXPECT_EQ(0, window->noticeCheck->checked); // no agreement file yet
    EXPECT_EQ(1, window->firstRadio->checked);
    EXPECT_EQ(0, window->secondRadio->checked);
    EXPECT_EQ(0, window->accountKind);
    EXPECT_EQ('*', window->passwordEdit->mask());
    EXPECT_EQ(30, window->passwordEdit->maxLength());
    // The link button must use the hand cursor from this module's own resources rather than a
    // system cursor.
    EXPECT_EQ(platform::LoadCursor(platform::ThisModule(), platform::LibraryHandCursorId),
              window->passwordLinkButton->GetCursorHandle());
    EXPECT_EQ(0xFF0000FFu, window->noticeLabel->textColour());
    EXPECT_EQ(LoginText::Caption, window->captionLabel->text());
    EXPECT_EQ(LoginText::IdleStatus, window->statusLabel->text());
    EXPECT_EQ(50u, window->balloonDelay);
    EXPECT_EQ(window, controller_->GetLoginWindow());

    // The native children.
    ASSERT_NE(window->accountCombo, nullptr);
    platform::Rect combo;
    ASSERT_TRUE(platform::GetWindowRect(window->accountCombo->window(), &combo));
    platform::Rect host;
    ASSERT_TRUE(platform::GetWindowRect(window->GetHostWindow(), &host));
    // The combo box is a native window, so its place is compared with the host window's screen
    // rectangle rather than read through GetX or GetY.
    EXPECT_EQ(102, combo.left - host.left);
    EXPECT_EQ(154, combo.top - host.top);
    EXPECT_EQ(LoginText::ComboHint, window->accountCombo->hintText);
    // The banner's child window sits one pixel inside the banner.
    platform::Rect banner;
    // The banner at (6, 31, 386, 70) gives its child window (6 + 1, 31 + 1) and a size of 386 - 2
    // by 70 - 2, which is 7, 32, 384 and 68.
    ASSERT_TRUE(platform::GetWindowRect(window->bannerView->childWindow(), &banner));
    EXPECT_EQ(7, banner.left - host.left);
    EXPECT_EQ(32, banner.top - host.top);
    EXPECT_EQ(384, banner.Width());
    EXPECT_EQ(68, banner.Height());
    EXPECT_EQ("", window->accountCombo->Text()); // the hint is not text
    ASSERT_NE(window->modeCombo, nullptr);
    EXPECT_FALSE(platform::IsWindowVisible(window->modeCombo->window()));
    // The hidden mode combo still holds its two entries.
    EXPECT_EQ(2, platform::SendMessage(window->modeCombo->window(), 0x0146 /* CB_GETCOUNT */, 0, 0));
}

// Samples each skinned widget in the capture at two inner pixels, then checks the window's
// background and its cut corners.
TEST_F(LoginWindowTest, TheCaptureShowsTheSkinInARoundedWindow) {
    LoginWindow* window = Open();
    ASSERT_NE(window, nullptr);
    auto shot = Capture(*window, 397, 286);
    ASSERT_NE(shot, nullptr);
    SaveImage(*shot, (work_.Path() + "/login.png").c_str(), ImageFilePng);
    // Setting this environment variable to a path keeps a copy of the capture there for
    // inspection.
    if (const char* keep = std::getenv("POSTERN_TEST_KEEP_SHOT"))
        SaveImage(*shot, keep, ImageFilePng);

    // frame is 1 for the agreement box and the first radio, which start checked, and 0 for
    // everything else, so the expected colour follows each control's initial state.
    struct Probe {
        const char* widget;
        const char* animation;
        int frame;
    } probes[] = {
        {"busyAnimation", "busy", 0},
        {"closeButton", "close", 0},
        {"accountLinkButton", "account_link", 0},
        {"loginButton", "login", 0},
        {"passwordLinkButton", "password_link", 0},
        {"rememberCheck", "remember", 0},
        {"noticeCheck", "notice", 0},
        {"agreementCheck", "agreement", 1},
        {"firstRadio", "first_radio", 1},
        {"secondRadio", "second_radio", 0},
    };
    // Every probe widget must exist; a missing name stops the test instead of reading pixels at a
    // null widget.
    for (const Probe& p : probes) {
        Widget* widget = ChildNamed(*window, p.widget);
        ASSERT_NE(widget, nullptr);
        uint32_t colour = FrameColour(p.animation, p.frame);
        // Samples one pixel in from the top-left and bottom-right corners, so each widget's edge
        // pixels don't affect the result.
        EXPECT_EQ(colour, shot->At(widget->GetX() + 1, widget->GetY() + 1)) << p.widget;
        EXPECT_EQ(colour,
                  shot->At(widget->GetX() + widget->GetWidth() - 2, widget->GetY() + widget->GetHeight() - 2))
            << p.widget;
    }
    // Three points on the window's border, at the top centre, on the top edge and on the left
    // edge, all show the plain background.
    uint32_t background = FrameColour("background", 0);
    EXPECT_EQ(background, shot->At(200, 10));
    EXPECT_EQ(background, shot->At(10, 0)); // the top edge past the corner
    EXPECT_EQ(background, shot->At(0, 143));
    // The four corners are cut away by the region (radius 10).
    for (auto [x, y] : {std::pair{0, 0}, {1, 1}, {396, 0}, {395, 1}, {0, 285}, {396, 285}, {395, 284}})
        EXPECT_NE(background, shot->At(x, y)) << x << "," << y;

    // The region is read back from the host window itself: a rounded rectangle whose corner
    // ellipse is 20 wide and 20 high.
    platform::Region region;
    ASSERT_TRUE(platform::GetWindowRgn(window->GetHostWindow(), &region));
    EXPECT_EQ(platform::Region::Kind::RoundRectangle, region.kind);
    EXPECT_EQ(20, region.ellipseWidth);
    EXPECT_EQ(20, region.ellipseHeight);
}

// Resizing lays the window out again: the right- and bottom-bound widgets follow, the region too.
TEST_F(LoginWindowTest, ResizingRecomputesPlacesAndRegion) {
    // All of the expected positions keep the margins from Expected, counted from the new right and
    // bottom edges.
    LoginWindow* window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(1, controller_->SetBounds(0, 0, 500, 300));
    // In the 397-wide layout the same margin gives 397 - 20 - 4 = 373, which is the close button's
    // x in Expected.
    EXPECT_EQ(500 - 20 - 4, window->closeButton->GetX());
    // The login button is 84 x 30, with 17 pixels to the right and 8 below. In 397 x 286 this
    // gives x = 296 and y = 248, as in the table.
    EXPECT_EQ(500 - 84 - 17, window->loginButton->GetX());
    EXPECT_EQ(300 - 30 - 8, window->loginButton->GetY());
    // noticeCheck is 14 high with 11 pixels below it (286 - 25 = 261 in the table), and
    // noticeLabel sits one pixel lower.
    EXPECT_EQ(300 - 14 - 11, window->noticeCheck->GetY());
    EXPECT_EQ(300 - 14 - 10, window->noticeLabel->GetY());
    // The region is rebuilt for the new size, with a width and height of 500 x 300 and an
    // unchanged corner ellipse.
    platform::Region region;
    ASSERT_TRUE(platform::GetWindowRgn(window->GetHostWindow(), &region));
    EXPECT_EQ(500, region.bounds.Width());
    EXPECT_EQ(300, region.bounds.Height());
    EXPECT_EQ(20, region.ellipseWidth);
}

// The notice line keeps its natural width up to 230 pixels and is cut there, and stays cut when the
// window is laid out again (it used to grow back at the next layout).
TEST_F(LoginWindowTest, TheNoticeLabelIsCutAt230Pixels) {
    // A text of 120 'W' characters is wider than 230 pixels in the label's font, as the ASSERT_GT
    // below requires.
    WriteNoticeFile(resources() + "/postern-notice.dat", std::string(120, 'W'));
    LoginWindow* window = Open();
    ASSERT_NE(window, nullptr);
    TextLabel* label = window->noticeLabel;
    ASSERT_GT(label->textWidth(), 230);
    // rfind with position 0 only matches at the start, so this tests that the text begins with
    // "Notice: WWW".
    EXPECT_EQ(0, label->text().rfind("Notice: WWW", 0));
    // Checks the width first as opened, then after resizes to 398 and to 399. Each width differs
    // from the one before, so each SetBounds is a real change of size.
    for (int layout = 0; layout < 3; ++layout) {
        EXPECT_EQ(230, label->GetWidth()) << layout;
        EXPECT_FALSE(label->autoSize()) << layout;
        controller_->SetBounds(0, 0, 397 + layout + 1, 286);
    }
    // A short notice (read again on Show) takes its own width again.
    WriteNoticeFile(resources() + "/postern-notice.dat", "short");
    controller_->Show(1);
    EXPECT_EQ("Notice: short", label->text());
    // With auto-size back on, the width equals the text's own width, which is under the 230 cap.
    EXPECT_TRUE(label->autoSize());
    EXPECT_EQ(label->textWidth(), label->GetWidth());
    EXPECT_LT(label->GetWidth(), 230);
}

TEST_F(LoginWindowTest, NoticeFileMissingOrShortShowsTheFixedText) {
    // A file of 100 bytes is shorter than a notice block, so the label shows the fixed text yet
    // stays visible.
    testing_support::WriteFile(resources() + "/postern-notice.dat", std::string(100, 'x'));
    LoginWindow* window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(LoginText::NoNotice, window->noticeLabel->text());
    EXPECT_TRUE(window->noticeLabel->IsVisible());
    std::filesystem::remove(resources() + "/postern-notice.dat");
    // RefreshNotice returns 0 when the file is absent and 1 when it exists, whether or not it
    // decodes.
    EXPECT_EQ(0, window->RefreshNotice());
    EXPECT_EQ(LoginText::NoNotice, window->noticeLabel->text());
    // A damaged file is there (1) but shows the fixed text, and the host gets a zero record.
    WriteNoticeFile(resources() + "/postern-notice.dat", "old news");
    EXPECT_EQ(1, window->RefreshNotice());
    // A readable file's record is copied into noticeRecord, and its text starts at offset 256,
    // which holds the 'o' of "old news".
    EXPECT_EQ(window->noticeRecord[256], 'o');
    std::string block(4100, 'z');
    // A length word with all bits set lies far beyond the 4100-byte block, so the file is damaged.
    block[0] = block[1] = block[2] = block[3] = '\xFF';
    testing_support::WriteFile(resources() + "/postern-notice.dat", block);
    EXPECT_EQ(1, window->RefreshNotice());
    EXPECT_EQ(LoginText::NoNotice, window->noticeLabel->text());
    // The record held from "old news" is replaced with zeros rather than kept.
    EXPECT_TRUE(std::all_of(std::begin(window->noticeRecord), std::end(window->noticeRecord),
                            [](uint8_t b) { return b == 0; }));
    // The document downloaded after a login is a file of its own, never read as the notice.
    std::filesystem::remove(resources() + "/postern-notice.dat");
    // Only postern-notice.dat is read; a large notice.dat next to it still leaves RefreshNotice at
    // 0.
    testing_support::WriteFile(resources() + "/notice.dat", "<html>" + std::string(5000, 'x') + "</html>");
    EXPECT_EQ(0, window->RefreshNotice());
    EXPECT_EQ(LoginText::NoNotice, window->noticeLabel->text());
}

// For each Kind value, writes the last-account and agreement settings, opens a window, checks what
// it chose and closes it again.
TEST_F(LoginWindowTest, SettingsChooseTheRadioAndTheNoticeBox) {
    struct Case {
        const char* kind;
        int firstChecked;
        int accountKind;
    } cases[] = {{"2", 0, 1}, {"0", 1, 0}, {"-4", 1, 0}, {"1", 1, 0}};
    for (const Case& c : cases) {
        testing_support::WriteFile(resources() + "/postern-last.ini",
                                   std::string("[LastAccount]\nName=someone\nKind=") + c.kind + "\n");
        // Accepted=1 shows up both as agreementSetting and as a checked notice box, unlike the
        // unchecked box a window gets with no agreement file.
        testing_support::WriteFile(resources() + "/postern-agreement.ini", "[Agreement]\nAccepted=1\n");
        LoginWindow* window = Open();
        ASSERT_NE(window, nullptr) << c.kind;
        EXPECT_EQ(c.firstChecked, window->firstRadio->checked) << c.kind;
        EXPECT_EQ(1 - c.firstChecked, window->secondRadio->checked) << c.kind;
        EXPECT_EQ(c.accountKind, window->accountKind) << c.kind;
        EXPECT_EQ(1, window->agreementSetting);
        EXPECT_EQ(1, window->noticeCheck->checked);
        EXPECT_EQ("someone", window->lastAccountName);
        // Closing before the next case makes the next Open build a new window that reads the
        // rewritten files.
        controller_->Close(0);
    }
}

// The password field keeps the input method closed while it has the keys, and tells its owner of
// every character before it takes it.
TEST_F(LoginWindowTest, PasswordFieldClosesTheInputMethodAndReportsCharacters) {
    // Opens the input method first, so that closing it on focus can be seen, and then checks that
    // losing the focus role opens it again.
    LoginWindow* window = Open();
    ASSERT_NE(window, nullptr);
    platform::WindowHandle host = window->GetHostWindow();
    platform::ImeContext context = platform::ImmGetContext(host);
    ASSERT_NE(context, platform::ImeContext::None);
    platform::ImmSetOpenStatus(context, true);
    window->passwordEdit->SetRole(FocusRole);
    EXPECT_FALSE(platform::ImmGetOpenStatus(context));
    window->passwordEdit->ClearRole(FocusRole);
    EXPECT_TRUE(platform::ImmGetOpenStatus(context));
    // Releases the context that ImmGetContext handed out above.
    platform::ImmReleaseContext(host, context);

    // A bare owner widget that records each notification code it gets from its child.
    struct Owner : Widget {
        platform::LResult OnNotify(Widget*, unsigned code, platform::WParam, platform::LParam) override {
            codes.push_back(code);
            return 0;
        }
        std::vector<unsigned> codes;
    } owner;
    // A 1 x 1 owner with no parent is enough to receive notifications from the edit created inside
    // it.
    ASSERT_TRUE(owner.Create("owner", 1, 1, nullptr));
    PasswordEdit edit;
    ASSERT_TRUE(edit.Create("edit", 140, 14, &owner));
    edit.SetMask('*');
    // Each character sent to OnChar gives one NotifyPasswordChar to the owner. The mask only
    // affects what is drawn, so GetText still returns the characters typed.
    edit.OnChar('a', 0);
    edit.OnChar('b', 0);
    EXPECT_EQ((std::vector<unsigned>{NotifyPasswordChar, NotifyPasswordChar}), owner.codes);
    EXPECT_STREQ("ab", edit.GetText());
}

TEST_F(LoginWindowTest, FrameBoxTakesThreeOrNinePieces) {
    // CreateFramed looks its images up in the skin, so a window is opened first only to get the
    // skin loaded.
    ASSERT_NE(Open(), nullptr); // the skin is loaded
    // Any piece count other than 3 or 9 is rejected, including 0.
    for (int pieces : {0, 1, 2, 4, 8, 10}) {
        FrameBox box;
        EXPECT_FALSE(box.CreateFramed("frame", LoginSkin::PasswordFrame, pieces)) << pieces;
    }
    for (int pieces : {3, 9}) {
        FrameBox box;
        EXPECT_TRUE(box.CreateFramed("frame", LoginSkin::PasswordFrame, pieces)) << pieces;
        // Both 3 and 9 give a box that holds nine frames.
        EXPECT_EQ(9, box.GetFrameCount());
    }
    FrameBox missing;
    // A skin name with no image behind it fails even with a valid piece count.
    EXPECT_FALSE(missing.CreateFramed("frame", "login.nothing", 9));
}

// Opens a window and hands it, unchanged, to the shared idle-frame check.
TEST_F(LoginWindowTest, AFrameWithNothingChangedPresentsNothing) {
    LoginWindow* window = Open();
    ASSERT_NE(window, nullptr);
    ExpectAnIdleFrameToPresentNothing(*window);
}
