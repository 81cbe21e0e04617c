// Skin images and drawing: premultiplied loading, the slice cache, slices from outside input, the
// nine-grid modes.
#include "common/TempDir.h"
#include "res/ImageFile.h"
#include "skin/NineGrid.h"
#include "skin/PaintBuffer.h"
#include "skin/SkinLibrary.h"

#include <gtest/gtest.h>

#include <random>

namespace postern::skin {
namespace {

using platform::Rect;
using testing_support::TempDir;
using testing_support::WriteFile;

// SkinLibrary is a single shared instance. Clearing it on both sides keeps the surfaces and slices
// of one test out of another's SurfaceCount and FindSlice.
class SkinLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { SkinLibrary::Instance().Clear(); }
    void TearDown() override { SkinLibrary::Instance().Clear(); }

    // A PNG of seeded random straight-alpha pixels; returns the picture written.
    std::unique_ptr<PixelBuffer> WriteRandomPng(const std::string& path, int width, int height,
                                                unsigned seed) {
        // Each 32-bit output of the seeded generator becomes a whole ARGB pixel, alpha included,
        // so the same seed always writes the same picture.
        std::mt19937 random(seed);
        auto picture = PixelBuffer::Create(width, height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture->At(x, y) = random();
        EXPECT_TRUE(SaveImage(*picture, path.c_str(), ImageFilePng)) << "seed " << seed;
        return picture;
    }
    // Writes body into the temporary directory and returns the full path for LoadSkin.
    std::string WriteSkin(const std::string& name, const std::string& body) {
        std::string path = dir / name;
        WriteFile(path, body);
        return path;
    }

    TempDir dir;
};

// Each colour channel becomes c * a / 256, truncated, and alpha is kept. For 0x80FFFFFF, 255 * 128
// / 256 = 127.5 gives 0x7F. For 0x40804020, 0x80 * 64 / 256 = 0x20. Zero alpha clears the colour
// entirely.
TEST(Premultiply, ShiftsByEightBits) {
    struct Case {
        uint32_t straight;
        uint32_t stored;
    } cases[] = {
        {0x80FFFFFF, 0x807F7F7F}, {0x00FFFFFF, 0x00000000}, {0x00123456, 0x00000000},
        {0xFFFFFFFF, 0xFFFEFEFE}, {0xFF102030, 0xFF0F1F2F}, {0x40804020, 0x40201008},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.stored, PremultiplyPixel(c.straight)) << std::hex << c.straight;
}

TEST_F(SkinLibraryTest, LoadedPixelsArePremultipliedFromTheFile) {
    const unsigned seed = 1919;
    WriteRandomPng(dir / "face.png", 23, 17, seed);
    ASSERT_TRUE(SkinLibrary::Instance().LoadSkin(
        WriteSkin("face.xml", "<image name=\"face\" file=\"face.png\" samefolder=\"1\">"
                              "<slice name=\"all\" x=\"0\" y=\"0\" width=\"23\" height=\"17\"/></image>")
            .c_str()));
    ImageSlice* slice = SkinLibrary::Instance().FindSlice("face.all");
    ASSERT_NE(nullptr, slice);
    ASSERT_TRUE(slice->IsDrawable());
    // Decoded again here and premultiplied by hand, not through the loader's helper.
    auto straight = DecodeImage((dir / "face.png").c_str());
    ASSERT_NE(nullptr, straight);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x) {
            // The same c * a / 256 rule, applied per channel to the straight pixel decoded from
            // the file.
            uint32_t p = straight->At(x, y), a = p >> 24;
            uint32_t expected = (a << 24) | ((((p >> 16) & 255) * a / 256) << 16) |
                                ((((p >> 8) & 255) * a / 256) << 8) | ((p & 255) * a / 256);
            ASSERT_EQ(expected, slice->surface()->Pixel(x, y)) << x << "," << y << " seed " << seed;
        }
}

// Both skins name image "s" and give the same absolute file, without samefolder, so only one
// surface is decoded. Slices are found as "image.slice". The first "x" seen, 2 wide from a.xml,
// wins over its duplicate and over b.xml's; "y" from b.xml shares that surface.
TEST_F(SkinLibraryTest, SharedImageIsDecodedOnceAndFirstSliceNameWins) {
    WriteRandomPng(dir / "shared.png", 8, 8, 7);
    const std::string png = dir / "shared.png";
    auto first = WriteSkin(
        "a.xml", "<image name=\"s\" file=\"" + png +
                     "\"><slice name=\"x\" x=\"0\" y=\"0\" width=\"2\" "
                     "height=\"2\"/><slice name=\"x\" x=\"4\" y=\"4\" width=\"4\" height=\"4\"/></image>");
    auto second = WriteSkin(
        "b.xml", "<image name=\"s\" file=\"" + png +
                     "\"><slice name=\"x\" x=\"1\" y=\"1\" "
                     "width=\"3\" height=\"3\"/><slice name=\"y\" width=\"5\" height=\"6\"/></image>");
    auto& library = SkinLibrary::Instance();
    ASSERT_TRUE(library.LoadSkin(first.c_str()));
    ASSERT_TRUE(library.LoadSkin(second.c_str()));
    EXPECT_EQ(1u, library.SurfaceCount());
    ImageSlice* x = library.FindSlice("s.x");
    ImageSlice* y = library.FindSlice("s.y");
    ASSERT_TRUE(x && y);
    EXPECT_EQ(2, x->width());
    EXPECT_EQ(x->surface(), y->surface());
    EXPECT_EQ(0, y->x()); // missing attributes are 0
    EXPECT_EQ(6, y->height());
    EXPECT_EQ(nullptr, library.FindSlice("s.z"));
}

// The Rect holds x, y, width and height. On the 10x10 picture, x 5 with width 20 leaves width 5,
// and y 6 with height 20 leaves height 4. x -3 with width 6 leaves width 3 at x 0. A slice
// starting at x 10, with negative width, or with x + width beyond the int range is undrawable and
// all zero.
TEST_F(SkinLibraryTest, SlicesAreClippedToTheirImage) {
    WriteRandomPng(dir / "small.png", 10, 10, 3);
    struct Case {
        const char* attributes;
        bool drawable;
        Rect clipped; // x, y, width, height as left, top, right, bottom fields
    } cases[] = {
        {"x=\"5\" y=\"6\" width=\"20\" height=\"20\"", true, {5, 6, 5, 4}},
        {"x=\"-3\" y=\"-4\" width=\"6\" height=\"6\"", true, {0, 0, 3, 2}},
        {"x=\"10\" y=\"0\" width=\"5\" height=\"5\"", false, {}},
        {"x=\"0\" y=\"0\" width=\"-5\" height=\"5\"", false, {}},
        {"x=\"2147483647\" y=\"0\" width=\"2147483647\" height=\"5\"", false, {}},
        {"x=\"-2147483648\" y=\"0\" width=\"2147483647\" height=\"5\"", false, {}},
    };
    std::string body = "<image name=\"c\" file=\"small.png\" samefolder=\"1\">";
    for (size_t i = 0; i < std::size(cases); ++i)
        body += "<slice name=\"" + std::to_string(i) + "\" " + cases[i].attributes + "/>";
    ASSERT_TRUE(SkinLibrary::Instance().LoadSkin(WriteSkin("c.xml", body + "</image>").c_str()));
    for (size_t i = 0; i < std::size(cases); ++i) {
        ImageSlice* slice = SkinLibrary::Instance().FindSlice("c." + std::to_string(i));
        // Undrawable slices are still registered and found.
        ASSERT_NE(nullptr, slice);
        EXPECT_EQ(cases[i].drawable, slice->IsDrawable()) << cases[i].attributes;
        EXPECT_EQ(cases[i].clipped, (Rect{slice->x(), slice->y(), slice->width(), slice->height()}))
            << cases[i].attributes;
    }
}

// Four failures: JPEG data under a .png name, a missing image file, truncated XML and a missing
// XML file. None of them may leave a slice or surface behind.
TEST_F(SkinLibraryTest, RefusesWhatItCannotDecode) {
    auto picture = PixelBuffer::Create(4, 4, 0xFF00FF00);
    ASSERT_TRUE(SaveImage(*picture, (dir / "photo.png").c_str(), ImageFileJpeg));
    auto& library = SkinLibrary::Instance();
    EXPECT_FALSE(library.LoadSkin(WriteSkin("j.xml", "<image name=\"j\" file=\"photo.png\" samefolder=\"1\">"
                                                     "<slice name=\"a\" width=\"1\" height=\"1\"/></image>")
                                      .c_str()));
    EXPECT_FALSE(library.LoadSkin(WriteSkin("m.xml", "<image name=\"m\" file=\"missing.png\"/>").c_str()));
    EXPECT_FALSE(library.LoadSkin(WriteSkin("bad.xml", "<image name=").c_str()));
    EXPECT_FALSE(library.LoadSkin((dir / "none.xml").c_str()));
    EXPECT_EQ(nullptr, library.FindSlice("j.a"));
    EXPECT_EQ(0u, library.SurfaceCount());
}

// A surface of opaque colour blocks, one per nine-grid part, 3 x 3 blocks of 4 x 4 pixels.
class NineGridTest : public ::testing::Test {
protected:
    // An opaque grey whose channels are 0x10 * (part + 1): 0xFF101010 for part 0, up to 0xFF909090
    // for part 8.
    static uint32_t Colour(int part) { return 0xFF000000u | static_cast<uint32_t>(0x101010 * (part + 1)); }
    void SetUp() override {
        surface = DibSurface::Create(12, 12);
        ASSERT_NE(nullptr, surface);
        // Parts are numbered row by row: part % 3 is the column and part / 3 the row of a 4x4
        // block. Each slice is assigned the block filled with its colour.
        for (int part = 0; part < 9; ++part) {
            surface->dc().FillSolidRect({part % 3 * 4, part / 3 * 4, part % 3 * 4 + 4, part / 3 * 4 + 4},
                                        native::Rgb(0x10 * (part + 1), 0x10 * (part + 1), 0x10 * (part + 1)));
            slices[part].Assign(surface.get(), part % 3 * 4, part / 3 * 4, 4, 4);
        }
        // 20x16 is larger than the 12x12 source, so the edges and centre must stretch.
        target = native::DrawingContext::CreateOffscreen(20, 16);
        ASSERT_NE(nullptr, target);
    }
    // The picture drawn into (0, 0, 20, 16), as a map of part numbers (-1 untouched).
    std::vector<std::string> Drawn(const NineGrid& grid) {
        {
            PaintBuffer buffer(*target, {0, 0, 20, 16});
            grid.Draw(buffer, {0, 0, 20, 16});
        }
        std::vector<std::string> rows;
        for (int y = 0; y < 16; ++y) {
            std::string row;
            for (int x = 0; x < 20; ++x) {
                uint32_t p = target->target().At(x, y);
                // A pixel still 0 prints as '.'. Otherwise the blue channel / 0x10 - 1 recovers
                // the part number, so 0x30 prints '2'.
                row += p == 0 ? '.' : static_cast<char>('0' + ((p & 0xFF) / 0x10 - 1));
            }
            rows.push_back(row);
        }
        return rows;
    }

