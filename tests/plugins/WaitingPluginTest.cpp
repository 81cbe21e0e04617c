#include "PluginDriver.h"

#include "platform/window/WindowConstants.h"
#include "session/SessionRecords.h"

#include <cstring>

using namespace postern;
using namespace postern::testing;
using platform::WindowHandle;

namespace {

class WaitingPluginTest : public PluginWindowTest {
protected:
    void SetUp() override {
        PluginWindowTest::SetUp();
        plugins.tickCount = [this] { return now; };
    }
    WindowHandle Waiting() { return FindPluginWindow(PluginNames::WaitingWindow); }

    // The server queues the login (10137 with its flag), then tells the place in the queue (10135).
    void Queue(const char* place) {
        QueueStateRecord state{};
        state.value = 7;
        state.flag = 1;
        plugins.OnQueueState(state);
        QueueUpdateRecord update{};
        update.value = 7;
        std::strncpy(update.text, place, sizeof update.text - 1);
        plugins.OnQueueUpdate(update);
    }

    uint32_t now = 100000;
};

TEST_F(WaitingPluginTest, QueueStateAndUpdateShowTheRedTextAndThePlace) {
    Queue("position 3 of 10");
    WindowHandle waiting = Waiting();
    ASSERT_NE(WindowHandle::None, waiting);
    EXPECT_TRUE(platform::IsWindowVisible(waiting));
    EXPECT_EQ(window_, platform::GetParent(waiting));
    EXPECT_EQ(PluginText::QueueStarted, TextOf(waiting, "stateText"));
    EXPECT_EQ(PluginText::Red, ColourOf(waiting, "stateText"));
    EXPECT_EQ("position 3 of 10", TextOf(waiting, "queueText"));
    EXPECT_FALSE(platform::IsWindowEnabled(window_));

    std::unique_ptr<PixelBuffer> picture = SavePicture(waiting, "waiting");
    ASSERT_NE(nullptr, picture);
    EXPECT_EQ(0u, picture->At(0, 0) >> 24); // the corners are cut

    // Reset(1) (the window's idle again) takes both texts away.
    plugins.HideWaiting();
    EXPECT_FALSE(platform::IsWindowVisible(waiting));
    EXPECT_EQ("", TextOf(waiting, "stateText"));
    EXPECT_EQ("", TextOf(waiting, "queueText"));
    EXPECT_TRUE(platform::IsWindowEnabled(window_));
}

TEST_F(WaitingPluginTest, LeaveSendsTheRequestWithTheQueueCodeWithinNinetySeconds) {
    Queue("position 3 of 10");
    now += 89999;
    Click(Waiting(), "Leave queue");
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(WaitingLeave, events[0].code);
    EXPECT_TRUE(events[0].hasText);
    EXPECT_EQ("leave", events[0].text);
    // The server hears it, then the login ends with the queue: no later answer takes the window on.
    EXPECT_EQ((std::vector<std::string>{"SendNamed 7 leave", "ReturnToIdle"}), parent.calls);
    EXPECT_FALSE(platform::IsWindowVisible(Waiting()));
}

TEST_F(WaitingPluginTest, LeaveAfterNinetySecondsDisconnectsAndSaysSo) {
    Queue("position 3 of 10");
    now += 90000;
    Click(Waiting(), "Leave queue");
    EXPECT_EQ(std::vector<std::string>{"Disconnect"}, parent.calls);
    EXPECT_FALSE(platform::IsWindowVisible(Waiting()));
    WindowHandle box = FindPluginWindow(PluginNames::MessageWindow);
    ASSERT_NE(WindowHandle::None, box);
    EXPECT_TRUE(platform::IsWindowVisible(box));
    EXPECT_EQ(PluginText::QueueLeft, TextOf(box, "messageText"));
    // Once the message is read the login window is usable again.
    PressKey(box, platform::VK_RETURN);
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{PluginText::LeaveResultId, MessageResult::Ok}}),
              parent.results);
    EXPECT_TRUE(platform::IsWindowEnabled(window_));
}

TEST_F(WaitingPluginTest, BackCloseAndEscapeReturnToTheLoginWindow) {
    platform::ShowWindow(window_, platform::SW_SHOW); // the login window as the user sees it
    for (const char* way : {"Back", "closeButton", "Escape"}) {
        SCOPED_TRACE(way);
        events.clear();
        parent.calls.clear();
        Queue("position 1 of 2");
        if (std::string(way) == "Escape")
            PressKey(Waiting(), platform::VK_ESCAPE);
        else
            Click(Waiting(), way);
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(WaitingBack, events[0].code);
        EXPECT_FALSE(events[0].hasText);
        EXPECT_EQ(std::vector<std::string>{"ReturnToIdle"}, parent.calls);
        EXPECT_FALSE(platform::IsWindowVisible(Waiting()));
        // The queue update disabled the login window: back there, it can be used again.
        EXPECT_TRUE(platform::IsWindowEnabled(window_));
        EXPECT_EQ(window_, platform::GetActiveWindow());
    }
}

} // namespace
