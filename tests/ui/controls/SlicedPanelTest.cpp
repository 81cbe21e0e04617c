// The sliced panel against pictures composed here from an asymmetric nine-frame image (every frame a
// different size and colour, so a misplaced or mis-sized piece shows).
#include "ControlFixture.h"

#include "ui/controls/SlicedPanel.h"

#include <gtest/gtest.h>

namespace postern::testing {
namespace {

// A piece the panel does not stretch keeps its frame's width and height from here. That makes
// these sizes the unstretched sizes in the cases below.
const std::vector<SolidFrame> Nine = {
    {5, 4, 0xFFFF0000}, {3, 6, 0xFF00FF00}, {7, 5, 0xFF0000FF}, {4, 3, 0xFFFFFF00}, {2, 2, 0xFFFF00FF},
    {6, 4, 0xFF00FFFF}, {3, 7, 0xFF804000}, {5, 3, 0xFF408000}, {8, 6, 0xFF004080},
};

// One expected rectangle in host coordinates, filled with the colour of frame `frame`.
struct Placed {
    int frame, x, y, w, h;
};

struct PanelCase {
    const char* name;
    int frames;
    bool vertical;
    int w, h; // panel size; the panel sits at (20, 30)
    std::vector<Placed> pieces;
};

class SlicedPanelTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        if (!HasFatalFailure())
            AddAnimation("nine", Nine);
    }
    // Loads `frames` frames of "nine", starting at the first, and places the panel at (20, 30) in
    // the host. Every expected rectangle is offset by that position.
    SlicedPanel* AddPanel(int frames, int w, int h) {
        auto panel = std::make_unique<SlicedPanel>();
        EXPECT_TRUE(panel->Create("panel", w, h, nullptr));
        EXPECT_TRUE(panel->LoadImage("nine", 0, frames, false));
        EXPECT_EQ(panel->GetFrameCount(), frames);
        return static_cast<SlicedPanel*>(host_->AddChild(std::move(panel), 20, 30));
    }
};

TEST_F(SlicedPanelTest, PiecesArePlacedAndStretchedByFrameCount) {
    // For "three" at width 40, frame 0 (5 wide) starts at x 20 and frame 2 (7 wide) ends at the
    // right edge, at 20+40-7=53. The middle frame stretches across the rest, 53-25=28 wide, and
    // keeps its natural height of 6. In "nine_corners_only" (12 by 11), frame 8 (8x6) lands at
    // 20+12-8=24, 30+11-6=35.
    const PanelCase cases[] = {
        {"two", 2, false, 40, 30, {{0, 20, 30, 5, 4}, {1, 55, 30, 3, 6}}},
        {"two_vertical", 2, true, 40, 30, {{0, 20, 30, 5, 4}, {1, 20, 56, 3, 6}}},
        {"three", 3, false, 40, 30, {{0, 20, 30, 5, 4}, {1, 25, 30, 28, 6}, {2, 53, 30, 7, 5}}},
        {"three_vertical", 3, true, 40, 30, {{0, 20, 30, 5, 4}, {1, 20, 34, 3, 21}, {2, 20, 55, 7, 5}}},
        {"four",
         4,
         false,
         40,
         30,
         {{0, 20, 30, 5, 4}, {1, 57, 30, 3, 6}, {2, 20, 55, 7, 5}, {3, 56, 57, 4, 3}}},
        {"eight",
         8,
         false,
         40,
         30,
         {{0, 20, 30, 5, 4},
          {1, 25, 30, 28, 6},
          {2, 53, 30, 7, 5},
          {3, 20, 34, 4, 19},
          {4, 58, 35, 2, 22},
          {5, 20, 56, 6, 4},
          {6, 26, 53, 29, 7},
          {7, 55, 57, 5, 3}}},
        {"nine",
         9,
         false,
         40,
         30,
         {{0, 20, 30, 5, 4},
          {1, 25, 30, 28, 6},
          {2, 53, 30, 7, 5},
          {3, 20, 34, 4, 19},
          {4, 24, 36, 30, 21},
          {5, 54, 35, 6, 19},
          {6, 20, 53, 3, 7},
          {7, 23, 57, 29, 3},
          {8, 52, 54, 8, 6}}},
        // Only the corners fit: every squeezed piece (zero or negative size) is left out rather than
        // drawn at its natural size.
        {"nine_corners_only",
         9,
         false,
         12,
         11,
         {{0, 20, 30, 5, 4},
          {2, 25, 30, 7, 5},
          {4, 24, 36, 2, 2},
          {6, 20, 34, 3, 7},
          {7, 23, 38, 1, 3},
          {8, 24, 35, 8, 6}}},
    };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(c.name);
        SlicedPanel* panel = AddPanel(c.frames, c.w, c.h);
        ASSERT_NE(panel, nullptr);
        // Set after the panel is added and before the capture, so the frame drawn in Capture lays
        // out with it.
        panel->vertical = c.vertical;
        auto shown = Capture();
        ASSERT_TRUE(shown);
        auto expected = Blank();
        // Pieces are filled in list order, so a later piece overwrites an earlier one where they
        // overlap.
        for (const Placed& p : c.pieces)
            expected->FillRect(PixelRect{p.x, p.y, p.w, p.h}, Nine[p.frame].colour);
        EXPECT_TRUE(PicturesMatch(*shown, *expected, std::string("sliced_") + c.name, true));
        // Each case adds a fresh panel, so the previous one is scheduled for deletion here.
        panel->DeleteLater();
    }
}

TEST_F(SlicedPanelTest, OneFrameIsAnOrdinaryBackground) {
    for (bool stretch : {false, true}) {
        SCOPED_TRACE(stretch ? "stretched" : "natural");
        SlicedPanel* panel = AddPanel(1, 40, 30);
        ASSERT_NE(panel, nullptr);
        panel->SetStretchImage(stretch);
        auto shown = Capture();
        ASSERT_TRUE(shown);
        auto expected = Blank();
        // When not stretched, frame 0 keeps its natural 5x4 at the panel's corner. When stretched,
        // it covers the whole 40x30 panel.
        expected->FillRect(stretch ? PixelRect{20, 30, 40, 30} : PixelRect{20, 30, 5, 4}, Nine[0].colour);
        EXPECT_TRUE(PicturesMatch(*shown, *expected, "sliced_one", true));
        panel->DeleteLater();
    }
}

} // namespace
} // namespace postern::testing
