// The default skin the build draws, read the way the login window reads it: the package mounted from
// the skin folder, the description loaded from it, every animation of the window at its size.
#include "common/TempDir.h"
#include "res/Animation.h"
#include "res/PackFileSystem.h"
#include "res/Paths.h"
#include "res/ResourceCatalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace postern;
using namespace testing_support;

namespace {

const std::string SkinFolder = POSTERN_BINARY_DIR "/share/postern/skin";
const std::string DrawTool = POSTERN_BINARY_DIR "/bin/postern-skin-draw";
const std::string SkinTool = POSTERN_BINARY_DIR "/bin/postern-skin";

// What the window's layout expects of each animation. A size of 0 is checked separately.
struct Expected {
    const char* animation;
    size_t frames;
    int width;
    int height;
};
constexpr Expected Contract[] = {
    {"login.background", 1, 397, 286},  {"login.busy", 12, 386, 16},      {"login.close", 4, 20, 20},
    {"login.login", 4, 84, 30},         {"login.cancel", 4, 84, 30},      {"login.account_link", 4, 70, 18},
    {"login.password_link", 4, 70, 18}, {"login.remember", 2, 78, 16},    {"login.agreement", 2, 130, 16},
    {"login.notice", 2, 14, 14},        {"login.first_radio", 2, 72, 16}, {"login.second_radio", 2, 72, 16},
    {"login.password_frame", 9, 0, 0},  {"login.progress", 1, 192, 20},
};

class DefaultSkin : public testing::Test {
protected:
    void SetUp() override {
        // As the window's first start does: the skin folder is the base, the package is mounted from
        // it and the description read from the package (nothing of it lies loose on disk).
        ASSERT_FALSE(std::filesystem::exists(SkinFolder + "/login.xml"));
        ASSERT_TRUE(SetBaseDirectory(SkinFolder.c_str()));
        ASSERT_TRUE(AddPackage("login.zip"));
        catalogue_ = GetCatalogue();
        ASSERT_TRUE(catalogue_);
        catalogue_->SetProblemSink([this](const std::string& line) { problems_ += line + "\n"; });
        ASSERT_TRUE(catalogue_->LoadDescription("login.xml", 0, nullptr, RegisterDirectly)) << problems_;
    }
    void TearDown() override {
        DestroyCatalogue();
        RemoveAllPackages();
        SetBaseDirectory(nullptr);
    }

    ResourceCatalogue* catalogue_ = nullptr;
    std::string problems_;
};

} // namespace

TEST_F(DefaultSkin, EveryAnimationHasTheFramesAndSizeTheLayoutExpects) {
    for (const Expected& expected : Contract) {
        SCOPED_TRACE(expected.animation);
        Animation* animation = catalogue_->GetAnimation(expected.animation);
        ASSERT_NE(nullptr, animation) << problems_;
        ASSERT_EQ(expected.frames, animation->frames.size());
        for (const auto& frame : animation->frames) {
            PixelBuffer* image = catalogue_->GetImage(frame->imageName);
            ASSERT_NE(nullptr, image) << frame->imageName << "\n" << problems_;
            EXPECT_GE(frame->x, 0);
            EXPECT_GE(frame->y, 0);
            EXPECT_LE(frame->x + frame->width, image->width()) << frame->imageName;
            EXPECT_LE(frame->y + frame->height, image->height()) << frame->imageName;
            if (expected.width != 0) {
                EXPECT_EQ(expected.width, frame->width);
                EXPECT_EQ(expected.height, frame->height);
            }
        }
    }
    // The password frame's nine pieces: 4 x 4 corners, edges as thick as the corners, so the pieces
    // add up to the frame whatever it is stretched to.
    Animation* frame = catalogue_->GetAnimation("login.password_frame");
    ASSERT_NE(nullptr, frame);
    for (size_t corner : {0u, 2u, 6u, 8u}) {
        EXPECT_EQ(4, frame->frames[corner]->width) << corner;
        EXPECT_EQ(4, frame->frames[corner]->height) << corner;
    }
    EXPECT_EQ(4, frame->frames[1]->height);
    EXPECT_EQ(4, frame->frames[3]->width);
    EXPECT_EQ(4, frame->frames[5]->width);
    EXPECT_EQ(4, frame->frames[7]->height);
    EXPECT_EQ("", problems_);
}

TEST(DefaultSkinTools, PosternSkinCheckAcceptsThePackedDescription) {
    TempDir dir;
    ToolRun run = RunTool(dir, SkinTool, "check --base '" + SkinFolder + "' --package login.zip login.xml");
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_EQ("login.xml: 14 images, 14 animations, 0 sounds, 0 music: everything loads\n", run.out);
}

TEST(DefaultSkinTools, TheGeneratorWritesTheSameBytesEveryTime) {
    TempDir dir;
    for (const char* run : {"a", "b"}) {
        ToolRun drawn = RunTool(dir, DrawTool, std::string(run) + " " + run + ".zip");
        ASSERT_EQ(0, drawn.status) << drawn.err;
    }
    const std::string first = ReadFile(dir / "a.zip");
    EXPECT_GT(first.size(), 1000u);
    EXPECT_TRUE(first == ReadFile(dir / "b.zip"));
    EXPECT_TRUE(first == ReadFile(SkinFolder + "/login.zip"));
}
