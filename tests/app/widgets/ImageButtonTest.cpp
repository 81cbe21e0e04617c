// The image button's frames as the mouse comes, presses, leaves and releases, its repeat while held,
// and check boxes and radio groups.
#include "ui/controls/ControlFixture.h"

#include "app/widgets/ImageButton.h"
#include "app/widgets/ImageCheckBox.h"
#include "platform/window/WindowConstants.h"
#include "res/SkinImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace postern::testing {
namespace {

using namespace platform;

// Records each click, and each ShowState call as the state number with q appended when quiet. It
// reads its time from tick, so a test sets the clock by hand.
class RecordingButton : public ImageButton {
public:
    void Click() override {
        ++clicks;
        ImageButton::Click();
    }
    void ShowState(int state, bool quiet) override {
        states.push_back(std::to_string(state) + (quiet ? "q" : ""));
        ImageButton::ShowState(state, quiet);
    }
    uint32_t CurrentTick() const override { return tick; }

    int clicks = 0;
    std::vector<std::string> states;
    uint32_t tick = 0;
};

// Notice target for the buttons: each OnNotify is kept as code:wParam and answered with 1.
class Owner : public Widget {
public:
    LResult OnNotify(Widget*, unsigned code, WParam wParam, LParam) override {
        notes.push_back(std::to_string(code) + ":" + std::to_string(wParam));
        return 1;
    }
    std::vector<std::string> notes;
};

class ImageButtonTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        if (HasFatalFailure())
            return;
        // The button skin has four 40 by 20 frames of distinct colours, and the button takes the
        // frame's width. The box skin has two 12 by 12 frames.
        AddAnimation(
            "button",
            {{40, 20, 0xFF0000FF}, {40, 20, 0xFF00FF00}, {40, 20, 0xFFFF0000}, {40, 20, 0xFF808080}});
        AddAnimation("box", {{12, 12, 0xFF000000}, {12, 12, 0xFFFFFFFF}});
        // The owner is a 1 by 1 widget at 300, 250, away from the button. The button and the later
        // boxes are created with it as the receiver of their notices.
        auto owner = std::make_unique<Owner>();
        ASSERT_TRUE(owner->Create("owner", 1, 1, nullptr));
        owner_ = static_cast<Owner*>(host_->AddChild(std::move(owner), 300, 250));
        auto button = std::make_unique<RecordingButton>();
        ASSERT_TRUE(button->Create("ok", "button", owner_));
        button_ = static_cast<RecordingButton*>(host_->AddChild(std::move(button), 50, 50));
        ASSERT_NE(button_, nullptr);
        EXPECT_EQ(button_->GetWidth(), 40);
        ASSERT_TRUE(host_->ShowWindow(true));
        // The pointer starts at 200, 200, outside the button's area from 50 to 90 across and 50 to
        // 70 down, so each test begins with the mouse away.
        MoveTo(200, 200);
    }
    int Frame() const { return button_->GetImage()->current(); }
    // The real pointer moves too: each frame asks whether it is still over the window.
    void MoveTo(int x, int y) {
        Point point{x, y};
        // Client coordinates of the host window become screen coordinates for SetCursorPos, and
        // the pump then lets the button see the move.
        MapWindowPoints(window_, WindowHandle::None, &point, 1);
        SetCursorPos(point.x, point.y);
        PumpMessages();
    }
    void Down(int x, int y) { Send(WM_LBUTTONDOWN, x, y, MK_LBUTTON); }
    void Up(int x, int y) { Send(WM_LBUTTONUP, x, y, 0); }

    Owner* owner_ = nullptr;
    RecordingButton* button_ = nullptr;
};

