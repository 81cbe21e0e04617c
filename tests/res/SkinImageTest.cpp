/*
 * Tests SkinImage on its own, without the catalogue: choosing frames with wrap-around, stepping
 * animations by delay, repeat count and step size, the state StartAnimation sets, and the return
 * of frame records to the shared FramePool. Fill gives frame i the x value i, so every check reads
 * a frame's index from its x.
 */
#include "res/SkinImage.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace postern;

namespace {

void Fill(SkinImage& image, std::vector<int> delays) {
    for (size_t i = 0; i < delays.size(); ++i) {
        SkinFrame f;
        f.x = static_cast<int32_t>(i);
        f.delay = delays[i];
        ASSERT_TRUE(image.AppendFrame(f));
    }
}

// The current frame after each call of AdvanceAnimation.
std::vector<int> Advance(SkinImage& image, int calls) {
    std::vector<int> seen;
    for (int i = 0; i < calls; ++i) {
        // Advances with the flag on and records the current frame index after each call.
        image.AdvanceAnimation(true);
        seen.push_back(image.current());
    }
    return seen;
}

} // namespace

TEST(SkinImage, SelectFrameWrapsAndReportsChanges) {
    SkinImage image;
    EXPECT_EQ(0, image.SelectFrame(5, true, false)) << "no frames";
    EXPECT_EQ(nullptr, image.CurrentFrame());
    // Four frames; only frame 1 has a delay, 7.
    Fill(image, {0, 7, 0, 0});
    struct Case {
        int index;
        bool force;
        int expected;
        bool changed;
    } cases[] = {
        {-1, false, 3, true}, {9, false, 1, true},  {1, false, 1, false},      {1, true, 1, true},
        {-4, false, 0, true}, {-9, false, 3, true}, {INT_MIN, false, 0, true}, {INT_MAX, false, 3, true},
    };
    // Indexes wrap modulo the frame count, 4: -1 gives 3, 9 gives 1, -9 gives 3, INT_MIN gives 0
    // and INT_MAX gives 3 without overflow. Choosing the current frame again reports a change only
    // when forced.
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, image.SelectFrame(c.index, true, c.force)) << c.index;
        EXPECT_EQ(c.changed, image.changed()) << c.index;
        ASSERT_NE(nullptr, image.CurrentFrame());
        EXPECT_EQ(c.expected, image.CurrentFrame()->x);
    }
    image.SelectFrame(1, true, false);
    EXPECT_EQ(7, image.countdown()) << "the countdown starts at the frame's delay";
}

TEST(SkinImage, AnimationsCountDownStepAndRepeat) {
    struct Case {
        const char* what;
        std::vector<int> delays;
        int repeats;
        int step;
        int calls;
        std::vector<int> frames;
    } cases[] = {
        {"two runs of four frames end on the frame shown before the last step",
         {0, 0, 0, 0},
         2,
         1,
         9,
         {1, 2, 3, 0, 1, 2, 3, 3, 3}},
        {"a delay of 3 holds for three calls", {3, 0}, 1, 1, 5, {0, 0, 0, 1, 1}},
        {"a negative step runs backwards through frame 0", {0, 0, 0, 0}, -1, -1, 6, {3, 2, 1, 0, 3, 2}},
        {"a step of two covers the frames in half the steps", {0, 0, 0, 0, 0}, 1, 2, 4, {2, 2, 2, 2}},
        {"endless runs on", {0, 0, 0}, -1, 1, 7, {1, 2, 0, 1, 2, 0, 1}},
        {"no repeats stands still", {0, 0, 0}, 0, 1, 3, {0, 0, 0}},
        {"a step of 0 stays put without dividing by zero", {0, 0}, 3, 0, 8, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"the most negative delay moves on at once", {INT_MIN, INT_MIN, INT_MIN}, -1, 1, 4, {1, 2, 0, 1}},
    };
    for (const Case& c : cases) {
        SkinImage image;
        Fill(image, c.delays);
        // Choosing frame 0 first sets the countdown from frame 0's delay before the animation
        // starts.
        image.SelectFrame(0, true, false);
        // The arguments are repeats, step and the sounds flag; -1 repeats means endless.
        image.StartAnimation(c.repeats, c.step, true);
        EXPECT_EQ(c.frames, Advance(image, c.calls)) << c.what;
    }
}

TEST(SkinImage, StartAnimationSetsItsState) {
    SkinImage image;
    image.StartAnimation(2, 1, false);
    EXPECT_EQ(0, image.remaining()) << "nothing happens without frames";
    Fill(image, {0, 0, 0, 0});
    image.StartAnimation(2, 1, false);
    // The remaining steps are repeats times frames: 2 × 4 = 8.
    EXPECT_EQ(8, image.remaining());
    EXPECT_TRUE(image.soundsOn());
    EXPECT_FALSE(image.still());
    EXPECT_EQ(1, image.AnimationState()) << "sounds on wins";
    image.StartAnimation(-1, 1, true);
    EXPECT_EQ(-1, image.remaining());
    EXPECT_EQ(-1, image.AnimationState());
    image.StartAnimation(0, 1, true);
    EXPECT_TRUE(image.still());
    EXPECT_EQ(-1, image.remaining()) << "0 repeats leave the count alone";
    // INT_MAX × 4 would overflow, so the count stops at INT_MAX.
    image.StartAnimation(INT_MAX, 1, true);
    EXPECT_EQ(INT_MAX, image.remaining()) << "a huge count saturates";

    // ResetFrames brings back the defaults of a new image: still, sounds on, step 1, nothing
    // remaining.
    image.ResetFrames();
    EXPECT_EQ(0u, image.FrameCount());
    EXPECT_TRUE(image.still());
    EXPECT_TRUE(image.soundsOn());
    EXPECT_EQ(1, image.step());
    EXPECT_EQ(0, image.remaining());
}

TEST(SkinImage, FramesReturnToThePool) {
    size_t before = FramePool::AllocatedCount();
    size_t freeBefore = FramePool::FreeCount();
    {
        SkinImage image;
        Fill(image, {1, 2, 3});
        // New allocations plus the free records used up give the number of records taken: 3 for
        // three frames.
        EXPECT_EQ(3u, FramePool::AllocatedCount() - before + freeBefore - FramePool::FreeCount());
        image.ResetFrames();
        EXPECT_GE(FramePool::FreeCount(), 3u);
        Fill(image, {4, 5});
        EXPECT_EQ(4, image.FrameAt(0)->delay);
        EXPECT_EQ(nullptr, image.FrameAt(2));
    }
    // The second Fill takes from the freed records, so at most three were ever allocated.
    EXPECT_LE(FramePool::AllocatedCount(), before + 3) << "records are reused, not made anew";
    SkinFrame* reused = FramePool::Take();
    EXPECT_EQ(0, reused->delay) << "a reused record comes back cleared";
    FramePool::Return(reused);
}
