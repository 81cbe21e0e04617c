// Element routing: presses bubbling to the element that takes them, double clicks, hover order,
// repeated moves, and invalidations gathered into one repaint.
#include "skin/ElementHostWnd.h"
#include "skin/PaintBuffer.h"

#include "platform/headless/HeadlessScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace postern::skin {
namespace {

using platform::MakeLParam;
using platform::Rect;

// Shared event log that every Recorder appends to, in order of delivery; the fixture clears it
// after setup.
std::vector<std::string> journal;

class Recorder : public Element {
public:
    Recorder(std::string label, bool takesPress) : label_(std::move(label)), takesPress_(takesPress) {}
    // Returning takesPress_ decides whether the press stops here or is offered to the parent.
    bool OnPress(const ElementEvent& e, int32_t*) override {
        Note("press", e);
        return takesPress_;
    }
    void OnRelease(const ElementEvent& e, int) override { Note("release", e); }
    void OnDrag(const ElementEvent& e) override { Note("drag", e); }
    void OnMouseMove(const ElementEvent& e) override { Note("move", e); }
    void OnMouseEnter(const ElementEvent& e) override { Note("enter", e); }
    void OnMouseLeave(const ElementEvent&) override { journal.push_back(label_ + " leave"); }
    void PaintContent(PaintBuffer&) override { journal.push_back(label_ + " paint"); }

private:
    void Note(const char* what, const ElementEvent& e) {
        char text[96];
        // Only the 0x30000 bits of the event flags are logged; the double-click test shows 0x30000
        // on a repeat press on the same element and 0x20000 on another.
        std::snprintf(text, sizeof text, "%s %s %d,%d %x", label_.c_str(), what, e.point.x, e.point.y,
                      e.flags & 0x30000);
        journal.push_back(text);
    }
    std::string label_;
    bool takesPress_;
};

class ElementTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::SetScreenSize(1024, 768);
        journal.clear();
        // The host client area starts at (100,100) on screen, and points sent below are in client
        // coordinates.
        ASSERT_TRUE(host.CreateHost(0, platform::WS_POPUP | platform::WS_VISIBLE, {100, 100, 300, 200},
                                    platform::WindowHandle::None));
        // Creation messages are drained, and the journal cleared once the elements are added, so
        // each test sees only its own events.
        Pump();
        // panel (10,10)-(110,90) holds left (0,0)-(40,40) and right (50,0)-(90,40) in its coordinates.
        panel = Add(host.root(), "panel", true, {10, 10, 110, 90});
        left = Add(*panel, "left", false, {0, 0, 40, 40});
        right = Add(*panel, "right", true, {50, 0, 90, 40});
        Pump();
        journal.clear();
    }
    void TearDown() override { host.DestroyHost(); }

    static Element* Add(Element& parent, const char* label, bool takes, const Rect& rect) {
        Element* e = parent.AddChild(std::make_unique<Recorder>(label, takes));
        e->SetElementRect(rect);
        return e;
    }
    // Dispatches everything queued; returns how many repaint messages were among it.
    static int Pump() {
        int repaints = 0;
        platform::Msg msg;
        // The 1000-message cap keeps a test from spinning if handlers keep posting.
        for (int i = 0;
             i < 1000 && platform::PeekMessage(&msg, platform::WindowHandle::None, 0, 0, platform::PM_REMOVE);
             ++i) {
            repaints += msg.message == RepaintMessage;
            platform::DispatchMessage(msg);
        }
        return repaints;
    }
    void Send(unsigned message, int x, int y, platform::WParam keys = 0) {
        platform::SendMessage(host.window(), message, keys, MakeLParam(x, y));
    }

    ElementHostWnd host;
    Element* panel = nullptr;
    Element* left = nullptr;
    Element* right = nullptr;
};

TEST_F(ElementTest, RefusedPressBubblesToTheParentWhichTakesTheCapture) {
    Send(platform::WM_LBUTTONDOWN, 15, 25, platform::MK_LBUTTON);
    // left refuses the press, so it bubbles to panel, which takes it and holds both the element
    // capture and the window capture.
    EXPECT_EQ((std::vector<std::string>{"left press 5,15 0", "panel press 5,15 0"}), journal);
    EXPECT_EQ(panel, host.root().captureElement());
    EXPECT_EQ(host.window(), platform::GetCapture());
    journal.clear();
    Send(platform::WM_MOUSEMOVE, 200, 5, platform::MK_LBUTTON);
    Send(platform::WM_LBUTTONUP, 200, 5);
    // While captured, panel keeps getting the drag and the release even outside its rect, with
    // coordinates not clipped ((200,5) gives 190,-5); the release clears both captures.
    EXPECT_EQ((std::vector<std::string>{"panel drag 190,-5 0", "panel release 190,-5 0"}), journal);
    EXPECT_EQ(nullptr, host.root().captureElement());
    EXPECT_NE(host.window(), platform::GetCapture());
}