TEST_F(ImageButtonTest, FramesFollowTheMouse) {
    struct Step {
        const char* what;
        std::function<void()> act;
        int frame;
    };
    // Each step acts and then checks the frame. The steps run in order and rely on the state the
    // previous one left.
    const Step steps[] = {
        {"enter", [&] { MoveTo(60, 60); }, ButtonHover},
        {"press", [&] { Down(60, 60); }, ButtonPressed},
        {"release over it", [&] { Up(60, 60); }, ButtonHover},
        {"leave", [&] { MoveTo(200, 200); }, ButtonNormal},
        {"press again", [&] { MoveTo(60, 60), Down(60, 60); }, ButtonPressed},
        {"leave while pressed", [&] { MoveTo(200, 200); }, ButtonPressed},
        {"release elsewhere", [&] { Up(200, 200); }, ButtonNormal},
        {"disable", [&] { button_->SetEnabled(false); }, ButtonDisabled},
        {"enter while disabled", [&] { MoveTo(60, 60); }, ButtonDisabled},
        {"enable over it", [&] { button_->SetEnabled(true); }, ButtonHover},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(Frame(), step.frame) << step.what;
    }
    EXPECT_EQ(button_->clicks, 1) << "only the release over the button clicks";
    // The owner hears exactly one 528 notice with wParam 1, matching the single click.
    EXPECT_EQ(std::count(owner_->notes.begin(), owner_->notes.end(), "528:1"), 1);
}

TEST_F(ImageButtonTest, HoverSoundFollowsTheHostSetting) {
    for (bool mute : {false, true}) {
        host_->muteFrameSounds = mute;
        button_->states.clear();
        MoveTo(60, 60);
        Down(60, 60);
        MoveTo(200, 200);
        Up(200, 200);
        std::string q = mute ? "q" : "";
        // Entering and pressing are quiet only when the host mutes frame sounds. Leaving while
        // pressed and releasing elsewhere are quiet in both passes.
        EXPECT_EQ(button_->states, (std::vector<std::string>{"1" + q, "2" + q, "2q", "0q"})) << mute;
    }
}

TEST_F(ImageButtonTest, HeldButtonRepeatsAfterTheDelayOnly) {
    // Press ticks chosen around the wrap of the 32-bit tick count as well.
    for (uint32_t start : {1000u, 0xFFFFFF00u}) {
        SCOPED_TRACE(start);
        button_->repeatWhileHeld = true;
        button_->clicks = 0;
        button_->tick = start;
        MoveTo(60, 60);
        Down(60, 60);
        // With start 0xFFFFFF00 the count wraps between the 250 and 500 samples: start + 500 is
        // 0xF4, yet the held time still comes out as 500, so no repeat may start yet.
        for (uint32_t held : {0u, 250u, 500u}) {
            button_->tick = start + held;
            host_->RunFrame();
        }
        EXPECT_EQ(button_->clicks, 0) << "no repeat up to the delay";
        // The hold lasts 501, 502 and 503 ticks, so repeating starts only once the hold is
        // strictly longer than 500 ticks.
        for (int frame = 1; frame <= 3; ++frame) {
            button_->tick = start + 500 + static_cast<uint32_t>(frame);
            host_->RunFrame();
            EXPECT_EQ(button_->clicks, frame) << "one click per frame once held longer";
        }
        MoveTo(200, 200);
        host_->RunFrame();
        EXPECT_EQ(button_->clicks, 3) << "not while the mouse is off the button";
        MoveTo(60, 60);
        Up(60, 60);
        EXPECT_EQ(button_->clicks, 4) << "the release over it clicks once more";
        host_->RunFrame();
        EXPECT_EQ(button_->clicks, 4);
    }
}

TEST_F(ImageButtonTest, StatesOutsideTheFourFramesAreIgnored) {
    // 0x102 has low byte 2, the pressed frame. 7 lies outside the four frames, so the frame stays
    // where 0x102 put it.
    button_->ShowState(0x102, true);
    EXPECT_EQ(Frame(), ButtonPressed) << "only the low byte counts";
    button_->ShowState(7, true);
    EXPECT_EQ(Frame(), ButtonPressed);
}

