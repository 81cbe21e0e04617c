#pragma once
// A frame in which nothing changed hands the display nothing: once the login window is on screen and
// two frames have run, a third one presents neither the whole window nor any rectangle of it. No
// field holds the keys, so no caret blinks. Shared by the headless and the X display runs.
#include "app/LoginWindow.h"
#include "platform/window/PresentTally.h"
#include "platform/window/Window.h"
#include "ui/core/HostFixture.h"
#include "ui/core/WidgetHost.h"

#include <gtest/gtest.h>

namespace postern::testing {

inline void ExpectAnIdleFrameToPresentNothing(LoginWindow& window) {
    WidgetHost* host = window.GetHost();
    ASSERT_NE(host, nullptr);
    platform::WindowHandle shown = window.GetHostWindow();
    ASSERT_TRUE(platform::IsWindowVisible(shown));
    host->SetRoleHolder(FocusRole, nullptr);
    PumpMessages();
    host->RunFrame();
    host->RunFrame();
    PumpMessages();
    EXPECT_GT(platform::TakePresentTally(shown).presents, 0) << "the window was never drawn";

    // Exactly one frame between the two looks: nothing else may present meanwhile.
    host->RunFrame();
    platform::PresentTally idle = platform::TakePresentTally(shown);
    EXPECT_EQ(0, idle.presents);
    EXPECT_EQ(0, idle.pixels);
    EXPECT_TRUE(idle.bounds.IsEmpty()) << idle.bounds.left << "," << idle.bounds.top << " "
                                       << idle.bounds.Width() << "x" << idle.bounds.Height();

    // A change is presented again: the tally sees the frames that do send.
    window.ShowStatus("Something new");
    host->RunFrame();
    EXPECT_GT(platform::TakePresentTally(shown).presents, 0);
}

} // namespace postern::testing