    std::unique_ptr<DibSurface> surface;
    ImageSlice slices[9];
    std::unique_ptr<native::DrawingContext> target;
};

// Only the four 4x4 corners are drawn; the edges and centre stay untouched.
TEST_F(NineGridTest, FullModeWithOnlyCornersDrawsTheCorners) {
    NineGrid grid;
    for (auto part : {NineGrid::TopLeft, NineGrid::TopRight, NineGrid::BottomLeft, NineGrid::BottomRight})
        grid.Set(part, &slices[part]);
    auto rows = Drawn(grid);
    EXPECT_EQ("0000............2222", rows[0]);
    EXPECT_EQ("0000............2222", rows[3]);
    EXPECT_EQ("....................", rows[4]);
    EXPECT_EQ("....................", rows[11]);
    EXPECT_EQ("6666............8888", rows[12]);
    EXPECT_EQ("6666............8888", rows[15]);
}

TEST_F(NineGridTest, FullModeStretchesEdgesAndCentre) {
    NineGrid grid;
    for (int part = 0; part < 9; ++part)
        grid.Set(static_cast<NineGrid::Part>(part), &slices[part]);
    auto rows = Drawn(grid);
    // The 4-wide top edge is stretched over the 12 columns between the corners.
    EXPECT_EQ("00001111111111112222", rows[0]);
    EXPECT_EQ("33334444444444445555", rows[8]);
    EXPECT_EQ("66667777777777778888", rows[15]);
    // Frame mode keeps the edges but drops the centre; SetMode(2) leaves row 8 untouched as well.
    grid.SetMode(NineGrid::Frame);
    target->target().Fill(0);
    rows = Drawn(grid);
    EXPECT_EQ("3333............5555", rows[8]);
    grid.SetMode(2);
    target->target().Fill(0);
    rows = Drawn(grid);
    EXPECT_EQ("....................", rows[8]);
}

// Left and Right are the middle-row slices, 3 and 5, each stretched over the full 16-row height.
TEST_F(NineGridTest, HorizontalWithoutCentreDrawsBothEnds) {
    NineGrid grid;
    grid.SetMode(NineGrid::Horizontal);
    grid.Set(NineGrid::Left, &slices[NineGrid::Left]);
    grid.Set(NineGrid::Right, &slices[NineGrid::Right]);
    auto rows = Drawn(grid);
    for (int y : {0, 7, 15})
        EXPECT_EQ("3333............5555", rows[y]);
}

// The whole 12x12 source with zero margins is stretched onto 24x24, which runs past the 20x16
// target. A null slice makes the call return false.
TEST_F(NineGridTest, NineGridFromSliceWithZeroMarginsStretchesTheWholeSource) {
    {
        PaintBuffer buffer(*target, {0, 0, 20, 16});
        ImageSlice whole("whole", surface.get(), 0, 0, 12, 12);
        EXPECT_TRUE(buffer.DrawNineGridFromSlice(&whole, {0, 0, 24, 24}, {}));
        EXPECT_FALSE(buffer.DrawNineGridFromSlice(nullptr, {0, 0, 24, 24}, {}));
    }
    // 12 pixels stretched to 24: each source pixel twice.
    EXPECT_EQ(Colour(0), target->target().At(7, 7));
    EXPECT_EQ(Colour(1), target->target().At(8, 0));
    EXPECT_EQ(Colour(4), target->target().At(12, 12));
}

// With 4-pixel margins on the 12x12 source, the corners keep their 4x4 blocks and the centre
// stretches: (0,0) shows part 0, (10,8) part 4 and (19,15) part 8.
TEST_F(NineGridTest, NineGridFromSliceKeepsCornersAndSkipsNegativeParts) {
    ImageSlice whole("whole", surface.get(), 0, 0, 12, 12);
    {
        PaintBuffer buffer(*target, {0, 0, 20, 16});
        EXPECT_TRUE(buffer.DrawNineGridFromSlice(&whole, {0, 0, 20, 16}, {4, 4, 4, 4}));
    }
    auto rows = std::vector<uint32_t>{target->target().At(0, 0), target->target().At(10, 8),
                                      target->target().At(19, 15)};
    EXPECT_EQ(Colour(0), rows[0]);
    EXPECT_EQ(Colour(4), rows[1]);
    EXPECT_EQ(Colour(8), rows[2]);
    // Margins wider than the source: the parts of negative size are skipped, nothing reads outside.
    target->target().Fill(0);
    {
        PaintBuffer buffer(*target, {0, 0, 20, 16});
        ImageSlice inner("inner", surface.get(), 4, 4, 4, 4);
        // A 4x4 slice with 6-pixel margins gives the centre a width of 4 - 12 = -8. The call still
        // returns true, and (10, 8) must stay 0.
        EXPECT_TRUE(buffer.DrawNineGridFromSlice(&inner, {0, 0, 20, 16}, {6, 6, 6, 6}));
    }
    EXPECT_EQ(0u, target->target().At(10, 8));
}

} // namespace
} // namespace postern::skin