TEST_F(ElementTest, MouseDisabledElementPassesInputToItsParent) {
    // With mouse input disabled on right, hit testing falls through to panel, which gets enter,
    // move and press at (60,10).
    right->SetMouseEnabled(false);
    Send(platform::WM_MOUSEMOVE, 70, 20);
    Send(platform::WM_LBUTTONDOWN, 70, 20, platform::MK_LBUTTON);
    EXPECT_EQ((std::vector<std::string>{"panel enter 60,10 0", "panel move 60,10 0", "panel press 60,10 0"}),
              journal);
    EXPECT_EQ(panel, host.root().hoverElement());
    EXPECT_EQ(panel, host.root().captureElement());
}

TEST_F(ElementTest, DoubleClickKeepsItsFlagOnlyForTheFirstClicksElement) {
    Send(platform::WM_LBUTTONDOWN, 70, 20, platform::MK_LBUTTON);
    Send(platform::WM_LBUTTONUP, 70, 20);
    Send(platform::WM_LBUTTONDBLCLK, 70, 20, platform::MK_LBUTTON);
    Send(platform::WM_LBUTTONUP, 70, 20);
    // The second click lands on another element: it sees only the second-press bit.
    Send(platform::WM_LBUTTONDBLCLK, 15, 25, platform::MK_LBUTTON);
    // A double click on the element of the first click carries 0x30000; the one on left carries
    // only 0x20000 and still bubbles to panel, which becomes the last pressed element.
    EXPECT_EQ((std::vector<std::string>{"right press 10,10 0", "right release 10,10 0",
                                        "right press 10,10 30000", "right release 10,10 0",
                                        "left press 5,15 20000", "panel press 5,15 20000"}),
              journal);
    EXPECT_EQ(panel, host.root().lastPressedElement());
}

TEST_F(ElementTest, MovingToASiblingGivesLeaveEnterMoveInThatOrder) {
    Send(platform::WM_MOUSEMOVE, 15, 15);
    Send(platform::WM_MOUSEMOVE, 65, 15);
    EXPECT_EQ((std::vector<std::string>{"left enter 5,5 0", "left move 5,5 0", "left leave",
                                        "right enter 5,5 0", "right move 5,5 0"}),
              journal);
    journal.clear();
    // The same screen position again is ignored; leaving the window drops the hover.
    Send(platform::WM_MOUSEMOVE, 65, 15);
    EXPECT_TRUE(journal.empty());
    platform::SendMessage(host.window(), platform::WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"right leave"}), journal);
    EXPECT_EQ(nullptr, host.root().hoverElement());
}

TEST_F(ElementTest, RemovedElementIsForgottenByTheRoot) {
    Send(platform::WM_MOUSEMOVE, 65, 15);
    Send(platform::WM_LBUTTONDOWN, 65, 15, platform::MK_LBUTTON);
    ASSERT_EQ(right, host.root().captureElement());
    // Removing the child clears every pointer the root held to it, so the release that follows is
    // not delivered to it; removed keeps the element alive until the test ends.
    auto removed = panel->RemoveChild(right);
    EXPECT_EQ(nullptr, host.root().captureElement());
    EXPECT_EQ(nullptr, host.root().hoverElement());
    EXPECT_EQ(nullptr, host.root().lastPressedElement());
    Send(platform::WM_LBUTTONUP, 65, 15);
}

TEST_F(ElementTest, TwoInvalidationsPostOneRepaintOfTheirUnion) {
    // middle lies between left and right, inside their union but outside both.
    Element* middle = Add(*panel, "middle", false, {41, 50, 49, 60});
    Element* far = Add(host.root(), "far", false, {150, 50, 190, 90});
    Pump();
    journal.clear();
    // In host coordinates left is (10,10)-(50,50) and right (60,10)-(100,50); their union
    // (10,10)-(100,50) is held as one pending rect.
    left->InvalidateSelf();
    right->InvalidateSelf();
    EXPECT_EQ((Rect{10, 10, 100, 50}), host.root().pendingRect());
    // middle is moved into the pending union before the repaint runs, so it is painted although it
    // never invalidated itself; one repaint message paints the panel and then its children in the
    // order they were added.
    middle->SetElementRect({41, 10, 49, 20});
    journal.clear();
    EXPECT_EQ(1, Pump());
    EXPECT_EQ((std::vector<std::string>{"panel paint", "left paint", "right paint", "middle paint"}),
              journal);
    EXPECT_TRUE(host.root().pendingRect().IsEmpty());
    journal.clear();
    // far lies outside the last union and invalidates alone, so only far is painted.
    far->InvalidateSelf();
    EXPECT_EQ(1, Pump());
    EXPECT_EQ((std::vector<std::string>{"far paint"}), journal);
}

} // namespace
} // namespace postern::skin