class CheckBoxTest : public ImageButtonTest {
protected:
    // Creates a box on the box skin with the owner as notice target, sets its group (-1 for none)
    // and adds it under the given parent at x, y.
    ImageCheckBox* AddBox(Widget& parent, const char* name, int group, int x, int y) {
        auto box = std::make_unique<ImageCheckBox>();
        EXPECT_TRUE(box->Create(name, "box", owner_));
        box->SetGroup(group);
        return static_cast<ImageCheckBox*>(parent.AddChild(std::move(box), x, y));
    }
};

TEST_F(CheckBoxTest, RadioGroupsAreSiblingsOfOneGroup) {
    ImageCheckBox* first = AddBox(*host_, "first", 12, 10, 100);
    ImageCheckBox* second = AddBox(*host_, "second", 12, 30, 100);
    ImageCheckBox* independent = AddBox(*host_, "independent", -1, 50, 100);
    ImageCheckBox* otherGroup = AddBox(*host_, "other", 13, 70, 100);
    auto panel = std::make_unique<Widget>();
    ASSERT_TRUE(panel->Create("panel", 100, 40, nullptr));
    Widget* elsewhere = host_->AddChild(std::move(panel), 10, 150);
    ImageCheckBox* cousin = AddBox(*elsewhere, "cousin", 12, 0, 0);
    ASSERT_TRUE(first && second && independent && otherGroup && cousin);

    // Boxes outside group 12 are ticked first. The later checks then show that ticking first and
    // then second in group 12 left them alone.
    independent->SetChecked(1);
    otherGroup->SetChecked(1);
    cousin->SetChecked(1);
    first->SetChecked(1);
    second->SetChecked(1);
    EXPECT_EQ(first->checked, 0);
    EXPECT_EQ(second->checked, 1);
    EXPECT_EQ(independent->checked, 1) << "a check box of group -1 is not in the group";
    EXPECT_EQ(otherGroup->checked, 1);
    EXPECT_EQ(cousin->checked, 1) << "the same group under another parent is another group";
    // A checked box shows frame 1 and an unchecked one frame 0.
    EXPECT_EQ(second->GetImage()->current(), 1);
    EXPECT_EQ(first->GetImage()->current(), 0);

    second->SetChecked(0);
    EXPECT_EQ(second->checked, 1) << "a radio button is never cleared directly";

    // Clicks: a checked radio button stays checked; a check box toggles; a disabled one ignores it.
    Send(WM_LBUTTONDOWN, 33, 103, MK_LBUTTON);
    // Each click lands 3 pixels into a 12 by 12 box: 33, 103 hits second, 13, 103 hits first and
    // 53, 103 hits independent.
    Send(WM_LBUTTONUP, 33, 103);
    EXPECT_EQ(second->checked, 1);
    Send(WM_LBUTTONDOWN, 13, 103, MK_LBUTTON);
    Send(WM_LBUTTONUP, 13, 103);
    EXPECT_EQ(first->checked, 1);
    EXPECT_EQ(second->checked, 0);
    Send(WM_LBUTTONDOWN, 53, 103, MK_LBUTTON);
    Send(WM_LBUTTONUP, 53, 103);
    EXPECT_EQ(independent->checked, 0);
    independent->SetEnabled(false);
    Send(WM_LBUTTONDOWN, 53, 103, MK_LBUTTON);
    Send(WM_LBUTTONUP, 53, 103);
    EXPECT_EQ(independent->checked, 0);
    // Four clicks give three 529 notices whose wParam is the state after the click. That value is
    // 1 even for the click on the already checked radio button. The disabled box sends none, and
    // the SetChecked calls above add none.
    std::vector<std::string> clicks;
    for (const std::string& note : owner_->notes)
        if (note.rfind("529:", 0) == 0)
            clicks.push_back(note);
    EXPECT_EQ(clicks, (std::vector<std::string>{"529:1", "529:1", "529:0"}));
}

} // namespace
} // namespace postern::testing
