/*
 * Tests the message box plugin shown through the driver. The tests cover which buttons and warning
 * sign each button set shows, and which result each button or key reports to the parent under the
 * caller's id. They also cover how the owner is disabled and restored around the answer, that the
 * result sink may show the next message, and how the box sizes and paints.
 */
#include "PluginDriver.h"

#include "platform/window/WindowConstants.h"

using namespace postern;
using namespace postern::testing;
using platform::WindowHandle;

namespace {

class MessagePluginTest : public PluginWindowTest {
protected:
    WindowHandle Box() { return FindPluginWindow(PluginNames::MessageWindow); }
};

// One row per button set and pressed button: press is the caption clicked, result the value the
// parent must receive, and warning whether the warning sign shows.
struct ButtonSetCase {
    int32_t buttons;
    std::vector<std::string> shown; // the buttons the user sees
    bool warning;
    const char* press;
    int32_t result;
};

TEST_F(MessagePluginTest, EachButtonSetShowsItsButtonsAndReportsThePressedOne) {
    const ButtonSetCase cases[] = {
        {MessageButtons::Ok, {"OK"}, false, "OK", MessageResult::Ok},
        {MessageButtons::YesNo, {"Yes", "No"}, false, "Yes", MessageResult::Yes},
        {MessageButtons::YesNo, {"Yes", "No"}, false, "No", MessageResult::No},
        {MessageButtons::OkWarning, {"OK"}, true, "OK", MessageResult::Ok},
        {MessageButtons::YesNoWarning, {"Yes", "No"}, true, "Yes", MessageResult::Yes},
        {MessageButtons::YesNoWarning, {"Yes", "No"}, true, "No", MessageResult::No},
    };
    // The id rises with each case, so every reported pair can be told from the one before.
    int32_t resultId = 1001;
    for (const ButtonSetCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.buttons) + " " + c.press);
        ASSERT_TRUE(plugins.ShowMessage("Remove this account from the list?", c.buttons, resultId));
        WindowHandle box = Box();
        ASSERT_NE(WindowHandle::None, box);
        EXPECT_TRUE(platform::IsWindowVisible(box));
        EXPECT_EQ(window_, platform::GetParent(box)); // owned by the window that asked
        // All three buttons exist in every box; the button set only decides which of them are
        // visible.
        for (const char* caption : {"OK", "Yes", "No"}) {
            bool expected = std::find(c.shown.begin(), c.shown.end(), caption) != c.shown.end();
            Widget* button = FindWidget(box, caption);
            ASSERT_NE(nullptr, button);
            EXPECT_EQ(expected, button->IsVisible()) << caption;
        }
        ASSERT_NE(nullptr, FindWidget(box, "warningSign"));
        EXPECT_EQ(c.warning, FindWidget(box, "warningSign")->IsVisible());

        Click(box, c.press);
        ASSERT_EQ(1u, parent.results.size());
        // The parent gets exactly one pair of the caller's id and the pressed button's result, and
        // the box is already hidden.
        EXPECT_EQ(std::make_pair(resultId, c.result), parent.results.back());
        EXPECT_FALSE(platform::IsWindowVisible(box));
        // One answer per message: a second click finds nothing to answer.
        Click(box, c.press);
        EXPECT_EQ(1u, parent.results.size());
        parent.results.clear();
        ++resultId;
    }
}

TEST_F(MessagePluginTest, EnterTakesTheFirstButtonAndEscapeTheCautiousOne) {
    // With a single OK button both keys answer OK. With Yes and No, Enter gives Yes and Escape
    // gives No, with or without the warning.
    struct KeyCase {
        int32_t buttons;
        unsigned key;
        int32_t result;
    } const cases[] = {
        {MessageButtons::Ok, platform::VK_RETURN, MessageResult::Ok},
        {MessageButtons::Ok, platform::VK_ESCAPE, MessageResult::Ok},
        {MessageButtons::YesNoWarning, platform::VK_RETURN, MessageResult::Yes},
        {MessageButtons::YesNoWarning, platform::VK_ESCAPE, MessageResult::No},
        {MessageButtons::YesNo, platform::VK_ESCAPE, MessageResult::No},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.buttons) + " key " + std::to_string(c.key));
        // Every case reuses id 7 and clears the results first, so only this key's single pair is
        // compared.
        parent.results.clear();
        ASSERT_TRUE(plugins.ShowMessage("The login was accepted. Close the login window?", c.buttons, 7));
        PressKey(Box(), c.key);
        ASSERT_EQ(1u, parent.results.size());
        EXPECT_EQ(std::make_pair(7, c.result), parent.results.back());
    }
}

