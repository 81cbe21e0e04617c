// The widget core without a window: building the tree, geometry, state and queued motion.
#include "ProbeWidget.h"
#include "ui/core/TickCount.h"

#include <gtest/gtest.h>

#include <memory>

namespace postern::testing {
namespace {

// Builds a parentless widget of the given size. The Create result is only an expectation, so a
// failure is reported but the widget is still returned to the caller.
std::unique_ptr<Widget> Plain(const char* name, int w = 10, int h = 10) {
    auto widget = std::make_unique<Widget>();
    EXPECT_TRUE(widget->Create(name, w, h, nullptr));
    return widget;
}

TEST(Widget, CreateSizesAndRefusals) {
    // Each row pairs the arguments with the expected result and size. A zero size is accepted and
    // raised to 1x1. A negative dimension, an empty name or a null name is refused and leaves the
    // size at 0x0.
    struct Case {
        const char* name;
        int w, h;
        bool ok;
        int wantW, wantH;
    } cases[] = {
        {"zero", 0, 0, true, 1, 1}, {"sized", 30, 20, true, 30, 20}, {"negative", -1, 5, false, 0, 0},
        {"", 5, 5, false, 0, 0},    {nullptr, 5, 5, false, 0, 0},
    };
    for (const Case& c : cases) {
        Widget w;
        // The name is streamed for the failure message, with a null name printed as "null" because
        // a null char pointer cannot be streamed.
        EXPECT_EQ(w.Create(c.name, c.w, c.h, nullptr), c.ok) << (c.name ? c.name : "null");
        EXPECT_EQ(w.GetWidth(), c.wantW);
        EXPECT_EQ(w.GetHeight(), c.wantH);
    }
    // A second Create on a widget that already exists is refused, and the widget keeps its first
    // name.
    Widget twice;
    ASSERT_TRUE(twice.Create("first", 4, 4, nullptr));
    EXPECT_FALSE(twice.Create("second", 8, 8, nullptr));
    EXPECT_STREQ(twice.GetName(), "first");
}

TEST(Widget, AddChildRefusesSelfCyclesDuplicatesAndUncreated) {
    auto root = Plain("root");
    Widget* child = root->AddChild(Plain("child"), 1, 1);
    ASSERT_NE(child, nullptr);
    Widget* grandchild = child->AddChild(Plain("grandchild"), 1, 1);
    ASSERT_NE(grandchild, nullptr);
    Widget uncreated;

    // Five refusals in turn: the widget itself, an ancestor of the target (a cycle), an existing
    // child at a new place, a widget never created, and null.
    EXPECT_FALSE(root->AddChild(root.get(), 0, 0));
    EXPECT_FALSE(grandchild->AddChild(root.get(), 0, 0)) << "an ancestor would make a cycle";
    EXPECT_FALSE(root->AddChild(child, 5, 5)) << "already a child";
    EXPECT_FALSE(root->AddChild(&uncreated, 0, 0));
    EXPECT_FALSE(root->AddChild(nullptr, 0, 0));

    // NextChild(nullptr) gives the first child. After all the refusals, root still has exactly one
    // child.
    EXPECT_EQ(root->NextChild(nullptr), child);
    EXPECT_EQ(root->NextChild(child), nullptr);
    EXPECT_EQ(child->GetX(), 1) << "a refused add moves nothing";
    EXPECT_EQ(root->NextChild(grandchild), nullptr) << "not a child of root";
    // With true, IsDescendant also finds deeper levels. With false, it finds only direct children,
    // so the grandchild fails.
    EXPECT_TRUE(root->IsDescendant(grandchild, true));
    EXPECT_FALSE(root->IsDescendant(grandchild, false));
    EXPECT_TRUE(grandchild->IsAncestor(root.get()));
    EXPECT_FALSE(grandchild->IsAncestor(nullptr));
}

// With acceptInit false the child refuses its init, and AddChild returns false. The raw-pointer
// AddChild then leaves the child with the caller's unique_ptr. Once root accepts it, release hands
// ownership over.
TEST(Widget, FailedCreateLeavesTheChildToItsCreatorAndRetries) {
    EventLog log;
    auto root = Plain("root");
    auto child = std::make_unique<ProbeWidget>("C", &log);
    ASSERT_TRUE(child->Create("C", 5, 5, nullptr));
    child->acceptInit = false;

    EXPECT_FALSE(root->AddChild(child.get(), 2, 3));
    EXPECT_EQ(root->NextChild(nullptr), nullptr);
    EXPECT_EQ(child->GetParent(), nullptr) << "a child nobody took keeps no link into the tree";

    child->acceptInit = true;
    ASSERT_TRUE(root->AddChild(child.get(), 2, 3));
    Widget* added = child.release();
    // initCalls counts both attempts. The log holds only the sizing and show of the accepted one.
    EXPECT_EQ(static_cast<ProbeWidget*>(added)->initCalls, 2);
    EXPECT_EQ(log, (EventLog{"C sized 5,5", "C show"}));

    // The owning form deletes what it could not add.
    bool deleted = false;
    auto refused = std::make_unique<ProbeWidget>("R", nullptr);
    refused->Create("R", 1, 1, nullptr);
    refused->acceptInit = false;
    refused->deleted_ = &deleted;
    // The unique_ptr overload owns the widget, so on refusal it deletes it, which ProbeWidget
    // reports through deleted_.
    EXPECT_EQ(root->AddChild(std::move(refused), 0, 0), nullptr);
    EXPECT_TRUE(deleted);
}

// A zero or negative dimension keeps the current one: (0,50) gives 20x50, and (-1,-1) leaves
// 20x50. The sizing hook still sees the requested values. When acceptSizing is false, the resize
// fails and the width stays 20.
TEST(Widget, ResizeKeepsNonPositiveDimensions) {
    EventLog log;
    ProbeWidget w("W", &log);
    ASSERT_TRUE(w.Create("W", 20, 30, nullptr));
    EXPECT_TRUE(w.Resize(0, 50));
    EXPECT_TRUE(w.Resize(-1, -1));
    EXPECT_EQ(log, (EventLog{"W sizing 0,50", "W sized 20,50", "W sizing -1,-1", "W sized 20,50"}));
    w.acceptSizing = false;
    EXPECT_FALSE(w.Resize(99, 99));
    EXPECT_EQ(w.GetWidth(), 20);
}

TEST(Widget, MovingAParentMovesEveryDescendant) {
    auto root = Plain("root");
    Widget* a = root->AddChild(Plain("a"), 10, 20);
    Widget* b = a->AddChild(Plain("b"), 1, 2);
    ASSERT_TRUE(root->MoveTo(100, 200));
    // Absolute positions add up the offsets: 100+10+1 = 111 and 200+20+2 = 222.
    EXPECT_EQ(b->GetAbsolutePosition(), (platform::Point{111, 222}));
    ASSERT_TRUE(b->MoveToAbsolute(150, 250));
    // MoveToAbsolute subtracts the parent's absolute position: 150-110 = 40 and 250-220 = 30.
    EXPECT_EQ(b->GetX(), 40);
    EXPECT_EQ(b->GetY(), 30);
}

TEST(Widget, SetVisibleWithTheCurrentValueDoesNothing) {
    EventLog log;
    auto root = Plain("root");
    auto* probe = ProbeWidget::Add(*root, "P", &log, 0, 0, 5, 5);
    log.clear();
    // The probe is already visible after Add, so this call neither logs nor sets WidgetDirty. An
    // actual change logs "hide" and marks the widget dirty.
    probe->SetVisible(true);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(probe->flags() & WidgetDirty);
    probe->SetVisible(false);
    EXPECT_EQ(log, EventLog{"P hide"});
    EXPECT_TRUE(probe->flags() & WidgetDirty);
}

TEST(Widget, IsKindOfWalksTheClassChain) {
    ProbeWidget probe("P", nullptr);
    EXPECT_TRUE(probe.IsKindOf(&Widget::ClassInfo));
    EXPECT_TRUE(probe.IsKindOf(&ProbeWidget::ClassInfo));
    Widget plain;
    EXPECT_FALSE(plain.IsKindOf(&ProbeWidget::ClassInfo));
    EXPECT_FALSE(plain.IsKindOf(nullptr));
}

TEST(Widget, QueuedMotionStepsOncePerTickAndNotifiesTheOwner) {
    EventLog log;
    ProbeWidget owner("O", &log);
    owner.Create("O", 1, 1, nullptr);
    auto root = Plain("root");
    Widget* mover = root->AddChild(Plain("mover"), 0, 0);
    mover->SetOwner(&owner);
    // Queued moves are relative steps, one applied per Tick: (3,0), then (0,0), then (0,4) end at
    // (3,4). After three ticks the owner has been notified exactly once.
    mover->QueueMove(3, 0);
    mover->QueueMove(0, 0);
    mover->QueueMove(0, 4);
    root->Tick(0);
    EXPECT_EQ(mover->GetX(), 3);
    root->Tick(0);
    root->Tick(0);
    EXPECT_EQ(mover->GetAbsolutePosition(), (platform::Point{3, 4}));
    EXPECT_EQ(log, EventLog{"O notify mover 274"});
}

TEST(Widget, WidgetRefIsClearedWhenTheWidgetGoes) {
    auto root = Plain("root");
    Widget* child = root->AddChild(Plain("child"), 0, 0);
    WidgetRef ref(child);
    WidgetRef copy = ref;
    EXPECT_EQ(copy.get(), child);
    // Destroying root destroys the child, and the reference and its copy both become null.
    root.reset();
    EXPECT_FALSE(ref);
    EXPECT_FALSE(copy);
}

TEST(Widget, DeleteLaterTakesTheChildOutAndDeletesItOnTheNextPass) {
    auto root = Plain("root");
    bool deleted = false;
    auto* probe = ProbeWidget::Add(*root, "P", nullptr, 0, 0, 5, 5);
    probe->deleted_ = &deleted;
    Widget* other = root->AddChild(Plain("other"), 0, 0);
    // DeleteLater detaches the widget at once, so "other" becomes the first child. The deletion
    // itself waits for the parent's next Tick.
    EXPECT_TRUE(probe->DeleteLater());
    EXPECT_FALSE(deleted);
    EXPECT_EQ(root->NextChild(nullptr), other);
    root->Tick(0);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(root->DeleteLater()) << "a root has no parent to defer to";
}

} // namespace
} // namespace postern::testing

namespace postern::testing {
namespace {

TEST(TickCount, ElapsedTimeSurvivesTheWrap) {
    struct Case {
        uint32_t since, now, delay;
        bool passed;
    } cases[] = {
        {1000, 1400, 500, false},
        {1000, 1500, 500, true},
        {0xFFFFFF00u, 0x00000010u, 0x200, false}, // 0x110 after the wrap
        {0xFFFFFF00u, 0x00000100u, 0x200, true},
    };
    // TicksPassed compares the unsigned difference now - since with delay, and equality counts as
    // passed: 1400-1000 = 400 is short of 500, while 500 passes. Across the wrap, 0x10-0xFFFFFF00
    // gives 0x110 (not passed) and 0x100-0xFFFFFF00 gives 0x200 (passed).
    for (const Case& c : cases)
        EXPECT_EQ(TicksPassed(c.since, c.now, c.delay), c.passed) << c.since << " " << c.now;
}

} // namespace
} // namespace postern::testing
