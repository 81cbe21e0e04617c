// postern-image driven as a skin author would, with pictures made by ImageMagick (/usr/bin/convert)
// and the raw dump compared with ImageMagick's own reading.
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testing_support;

namespace {

// The tool is taken from the build's bin folder, so every test here runs the binary just built.
const std::string Tool = POSTERN_BINARY_DIR "/bin/postern-image";
constexpr const char* ImageMagick = "/usr/bin/convert";

class PosternImageTest : public testing::Test {
protected:
    // Without ImageMagick the test is skipped. Otherwise it draws a 9x5 picture with a red-to-blue
    // gradient and alpha rising with the column (i/w). The gradient makes the rows differ and the
    // alpha makes the columns differ, so a mirrored image or a swapped channel would change the
    // dump.
    void SetUp() override {
        if (!std::filesystem::exists(ImageMagick))
            GTEST_SKIP() << "ImageMagick is not installed at " << ImageMagick;
        ASSERT_EQ(0, RunCommand(std::string(ImageMagick) +
                                " -size 9x5 gradient:red-blue -alpha set -channel A "
                                "-fx 'i/w' +channel -depth 8 " +
                                dir_ / "picture.png"));
    }

    // The tool is run with dir_ as its first argument, and the tests' bare file names name files
    // in that folder.
    ToolRun Image(const std::string& arguments) { return RunTool(dir_, Tool, arguments); }

    // ImageMagick writes the file as raw 8-bit bytes in B, G, R, A order to oracle.bgra, and those
    // bytes are returned. Each call writes over the same file.
    std::string Oracle(const std::string& name) {
        std::string out = dir_ / "oracle.bgra";
        EXPECT_EQ(0, RunCommand(std::string(ImageMagick) + " " + dir_ / name + " -depth 8 bgra:" + out));
        return ReadFile(out);
    }

    TempDir dir_;
};

TEST_F(PosternImageTest, InfoNamesSizeAndFormat) {
    ToolRun run = Image("info picture.png");
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("9x5 png\n", run.out);
    WriteFile(dir_ / "notes.txt", "just some words here");
    ToolRun text = Image("info notes.txt");
    EXPECT_EQ(1, text.status);
    EXPECT_NE(std::string::npos, text.err.find("not an image"));
    EXPECT_EQ(1, Image("info absent.png").status);
}

TEST_F(PosternImageTest, ConvertsToEveryFormatAndDumpsTheSamePixels) {
    std::string original = Image("dump picture.png").out;
    // 9 × 5 pixels × 4 channels of one byte each gives 180 bytes.
    ASSERT_EQ(9u * 5 * 4, original.size());
    EXPECT_EQ(Oracle("picture.png"), original);
    struct Case {
        std::string arguments, output, info;
    };
    // The format comes from the extension, or from --format placed before or after the file names.
    // --format also covers extensions that name no format, as with out.data and out.image.
    const Case cases[] = {
        {"convert picture.png out.bmp", "out.bmp", "9x5 bmp\n"},
        {"convert picture.png out.tga", "out.tga", "9x5 tga\n"},
        {"convert picture.png out.zqj", "out.zqj", "9x5 zqj\n"},
        {"convert picture.png again.png", "again.png", "9x5 png\n"},
        {"convert picture.png out.data --format zqj", "out.data", "9x5 zqj\n"},
        {"convert --format bmp picture.png out.image", "out.image", "9x5 bmp\n"},
    };
    for (const Case& c : cases) {
        ToolRun run = Image(c.arguments);
        ASSERT_EQ(0, run.status) << c.arguments << ": " << run.err;
        EXPECT_EQ(c.info, Image("info " + c.output).out) << c.arguments;
        // Every round trip must give back the original 180 bytes exactly.
        EXPECT_EQ(original, Image("dump " + c.output).out) << c.arguments;
    }
    // The private format is read back by the tool only; the others by ImageMagick too.
    EXPECT_EQ(original, Oracle("again.png"));
    EXPECT_EQ(original, Oracle("out.bmp"));

    // JPEG loses detail, so only the size and the alpha bytes are compared.
    ASSERT_EQ(0, Image("convert picture.png out.jpg").status);
    EXPECT_EQ("9x5 jpeg\n", Image("info out.jpg").out);
    std::string jpeg = Image("dump out.jpg").out;
    ASSERT_EQ(original.size(), jpeg.size());
    // Starting at 3 and stepping by 4 reaches each pixel's alpha byte: 3, 7, …, 179.
    for (size_t i = 3; i < jpeg.size(); i += 4)
        EXPECT_EQ(static_cast<char>(0xFF), jpeg[i]) << "JPEG pixels are opaque";
}

TEST_F(PosternImageTest, FailuresAndBadUsage) {
    struct Case {
        const char* arguments;
        int status;
        const char* reason;
    };
    // Bad arguments give status 2, and a file that cannot be read or written gives status 1.
    const Case cases[] = {
        {"convert picture.png out.gif", 2, "unknown format"},
        {"convert picture.png noextension", 2, "cannot tell the format"},
        {"convert picture.png out.png --format", 2, "needs a format"},
        {"convert picture.png", 2, "one input and one output"},
        {"convert picture.png /nonexistent/out.png", 1, "cannot write"},
        {"convert absent.png out.png", 1, "cannot read"},
        {"info", 2, "usage"},
        {"dump a b", 2, "usage"},
        {"frobnicate", 2, "unknown command"},
        {"", 2, "usage"},
    };
    for (const Case& c : cases) {
        ToolRun run = Image(c.arguments);
        EXPECT_EQ(c.status, run.status) << c.arguments;
        // The reason only has to appear somewhere in the error output.
        EXPECT_NE(std::string::npos, run.err.find(c.reason)) << c.arguments << ": " << run.err;
    }
}

} // namespace