TEST_F(MessagePluginTest, TheOwnerTakesNoInputUntilTheAnswerAndIsThenAsItWas) {
    platform::ShowWindow(window_, platform::SW_SHOW); // the login window as the user sees it
    ASSERT_TRUE(plugins.ShowMessage("Remove this account from the list?", MessageButtons::YesNo, 0));
    // While the box is up the owner is disabled and the box is the active window.
    EXPECT_FALSE(platform::IsWindowEnabled(window_));
    EXPECT_EQ(Box(), platform::GetActiveWindow());
    Click(Box(), "No");
    EXPECT_TRUE(platform::IsWindowEnabled(window_));
    EXPECT_EQ(window_, platform::GetActiveWindow()); // the owner takes the activation back

    // An owner disabled already (the waiting window's queue) stays disabled after the answer.
    platform::EnableWindow(window_, false);
    ASSERT_TRUE(plugins.ShowMessage("The login was accepted.", MessageButtons::Ok, 1));
    Click(Box(), "OK");
    // The box restores the owner's state from before the message rather than simply enabling it.
    EXPECT_FALSE(platform::IsWindowEnabled(window_));
    platform::EnableWindow(window_, true);

    // Released with a message up (the login window going), the owner is usable again.
    ASSERT_TRUE(plugins.ShowMessage("first", MessageButtons::Ok, 1));
    plugins.UnloadAll();
    // Unloading with a box up releases the owner just as answering would.
    EXPECT_TRUE(platform::IsWindowEnabled(window_));
}

TEST_F(MessagePluginTest, TheCloseButtonAnswersLikeEscape) {
    ASSERT_TRUE(plugins.ShowMessage("Do you accept the updated terms of use?", MessageButtons::YesNo, 1002));
    Click(Box(), "closeButton");
    ASSERT_EQ(1u, parent.results.size());
    // The close button gives No for a Yes/No box, the same result Escape gives.
    EXPECT_EQ(std::make_pair(1002, MessageResult::No), parent.results.back());
}

TEST_F(MessagePluginTest, TheSinkMayShowTheNextMessageFromItsAnswer) {
    // The answer arrives after the box is hidden, so a message shown from the sink stays up.
    parent.onResult = [this](int32_t resultId, int32_t) {
        if (resultId == 1)
            plugins.ShowMessage("second", MessageButtons::YesNo, 2);
    };
    ASSERT_TRUE(plugins.ShowMessage("first", MessageButtons::Ok, 1));
    // Enter answers the first message with OK, and the sink then shows the second message, which
    // must still be visible.
    PressKey(Box(), platform::VK_RETURN);
    EXPECT_TRUE(platform::IsWindowVisible(Box()));
    PressKey(Box(), platform::VK_ESCAPE);
    // Both answers reach the parent in order: OK for id 1, then Escape's No for id 2.
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 7}}), parent.results);
}

TEST_F(MessagePluginTest, TheBoxGrowsWithItsTextAndLooksLikeTheLoginWindow) {
    ASSERT_TRUE(plugins.ShowMessage("Short.", MessageButtons::Ok, 1));
    platform::Rect shortRect;
    ASSERT_TRUE(platform::GetWindowRect(Box(), &shortRect));
    std::string longText;
    // Twelve repeats of the sentence make text long enough to need more lines than the short
    // message.
    for (int i = 0; i < 12; ++i)
        longText += "The server refused the login. Please try again later. ";
    ASSERT_TRUE(plugins.ShowMessage(longText.c_str(), MessageButtons::YesNoWarning, 2));
    platform::Rect longRect;
    ASSERT_TRUE(platform::GetWindowRect(Box(), &longRect));
    EXPECT_GT(longRect.Height(), shortRect.Height());
    // Only the height follows the text; the width stays fixed.
    EXPECT_EQ(shortRect.Width(), longRect.Width());

    std::unique_ptr<PixelBuffer> picture = SavePicture(Box(), "message-warning");
    ASSERT_NE(nullptr, picture);
    // The title band in the skin's accent blue, the corners cut, the footer grey.
    uint32_t band = picture->At(picture->width() / 2, 12);
    // At mid-width, 12 pixels down, the byte at bits 16 to 23 must be low and the low byte high,
    // which is the blue of the title band.
    EXPECT_LT((band >> 16) & 0xFF, 0x40u);
    EXPECT_GT(band & 0xFF, 0xB0u);
    // The top byte is alpha, so zero at the corner pixel means the corner is cut away. The footer
    // pixel near the bottom left must be an exact opaque grey.
    EXPECT_EQ(0u, picture->At(0, 0) >> 24);
    EXPECT_EQ(0xFFF2F5F9u, picture->At(4, picture->height() - 4));
}

} // namespace
