/*
 * Drives the notice plug-in through the shared plug-in fixture. A server notice is fed to
 * LoginPlugins, the notice window it opens is found by name, and clicks and keys are sent to it as
 * a user would. Each case then checks the events recorded by the parent's hook and the frames sent
 * through the parent host. SentAnswer turns the last sent frame back into answer text by
 * rebuilding candidate frames from what Type stored, so any answer a case checks must be typed
 * with Type.
 */
#include "PluginDriver.h"

#include "app/WindowMessages.h"
#include "platform/window/WindowConstants.h"
#include "session/SessionRecords.h"
#include "ui/controls/TextEdit.h"

#include <algorithm>
#include <cstring>

using namespace postern;
using namespace postern::testing;
using platform::WindowHandle;

namespace {

class NoticePluginTest : public PluginWindowTest {
protected:
    WindowHandle Notice() { return FindPluginWindow(PluginNames::NoticeWindow); }

    // The 11 and 22 put in a and b are the same numbers SentAnswer hands to BuildNoticeAnswer; if
    // one side changes, no rebuilt frame matches any more.
    void ServerNotice(const char* text, uint8_t asksAnswer, uint8_t important) {
        ServerNoticeRecord notice{};
        notice.a = 11;
        notice.b = 22;
        notice.flag1 = asksAnswer;
        notice.flag2 = important;
        std::memcpy(notice.text, text, std::min(std::strlen(text), sizeof notice.text)); // no end when full
        plugins.OnServerNotice(notice);
    }
    // Keeps the text in typed for SentAnswer and clicks the answer field so the characters reach
    // it. It then sends one WM_CHAR per byte, cast to uint8_t so that bytes above 127 do not
    // become negative wParam values.
    void Type(WindowHandle window, const std::string& text) {
        typed = text;
        Click(window, "answerEdit");
        for (char c : text)
            platform::SendMessage(window, platform::WM_CHAR, static_cast<uint8_t>(c), 0);
    }
    // The answer as the last 10104 frame the window sent carries it, or why it does not.
    std::string SentAnswer() {
        if (parent.frames.empty())
            return "(nothing sent)";
        // Tries each prefix length of the typed text from 0 to NoticeAnswerSize, zero-padded to
        // the full field, and returns the first prefix whose rebuilt frame equals the last frame
        // sent, cut at its first zero byte. The first case expects that match at the 24-byte
        // prefix of its 31 typed bytes, and "(another frame)" means no length matched.
        for (size_t length = 0; length <= NoticeAnswerSize; ++length) {
            uint8_t answer[NoticeAnswerSize] = {};
            std::memcpy(answer, typed.data(), std::min(length, typed.size()));
            SessionFrame expected;
            if (BuildNoticeAnswer(expected, 11, 22, answer) &&
                std::vector<uint8_t>(expected.bytes, expected.bytes + expected.length) ==
                    parent.frames.back())
                return std::string(reinterpret_cast<const char*>(answer),
                                   strnlen(reinterpret_cast<const char*>(answer), NoticeAnswerSize));
        }
        return "(another frame)";
    }

    // What the user typed last.
    std::string typed;
};

TEST_F(NoticePluginTest, AnAnswerOfAtMost24BytesGoesBackAsEventZeroWithAnswerOne) {
    ServerNotice("Vote: keep the event?", 1, 0);
    WindowHandle notice = Notice();
    ASSERT_NE(WindowHandle::None, notice);
    EXPECT_TRUE(platform::IsWindowVisible(notice));
    EXPECT_EQ("Vote: keep the event?", TextOf(notice, "noticeText")); // all 21 bytes, no end
    ASSERT_NE(nullptr, FindWidget(notice, "answerEdit"));
    EXPECT_TRUE(FindWidget(notice, "answerEdit")->IsVisible());
    // When an answer is asked for, the field is shown and the OK button is not.
    EXPECT_FALSE(FindWidget(notice, "OK")->IsVisible());

    // Send without an answer does nothing; the keys go to the answer field.
    Click(notice, "Send");
    EXPECT_TRUE(events.empty());
    Type(notice, "yes, keep it please, all of it!");
    std::unique_ptr<PixelBuffer> picture = SavePicture(notice, "notice-answer");
    ASSERT_NE(nullptr, picture);
    Click(notice, "Send");

    // Exactly one event and one frame are expected, because the earlier empty Send added neither;
    // sending the answer also hides the window.
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(0, events[0].code);
    EXPECT_EQ(0, events[0].value);
    EXPECT_EQ(1, events[0].answer);
    EXPECT_FALSE(platform::IsWindowVisible(notice));
    ASSERT_EQ(1u, parent.frames.size());
    EXPECT_EQ("yes, keep it please, all", SentAnswer()); // 24 bytes
}

TEST_F(NoticePluginTest, EnterInTheFieldSendsAndEveryOtherWayOutHidesWithoutAnAnswer) {
    ServerNotice("Vote?", 1, 0);
    Type(Notice(), "no");
    // Enter pressed in the field sends the answer just like the Send button does, giving answer 1
    // and a frame.
    PressKey(Notice(), platform::VK_RETURN);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(1, events[0].answer);
    EXPECT_EQ("no", SentAnswer());

    // Each way out pairs the first flag with an action. When the field is shown, text is typed
    // first, so an empty frame list proves these ways drop the answer.
    struct Way {
        uint8_t asksAnswer;
        const char* action;
    } const ways[] = {{1, "Close"}, {1, "closeButton"}, {1, "Escape"},
                      {0, "OK"},    {0, "Escape"},      {0, "Enter"}};
    for (const Way& way : ways) {
        SCOPED_TRACE(std::string(way.action) + (way.asksAnswer ? " with field" : ""));
        // Events and frames are cleared on each round, so each round's checks see only that
        // round's notice.
        events.clear();
        parent.frames.clear();
        ServerNotice("Maintenance at six.", way.asksAnswer, 0);
        if (way.asksAnswer)
            Type(Notice(), "typed");
        std::string action = way.action;
        if (action == "Escape" || action == "Enter")
            PressKey(Notice(), action == "Escape" ? platform::VK_ESCAPE : platform::VK_RETURN);
        else
            Click(Notice(), action);
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(0, events[0].code);
        EXPECT_EQ(0, events[0].answer);
        EXPECT_TRUE(parent.frames.empty());
        EXPECT_FALSE(platform::IsWindowVisible(Notice()));
    }
}

// The first flag stays zero here so only the second decides the text colour, and a later plain
// notice in the same window must lose that colour.
TEST_F(NoticePluginTest, TheSecondFlagMarksTheNoticeImportant) {
    ServerNotice("Read this first.", 0, 1);
    WidgetHost* host = HostOf(Notice());
    ASSERT_NE(nullptr, host);
    EXPECT_EQ(0xFFE0484Eu, ColourOf(Notice(), "noticeText"));
    ServerNotice("Plain news.", 0, 0);
    EXPECT_NE(0xFFE0484Eu, ColourOf(Notice(), "noticeText"));
    ASSERT_NE(nullptr, SavePicture(Notice(), "notice-plain"));
}

} // namespace
