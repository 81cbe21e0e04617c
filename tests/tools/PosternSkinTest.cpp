// postern-skin check driven as a skin author would: the sample skin, and a skin with one of each fault.
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testing_support;

namespace {

const std::string SkinTool = POSTERN_BINARY_DIR "/bin/postern-skin";
const std::string SampleSkin = POSTERN_SOURCE_DIR "/tests/data/skin";

// Unlike the other tools, this one runs with no environment prefix.
ToolRun Skin(const TempDir& dir, const std::string& arguments) {
    return RunTool(dir, SkinTool, arguments);
}

} // namespace

TEST(PosternSkin, TheSampleSkinChecksClean) {
    TempDir dir;
    // The sample skin is checked in place from the source tree through --base. Success needs
    // status 0, empty standard error and exact counts.
    ToolRun run = Skin(dir, "check --base '" + SampleSkin + "' skin.xml");
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_EQ("skin.xml: 4 images, 3 animations, 1 sounds, 0 music: everything loads\n", run.out);
}

TEST(PosternSkin, EveryFaultIsNamed) {
    TempDir dir;
    // Copying the sample skin gives the broken description real images and animations beside it.
    std::filesystem::copy(SampleSkin, dir.Path(), std::filesystem::copy_options::recursive);
    WriteFile(dir / "broken.xml", "<skin>\n"
                                  "  <image name=\"background\" file=\"images/background.png\"/>\n"
                                  "  <image name=\"gone\" file=\"images/gone.png\"/>\n"
                                  "  <image name=\"garbage\" file=\"skin.xml\"/>\n"
                                  "  <image name=\"background\" file=\"images/button.bmp\"/>\n"
                                  "  <animation name=\"strays\" file=\"strays.xml\"/>\n"
                                  "  <animation name=\"torn\" file=\"torn.ani\"/>\n"
                                  "</skin>\n");
    WriteFile(dir / "strays.xml", "<animation><frame image=\"background\"/><frame image=\"nobody\"/>"
                                  "<frame image=\"gone\"/></animation>");
    // The first 60 bytes of a real animation make a truncated one.
    WriteFile(dir / "torn.ani", ReadFile(dir / "anim/spinner.ani").substr(0, 60));
    ToolRun run = Skin(dir, "check broken.xml");
    EXPECT_EQ(1, run.status);
    // Frames are numbered from 0. Frame 0 ("background") loads, frame 1 names an unknown image,
    // and frame 2 names one that fails to load.
    for (const char* expected :
         {"default.gone", "images/gone.png", "default.garbage", "image default.background is named twice",
          "frame 1: image default.nobody is not in the description",
          "frame 2: image default.gone does not load", "default.torn: torn.ani is not a valid animation: "})
        EXPECT_NE(std::string::npos, run.err.find(expected)) << expected << " in:\n" << run.err;
    // Six problems: gone, garbage, the repeated name, two bad frames and torn.ani.
    // "images/gone.png" belongs to the first of these.
    EXPECT_NE(std::string::npos, run.out.find("6 problems")) << run.out << run.err;
}

TEST(PosternSkin, WrongUseAndUnloadableDescriptions) {
    TempDir dir;
    EXPECT_EQ(2, Skin(dir, "").status);
    EXPECT_EQ(2, Skin(dir, "check").status);
    EXPECT_EQ(2, Skin(dir, "list skin.xml").status);
    // A --base folder that does not exist counts as wrong use (status 2). A missing package or
    // description counts as failure (status 1).
    EXPECT_EQ(2, Skin(dir, "check --base '" + dir.Path() + "/nowhere' skin.xml").status);
    ToolRun noPackage = Skin(dir, "check --package absent.zip skin.xml");
    EXPECT_EQ(1, noPackage.status);
    EXPECT_NE(std::string::npos, noPackage.err.find("absent.zip cannot be opened")) << noPackage.err;
    ToolRun missing = Skin(dir, "check absent.xml");
    EXPECT_EQ(1, missing.status);
    EXPECT_NE(std::string::npos, missing.err.find("absent.xml")) << missing.err;
    // The path climbs out of the skin folder with "../..", and the check refuses it with status 1.
    WriteFile(dir / "escape.xml", "<skin><image name=\"x\" file=\"../../etc/passwd\"/></skin>");
    ToolRun escape = Skin(dir, "check escape.xml");
    EXPECT_EQ(1, escape.status);
    EXPECT_NE(std::string::npos, escape.err.find("outside the skin's folder")) << escape.err;
}
