// The native skin files of the default skin, found through the mounted skin package the way the login
// window loads them: relative names against the resource folder, nothing of them loose on disk.
#include "res/PackFileSystem.h"
#include "res/Paths.h"
#include "skin/SkinLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace postern;
using namespace postern::skin;

namespace {

const std::string Resources = POSTERN_BINARY_DIR "/share/postern";

class DefaultSkinSlices : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(std::filesystem::exists(Resources + "/skin/balloon.xml"));
        ASSERT_TRUE(SetBaseDirectory(Resources.c_str()));
        ASSERT_TRUE(AddPackage("skin/login.zip"));
        SkinLibrary::Instance().Clear();
    }
    void TearDown() override {
        SkinLibrary::Instance().Clear();
        RemoveAllPackages();
        SetBaseDirectory(nullptr);
    }
};

ImageSlice* Find(const char* name) {
    return SkinLibrary::Instance().FindSlice(name);
}

} // namespace

TEST_F(DefaultSkinSlices, BalloonAndComboFilesLoadWithEverySlice) {
    ASSERT_TRUE(SkinLibrary::Instance().LoadSkin("skin/balloon.xml"));
    ASSERT_TRUE(SkinLibrary::Instance().LoadSkin("skin/combo.xml"));
    for (const char* name :
         {"balloon.up_left", "balloon.up_right", "balloon.down_left", "balloon.down_right", "combo.face_left",
          "combo.face_middle", "combo.face_right", "combo.disabled", "combo.arrow_1", "combo.arrow_2",
          "combo.item_highlight", "combo.item_icon", "combo.delete_1", "combo.delete_3"}) {
        ImageSlice* slice = Find(name);
        ASSERT_NE(nullptr, slice) << name;
        EXPECT_TRUE(slice->IsDrawable()) << name;
        EXPECT_GT(slice->width(), 0) << name;
        EXPECT_GT(slice->height(), 0) << name;
    }
    // The balloon is cut by margins 37, 17, 37, 17: each slice must be larger, or its edges vanish.
    for (const char* name :
         {"balloon.up_left", "balloon.up_right", "balloon.down_left", "balloon.down_right"}) {
        EXPECT_GT(Find(name)->width(), 37 + 37) << name;
        EXPECT_GT(Find(name)->height(), 17 + 17) << name;
    }
    // The face is stretched two rows taller than its slices, to the combo boxes' 22 pixels; the arrow
    // is drawn one pixel in and must fit inside.
    for (const char* name : {"combo.face_left", "combo.face_middle", "combo.face_right"})
        EXPECT_EQ(20, Find(name)->height()) << name;
    EXPECT_LE(Find("combo.arrow_1")->height(), 20);
    EXPECT_LE(Find("combo.arrow_2")->height(), 20);
}
