// Decoders against pictures made at run time by an independent encoder (ImageMagick, always at
// /usr/bin/convert: a "convert" earlier on the PATH may be another program) and against hand-built
// bytes; writers by round trip.
#include "res/ImageFile.h"
#include "res/ScratchBlock.h"

#include "common/TempDir.h"
#include "common/TestEnvironment.h"
#include "common/ZipFixtures.h"
#include "res/PackFileSystem.h"
#include "res/Paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using postern::DecodeImage;
using postern::ImageFormat;
using postern::PixelBuffer;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Every command below runs this path directly, and HaveImageMagick only checks that a file exists
// there, not that it runs.
constexpr const char* ImageMagick = "/usr/bin/convert";
// 13 by 7 is 91 pixels, so SourcePicture yields 364 bytes; the -size 13x7 arguments further down
// must agree with these two values.
constexpr int W = 13, H = 7; // odd sizes: rows with padding in every format

// Only checks that the file exists; the ImageFiles fixture and the suite test skip rather than
// fail when it is absent.
bool HaveImageMagick() {
    return std::filesystem::exists(ImageMagick);
}

// Calls the in-memory overload of DecodeImage on the string's bytes; a null result means the bytes
// were refused.
std::unique_ptr<PixelBuffer> DecodeBytes(const std::string& bytes) {
    return DecodeImage(bytes.data(), bytes.size());
}

// The test picture as raw R, G, B, A bytes: varied colours and alphas including 0 and 255.
std::string SourcePicture(bool withAlpha) {
    // Seven alphas indexed by (x + y) % 7, so each row starts one step further along the cycle and
    // 0, 1 and 255 all appear; with withAlpha false every alpha is 255 instead.
    static const uint8_t alphas[] = {0, 255, 128, 64, 200, 255, 1};
    std::string raw;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Red steps by 19 per column (x = 12 gives 228) and green by 37 per row (y = 6 gives
            // 222); blue mixes both: at (12, 6) 12 * 6 * 7 + 11 = 515, masked to 3, and at (0, 0)
            // it is 11, which the transparent-colour PNG case relies on.
            raw.push_back(static_cast<char>((x * 19) & 255));
            raw.push_back(static_cast<char>((y * 37) & 255));
            raw.push_back(static_cast<char>((x * y * 7 + 11) & 255));
            raw.push_back(static_cast<char>(withAlpha ? alphas[(x + y) % 7] : 255));
        }
    return raw;
}

// Reorders the source into the B, G, R, A layout of the oracle and the decoded rows by swapping
// the first and third byte of each four-byte pixel; used where the expected picture is the source
// itself rather than ImageMagick's reading of a file.
std::string SourcePictureBgra(bool withAlpha) {
    std::string bgra = SourcePicture(withAlpha);
    for (size_t i = 0; i < bgra.size(); i += 4)
        std::swap(bgra[i], bgra[i + 2]);
    return bgra;
}

class ImageFiles : public testing::Test {
protected:
    // A skip in SetUp stops the test body from running, so no test of this fixture reaches
    // ImageMagick without it. src.rgb holds four bytes per pixel like src.rgba, only with every
    // alpha 255, which is why Opaque reads it with the rgba: coder.
    void SetUp() override {
        if (!HaveImageMagick())
            GTEST_SKIP() << "ImageMagick is not installed at " << ImageMagick;
        WriteFile(dir_ / "src.rgba", SourcePicture(true));
        WriteFile(dir_ / "src.rgb", SourcePicture(false));
    }

    // Runs ImageMagick with the arguments and the output name; the file's bytes.
    std::string Make(const std::string& arguments, const std::string& name, const std::string& coder = "") {
        // The coder prefix, such as BMP3:, sits straight before the output path and picks the
        // writer; stderr is discarded, so only the exit status and the message naming the command
        // report a failure.
        std::string command =
            std::string(ImageMagick) + " " + arguments + " " + coder + dir_ / name + " 2>/dev/null";
        // Running from inside the temporary folder lets the arguments name src.rgba and src.rgb
        // without a path. EXPECT rather than ASSERT lets the function still read and return the
        // output file, and the caller's checks on those bytes then report the outcome.
        EXPECT_EQ(0, RunCommand("cd " + dir_.Path() + " && " + command)) << command;
        return ReadFile(dir_ / name);
    }

    // ImageMagick's own reading of a file as B, G, R, A bytes, the oracle for the decoders.
    std::string Oracle(const std::string& name) {
        // ImageMagick's 8-bit raw reading goes next to the file as name.bgra, its rows packed at
        // width * 4 bytes each with no stride padding.
        std::string out = dir_ / (name + ".bgra");
        EXPECT_EQ(0, RunCommand(std::string(ImageMagick) + " " + dir_ / name + " -depth 8 bgra:" + out));
        return ReadFile(out);
    }

    // The largest difference of any single byte must not exceed tolerance, and every pixel between
    // width and stride in each row must be 0.
    static void ExpectPixels(const PixelBuffer& buffer, const std::string& bgra, int tolerance,
                             const std::string& what) {
        // The oracle must hold exactly width * height * 4 bytes; for 13 by 7 that is 364.
        ASSERT_EQ(static_cast<size_t>(buffer.width()) * buffer.height() * 4, bgra.size()) << what;
        int worst = 0;
        for (int y = 0; y < buffer.height(); ++y) {
            // The byte-wise comparison assumes each pixel's four bytes lie in memory in the same
            // B, G, R, A order as the oracle.
            const auto* row = reinterpret_cast<const uint8_t*>(buffer.Row(y));
            for (int i = 0; i < buffer.width() * 4; ++i) {
                // The oracle index skips no padding: row y starts at y * width * 4, while the
                // buffer row comes from Row(y), which accounts for the stride.
                int expected = static_cast<uint8_t>(bgra[static_cast<size_t>(y) * buffer.width() * 4 + i]);
                worst = std::max(worst, std::abs(expected - row[i]));
            }
            // Spare pixels run from width to stride; when the stride equals the width this loop
            // does nothing.
            for (int x = buffer.width(); x < buffer.stride(); ++x)
                ASSERT_EQ(0u, buffer.Row(y)[x]) << what << ": spare pixels are 0";
        }
        EXPECT_LE(worst, tolerance) << what;
    }

    // Each test gets its own temporary folder for sources, outputs and oracle files.
    TempDir dir_;
};

// Source reads the raw picture with its varied alphas and Opaque the same picture with every alpha
// 255; Grey is a generated black-to-white gradient in a grey colour space, not the source picture.
const char* const Source = "-size 13x7 -depth 8 rgba:src.rgba";
const char* const Opaque = "-size 13x7 -depth 8 rgba:src.rgb";
const char* const Grey = "-size 13x7 gradient:black-white -colorspace gray";

TEST_F(ImageFiles, PngOfEveryColourTypeAndDepthDecodesAsImageMagickReadsIt) {
    // Each case gives the ImageMagick arguments and the bit depth, colour type and tRNS presence
    // the written PNG must carry; these are checked before decoding, so a writer that chose
    // differently fails the case instead of quietly testing something else.
    struct Case {
        std::string arguments;
        int depth, colourType;
        bool tRNS;
    };
    // Builds the png:color-type and png:bit-depth defines that force the writer's choice; the
    // last, PaletteAlpha case uses none and relies on -type and -colors instead.
    auto forced = [](int type, int depth) {
        return " -define png:color-type=" + std::to_string(type) +
               " -define png:bit-depth=" + std::to_string(depth);
    };
    // Colour types are the PNG ones: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. The
    // transparent RGB case marks rgb(0,0,11), which in the source only the pixel at (0, 0) has,
    // since red x * 19 and green y * 37 are both 0 there.
    const Case cases[] = {
        {std::string(Grey) + " -depth 1" + forced(0, 1), 1, 0, false},
        {std::string(Grey) + " -depth 2" + forced(0, 2), 2, 0, false},
        {std::string(Grey) + " -depth 4" + forced(0, 4), 4, 0, false},
        {std::string(Grey) + " -depth 8" + forced(0, 8), 8, 0, false},
        {std::string(Grey) + " -depth 8 -depth 16" + forced(0, 16), 16, 0, false},
        {std::string(Grey) + " -depth 8 -alpha set -region 5x3+1+1 -alpha transparent +region" + forced(0, 8),
         8, 0, true},
        {std::string(Grey) + " -alpha set -channel A -evaluate set 50% +channel" + forced(4, 8), 8, 4, false},
        {std::string(Grey) + " -alpha set -channel A -evaluate set 50% +channel -depth 8 -depth 16" +
             forced(4, 16),
         16, 4, false},
        {std::string(Opaque) + forced(2, 8), 8, 2, false},
        {std::string(Opaque) + " -depth 16" + forced(2, 16), 16, 2, false},
        {std::string(Opaque) + " -transparent 'rgb(0,0,11)'" + forced(2, 8), 8, 2, true},
        {std::string(Source) + forced(6, 8), 8, 6, false},
        {std::string(Source) + " -depth 16" + forced(6, 16), 16, 6, false},
        {std::string(Opaque) + forced(3, 8), 8, 3, false},
        {std::string(Opaque) + " -colors 10" + forced(3, 4), 4, 3, false},
        {std::string(Grey) + " -colors 4" + forced(3, 2), 2, 3, false},
        {std::string(Grey) + " -threshold 50%" + forced(3, 1), 1, 3, false},
        {std::string(Source) + " -channel A -threshold 50% +channel -colors 15 -type PaletteAlpha", 4, 3,
         true},
    };
    int index = 0;
    for (const Case& c : cases) {
        std::string name = "case" + std::to_string(index++) + ".png";
        std::string bytes = Make(c.arguments, name);
        // The fields read below lie within the first 29 bytes: 8 bytes of signature, the IHDR
        // length and type, width at 16, height at 20, then bit depth at 24, colour type at 25 and
        // interlace method at 28.
        ASSERT_GT(bytes.size(), 29u) << c.arguments;
        // The fixture is what the case is about: bit depth, colour type and transparency chunk.
        ASSERT_EQ(c.depth, static_cast<uint8_t>(bytes[24])) << c.arguments;
        ASSERT_EQ(c.colourType, static_cast<uint8_t>(bytes[25])) << c.arguments;
        // A plain byte search for the letters tRNS is taken as the chunk's presence.
        ASSERT_EQ(c.tRNS, bytes.find("tRNS") != std::string::npos) << c.arguments;
        EXPECT_EQ(ImageFormat::Png, postern::DetectImageFormat(bytes.data(), bytes.size()));
        auto buffer = DecodeBytes(bytes);
        ASSERT_TRUE(buffer) << c.arguments;
        EXPECT_EQ(W, buffer->width());
        EXPECT_EQ(H, buffer->height());
        // 16-bit samples made from 8-bit ones (v * 257) give the same byte by either reduction.
        std::string oracle = Oracle(name);
        // Tolerance 0: every byte must match ImageMagick's reading, including alphas coming from
        // tRNS and palette entries.
        ExpectPixels(*buffer, oracle, 0, c.arguments);
        // Grey colour types must spread one sample into all three colour bytes, checked across row
        // 3; a plain grey picture without tRNS must also come out opaque.
        if (c.colourType == 0 || c.colourType == 4) {
            for (int x = 0; x < W; ++x) {
                uint32_t p = buffer->At(x, 3);
                EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
                EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
                if (!c.tRNS && c.colourType == 0) {
                    EXPECT_EQ(0xFFu, p >> 24);
                }
            }
        }
        if (c.tRNS) { // the transparency chunk must have made some pixels clear
            bool someClear = false;
            // Alpha is every fourth oracle byte starting at index 3; a single zero among them is
            // enough.
            for (size_t i = 3; i < oracle.size(); i += 4)
                someClear |= oracle[i] == 0;
            EXPECT_TRUE(someClear) << c.arguments;
        }
    }
}

TEST_F(ImageFiles, InterlacedPngIsRefused) {
    std::string bytes = Make(std::string(Source) + " -interlace PNG", "interlaced.png");
    // Byte 28 is the IHDR interlace method; 1 confirms that ImageMagick wrote an Adam7 file before
    // the decoder is expected to refuse it.
    ASSERT_EQ(1, bytes[28]);
    EXPECT_FALSE(DecodeBytes(bytes));
}

TEST_F(ImageFiles, JpegGreyAndColourDecodeOpaque) {
    // A colour and a grey JPEG, both from the opaque source; tolerance 1 allows a rounding
    // difference against ImageMagick's own JPEG reading, and every alpha must then be 255.
    for (const std::string& arguments :
         {std::string(Opaque) + " -quality 90", std::string(Opaque) + " -colorspace gray"}) {
        std::string bytes = Make(arguments, "picture.jpg");
        ASSERT_EQ(ImageFormat::Jpeg, postern::DetectImageFormat(bytes.data(), bytes.size()));
        auto buffer = DecodeBytes(bytes);
        ASSERT_TRUE(buffer) << arguments;
        ExpectPixels(*buffer, Oracle("picture.jpg"), 1, arguments);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(0xFFu, buffer->At(x, y) >> 24);
    }
}

TEST_F(ImageFiles, JpegCutAnywhereIsRefusedButAMissingEndMarkerIsNot) {
    // Run once for a single-scan and once for a progressive file, both written under the same
    // name.
    for (const char* interlace : {"-interlace none", "-interlace JPEG"}) {
        std::string whole = Make(std::string(Source) + " -quality 85 " + interlace, "picture.jpg");
        ASSERT_TRUE(DecodeBytes(whole)) << interlace;
        // The file must end in the end-of-image marker FF D9, so dropping two bytes removes
        // exactly that marker.
        ASSERT_EQ('\xD9', whole.back());
        // Without its end-of-image marker a single-scan picture is still whole; a progressive one
        // cannot be told from one cut between two scans.
        EXPECT_EQ(std::string(interlace) == "-interlace none",
                  DecodeBytes(whole.substr(0, whole.size() - 2)) != nullptr)
            << interlace;
        // Prefixes run from 1 byte to size - 3, stopping short of the size - 2 case handled above;
        // each of them must be refused.
        for (size_t length = 1; length + 2 < whole.size(); ++length)
            EXPECT_FALSE(DecodeBytes(whole.substr(0, length))) << interlace << " cut to " << length;
    }
}

// A scan cut short and followed by an end-of-image marker was decoded, the rest filled with grey.
TEST_F(ImageFiles, JpegWithDamagedScanDataIsRefused) {
    std::string whole = Make(std::string(Source) + " -quality 85 -interlace none", "picture.jpg");
    ASSERT_TRUE(DecodeBytes(whole));
    // FF DA opens the start-of-scan segment; find takes the first, which in a single-scan file is
    // the only one.
    size_t scan = whole.find("\xFF\xDA");
    ASSERT_NE(std::string::npos, scan);
    // The segment length is big-endian in the two bytes after the marker and counts those two
    // bytes, so scan + 2 + length is the first byte of entropy-coded data.
    size_t data =
        scan + 2 + (static_cast<uint8_t>(whole[scan + 2]) << 8 | static_cast<uint8_t>(whole[scan + 3]));
    // Each cut keeps the scan header whole, drops the tail of the scan and appends FF D9, so the
    // file looks complete while its data runs out early.
    for (size_t length = data; length + 2 < whole.size(); ++length)
        EXPECT_FALSE(DecodeBytes(whole.substr(0, length) + "\xFF\xD9")) << "scan cut to " << length;
}

// Restores the default budget however a test ends.
struct DecodeBudget {
    // The budget is process-wide, so a test that ended early without this destructor would leave
    // its budget in force for every later test.
    explicit DecodeBudget(size_t bytes) { postern::SetImageDecodeBudget(bytes); }
    ~DecodeBudget() { postern::SetImageDecodeBudget(0); }
};

// A picture of several scans is assembled in memory before the first row comes out; the budget counts
// that too, so the same picture and budget that pass as one scan are refused as several.
TEST_F(ImageFiles, ProgressiveJpegCountsItsCoefficientsAgainstTheBudget) {
    std::string baseline = Make(std::string(Source) + " -quality 85 -interlace none", "baseline.jpg");
    std::string progressive = Make(std::string(Source) + " -quality 85 -interlace JPEG", "progressive.jpg");
    ASSERT_TRUE(DecodeBytes(progressive));
    // The budget equals the bytes of the output buffer alone, StrideFor(13) pixels per row times 7
    // rows times 4 bytes, leaving no room for anything a decoder holds beside it.
    DecodeBudget budget(static_cast<size_t>(PixelBuffer::StrideFor(W)) * H * 4);
    EXPECT_TRUE(DecodeBytes(baseline));
    EXPECT_FALSE(DecodeBytes(progressive));
}

TEST_F(ImageFiles, BmpFromImageMagickDecodes) {
    // 24-bit rows, bottom-up. (ImageMagick's TGA writer is not used: it marks its rows as starting at
    // the bottom but stores the top row first.)
    std::string bmp = Make(std::string(Opaque) + " -type TrueColor", "picture.bmp", "BMP3:");
    // BMP3: picks the older BMP writer; since 24-bit BMP is lossless, the expected bytes are the
    // source itself reordered, with tolerance 0, not ImageMagick's reading.
    auto fromBmp = DecodeBytes(bmp);
    ASSERT_TRUE(fromBmp);
    ExpectPixels(*fromBmp, SourcePictureBgra(false), 0, "bmp");
}

// Little-endian writers: Put16 keeps the low 16 bits, low byte first, and Put32 is two Put16
// calls, low half first, as BMP, TGA and the private format need.
void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Alpha sits in the top byte as (x * 40 + y) & 255, so (0, 0) has alpha 0 and (1, 0) alpha 40; red
// is x * 31, green y * 53, blue x ^ y. Red and green are unmasked, so they stay single bytes only
// while x * 31 and y * 53 are below 256, as in the sizes used here.
uint32_t PatternPixel(int x, int y) {
    return uint32_t((x * 40 + y) & 255) << 24 | uint32_t(x * 31) << 16 | uint32_t(y * 53) << 8 |
           uint32_t(x ^ y);
}

// A BMP with a 40-byte information header; rows bottom-up for a positive height.
std::string BuildBmp(int width, int heightField, int bitsPerPixel, long long imageSizeField = -1) {
    // A negative heightField means top-down rows, the BMP convention; the row count is its
    // magnitude.
    int height = std::abs(heightField);
    // Rows are padded to a multiple of 4 bytes: width 5 at 24 bits gives (120 + 31) / 32 = 4
    // words, 16 bytes for 15 bytes of pixels. A negative width gives a negative count, clamped to
    // 0, so such a file carries no pixel data.
    int rowBytes = std::max(0, ((bitsPerPixel * width + 31) / 32) * 4);
    std::string pixels;
    for (int row = 0; row < height; ++row) {
        // With a positive height the first stored row is the bottom one, y = height - 1.
        int y = heightField > 0 ? height - 1 - row : row;
        std::string line;
        for (int x = 0; x < std::abs(width); ++x) {
            uint32_t p = PatternPixel(x, y);
            // Only the low bitsPerPixel / 8 bytes of each pattern pixel are stored: blue, green,
            // red and, at 32 bits, alpha; the 16- and 8-bit files store two and one bytes and
            // exist only to be refused.
            for (int b = 0; b < bitsPerPixel / 8; ++b)
                line.push_back(static_cast<char>(p >> (8 * b)));
        }
        line.resize(rowBytes, '\0');
        pixels += line;
    }
    // The 14-byte file header: signature, total size, a reserved word and the pixel data offset
    // 54, which is 14 plus the 40-byte information header that follows.
    std::string bmp = "BM";
    Put32(bmp, static_cast<uint32_t>(54 + pixels.size()));
    Put32(bmp, 0);
    Put32(bmp, 54);
    // Information header: its own size 40, width, signed height, one plane, bits per pixel and
    // compression 0.
    Put32(bmp, 40);
    Put32(bmp, static_cast<uint32_t>(width));
    Put32(bmp, static_cast<uint32_t>(heightField));
    Put16(bmp, 1);
    Put16(bmp, static_cast<uint32_t>(bitsPerPixel));
    Put32(bmp, 0);
    // The image size field is the padded pixel byte count unless a test overrides it, which lets
    // the malformed cases make it 0 or too small.
    Put32(bmp,
          static_cast<uint32_t>(imageSizeField < 0 ? static_cast<long long>(pixels.size()) : imageSizeField));
    Put32(bmp, 2835);
    Put32(bmp, 2835);
    Put32(bmp, 0);
    Put32(bmp, 0);
    return bmp + pixels;
}

// A 32-bit uncompressed TGA, optionally with an image identifier.
std::string BuildTga(int width, int height, bool topDown, const std::string& identifier = "") {
    // Byte 0 is the identifier length and byte 2 the image type, 2 for uncompressed true colour;
    // the colour-map fields stay 0.
    std::string tga;
    tga.push_back(static_cast<char>(identifier.size()));
    tga.push_back(0);
    tga.push_back(2);
    tga.append(5, '\0');
    Put16(tga, 0);
    Put16(tga, 0);
    // Bytes 12 and 13 hold the width and 14 and 15 the height, 16 bits each; byte 16 is the pixel
    // depth.
    Put16(tga, static_cast<uint32_t>(width));
    Put16(tga, static_cast<uint32_t>(height));
    tga.push_back(32);
    // Descriptor: the low nibble 8 gives the alpha bits, and 0x20 is set for a top-left origin.
    tga.push_back(static_cast<char>(topDown ? 0x28 : 0x08));
    tga += identifier;
    // Rows go out in file order, so with a bottom-left origin the first stored row is y = height -
    // 1; each pixel is the pattern's four bytes, blue first.
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            Put32(tga, PatternPixel(x, topDown ? row : height - 1 - row));
    return tga;
}

// An exact match against the pattern; opaque forces alpha 255 for files that store no alpha.
void ExpectPattern(const PixelBuffer& buffer, int width, int height, bool opaque, const std::string& what) {
    ASSERT_EQ(width, buffer.width()) << what;
    ASSERT_EQ(height, buffer.height()) << what;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t expected = PatternPixel(x, y) | (opaque ? 0xFF000000u : 0u);
            ASSERT_EQ(expected, buffer.At(x, y)) << what << " at " << x << "," << y;
        }
}

TEST(ImageDecoding, BmpRowsInEitherOrderGiveTheSamePicture) {
    for (int bits : {24, 32}) {
        // The same 5 by 3 pattern stored bottom-up and top-down must decode to identical pictures.
        auto bottomUp = DecodeBytes(BuildBmp(5, 3, bits));
        auto topDown = DecodeBytes(BuildBmp(5, -3, bits));
        ASSERT_TRUE(bottomUp) << bits;
        ASSERT_TRUE(topDown) << bits;
        // 24-bit pixels become opaque; 32-bit ones keep their fourth byte as alpha, 0 included.
        ExpectPattern(*bottomUp, 5, 3, bits == 24, "bottom-up");
        ExpectPattern(*topDown, 5, 3, bits == 24, "top-down");
        // The shift binds before &: for 32 bits this checks that alpha 0 at (0, 0) is kept rather
        // than made opaque; for 24 bits the mask of 0 makes it pass trivially.
        EXPECT_EQ(0u, topDown->At(0, 0) >> 24 & (bits == 32 ? 0xFF : 0));
    }
}

TEST(ImageDecoding, BmpDecodingLeavesTheCallersBlockAlone) {
    std::string bmp = BuildBmp(4, 4, 24);
    // The copy shows that the input bytes are unchanged after two decodes, which must also give
    // identical values over the whole ValueCount.
    const std::string original = bmp;
    auto first = DecodeBytes(bmp);
    auto second = DecodeBytes(bmp);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(original, bmp);
    EXPECT_TRUE(std::equal(first->pixels(), first->pixels() + first->ValueCount(), second->pixels()));
}

TEST(ImageDecoding, MalformedBmpsAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Dropping the last byte leaves the file-size and image-size fields one byte larger than the
    // data.
    std::string wrongSize = BuildBmp(4, 4, 24);
    wrongSize.pop_back();
    std::string shortRows = BuildBmp(4, 4, 24, 40); // header agrees with the file, rows do not fit
    // Four pixels of 3 bytes make 12-byte rows, so 4 rows need 48 bytes, but only 40 remain after
    // the 54 bytes of headers.
    shortRows.resize(54 + 40);
    const Case cases[] = {
        {"16 bits per pixel", BuildBmp(4, 4, 16)},
        {"8 bits per pixel", BuildBmp(4, 4, 8)},
        {"image size field 0", BuildBmp(4, 4, 24, 0)},
        {"image size differs from the data", wrongSize},
        {"rows longer than the data", shortRows},
        {"zero width", BuildBmp(0, 4, 24)},
        {"zero height", BuildBmp(4, 0, 24)},
        {"negative width", BuildBmp(-4, 4, 24)},
        {"only the file header", BuildBmp(4, 4, 24).substr(0, 20)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(DecodeBytes(c.bytes)) << c.what;
}

TEST(ImageDecoding, TgaOriginDecidesTheRowOrderAndAnIdentifierIsNotRecognised) {
    auto topDown = DecodeBytes(BuildTga(6, 4, true));
    auto bottomUp = DecodeBytes(BuildTga(6, 4, false));
    ASSERT_TRUE(topDown);
    ASSERT_TRUE(bottomUp);
    ExpectPattern(*topDown, 6, 4, false, "top-left origin");
    ExpectPattern(*bottomUp, 6, 4, false, "bottom-left origin");
    std::string withId = BuildTga(6, 4, true, "id");
    EXPECT_EQ(ImageFormat::None, postern::DetectImageFormat(withId.data(), withId.size()));
    EXPECT_FALSE(DecodeBytes(withId));
    std::string depth24 = BuildTga(6, 4, true);
    depth24[16] = 24;
    EXPECT_FALSE(DecodeBytes(depth24));
}

TEST(ImageDecoding, HugeDeclaredDimensionsAreRefusedBeforeAllocating) {
    // Each declares a picture past the limit in a few bytes; a decoder that allocated first would
    // ask for gigabytes (and the sanitizer builds would report it).
    std::string bmp = BuildBmp(1, 1, 32);
    bmp.replace(18, 4, std::string("\x01\x40\x00\x00", 4)); // width 16385
    EXPECT_FALSE(DecodeBytes(bmp));
    std::string tga = BuildTga(1, 1, true);
    // Width bytes 12 and 13 set to 0xFF declare a width of 65535.
    tga[12] = static_cast<char>(0xFF);
    tga[13] = static_cast<char>(0xFF);
    EXPECT_FALSE(DecodeBytes(tga));
    // A 64-byte private-format file built by offset: width 16385 at 20, height 16384 at 24, 16385
    // * 4 at 28, a data size of 16 at 36; byte 34, the compression byte in ZqjFile's layout, is
    // set to 0.
    std::string zqj(64, '\0');
    for (auto [offset, value] : {std::pair{0, postern::ZqjSignature},
                                 {4, postern::ZqjVersion},
                                 {8, 1u},
                                 {16, 48u},
                                 {20, 16385u},
                                 {24, 16384u},
                                 {28, 16385u * 4},
                                 {36, 16u}}) {
        std::string field;
        Put32(field, value);
        zqj.replace(offset, 4, field);
    }
    zqj[34] = 0;
    EXPECT_FALSE(DecodeBytes(zqj));
}

TEST(ImageDecoding, UnknownBytesAreNoImageAndTheBlockStaysTheCallers) {
    // GIF is an image format, just not one the decoder reads; the check after decoding shows that
    // the caller's string is unchanged.
    std::string bytes = "GIF89a\x01\x00\x01\x00";
    EXPECT_EQ(ImageFormat::None, postern::DetectImageFormat(bytes.data(), bytes.size()));
    EXPECT_FALSE(DecodeBytes(bytes));
    EXPECT_EQ("GIF89a", bytes.substr(0, 6));
    EXPECT_EQ(ImageFormat::None, postern::DetectImageFormat("BM", 2)); // shorter than 8 bytes
    EXPECT_FALSE(DecodeImage("/nonexistent/picture.png"));
}

std::unique_ptr<PixelBuffer> RandomPicture(std::mt19937_64& rng, int width, int height) {
    // Created with 0, then every one of the ValueCount values is overwritten by a 64-bit draw cut
    // to 32 bits, so alpha varies freely and a writer must keep all four bytes to pass.
    auto buffer = PixelBuffer::Create(width, height, 0);
    for (size_t i = 0; i < buffer->ValueCount(); ++i)
        buffer->pixels()[i] = static_cast<uint32_t>(rng());
    return buffer;
}

TEST(ImageWriting, LosslessFormatsReadBackTheSamePixels) {
    // The seed comes from the test environment and is printed with every failure, so a failing
    // picture can be made again.
    uint64_t seed = testing_support::TestSeed();
    std::mt19937_64 rng(seed);
    TempDir dir;
    for (int code : {19, 20, 22, 18}) {
        for (auto [width, height] : {std::pair{1, 1}, {5, 3}, {13, 7}}) {
            auto picture = RandomPicture(rng, width, height);
            // The path has no extension: the code alone picks the format to write, and reading
            // back must recognise the file from its content.
            std::string path = dir / ("picture" + std::to_string(code));
            ASSERT_TRUE(postern::SaveImage(*picture, path.c_str(), code)) << code;
            auto back = DecodeImage(path.c_str());
            ASSERT_TRUE(back) << code << " " << width << "x" << height << " seed=" << seed;
            ASSERT_EQ(width, back->width());
            ASSERT_EQ(height, back->height());
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(picture->At(x, y), back->At(x, y)) << code << " seed=" << seed;
            if (code == 18) { // the private format carries the spare pixels too
                EXPECT_TRUE(
                    std::equal(picture->pixels(), picture->pixels() + picture->ValueCount(), back->pixels()));
            }
        }
    }
}

TEST(ImageDecoding, APathIsReadFromDiskOrFromThePackages) {
    TempDir dir;
    std::string bmp = BuildBmp(3, 2, 32);
    // The packed BMP is 32-bit, so its pattern keeps its alpha; the loose one is 24-bit and comes
    // out opaque.
    testing_support::MakeZip(dir.Path(), dir / "skin.zip", {{"images/packed.bmp", bmp}});
    WriteFile(dir / "loose.bmp", BuildBmp(2, 2, 24));
    // Both relative paths below resolve against this base, and the package is added by a name
    // relative to it.
    ASSERT_TRUE(postern::SetBaseDirectory(dir.Path().c_str()));
    ASSERT_TRUE(postern::AddPackage("skin.zip"));
    auto packed = DecodeImage("images/packed.bmp");
    ASSERT_TRUE(packed);
    ExpectPattern(*packed, 3, 2, false, "from the package");
    auto loose = DecodeImage("loose.bmp");
    ASSERT_TRUE(loose);
    ExpectPattern(*loose, 2, 2, true, "from disk");
    EXPECT_FALSE(DecodeImage("images/missing.bmp"));
    // Packages and base directory are process-wide, so they are cleared before the test ends.
    postern::RemoveAllPackages();
    postern::SetBaseDirectory(nullptr);
}

TEST(ImageWriting, JpegIsWrittenOpaqueAtQualityEighty) {
    TempDir dir;
    // 0x20FF8000 is alpha 0x20, red 0xFF, green 0x80, blue 0; JPEG keeps no alpha, so the
    // read-back centre pixel must be 255 there and within 3 of each colour.
    auto picture = PixelBuffer::Create(16, 16, 0x20FF8000);
    std::string path = dir / "picture.jpg";
    ASSERT_TRUE(postern::SaveImage(*picture, path.c_str(), postern::ImageFileJpeg));
    auto back = DecodeImage(path.c_str());
    ASSERT_TRUE(back);
    uint32_t p = back->At(8, 8);
    EXPECT_EQ(0xFFu, p >> 24);
    EXPECT_NEAR(0xFF, (p >> 16) & 0xFF, 3);
    EXPECT_NEAR(0x80, (p >> 8) & 0xFF, 3);
    EXPECT_NEAR(0x00, p & 0xFF, 3);
}

TEST(ImageWriting, AnUnwritablePathFails) {
    auto picture = PixelBuffer::Create(2, 2, 0);
    // Every code, 0 included, must fail when the folder does not exist.
    for (int code : {19, 20, 21, 22, 0})
        EXPECT_FALSE(postern::SaveImage(*picture, "/nonexistent/folder/picture", code)) << code;
    // TGA holds at most 65535 pixels a side.
    auto wide = PixelBuffer::Create(70000, 1, 0);
    TempDir dir;
    // The folder exists here, so the failure can only come from the width of 70000 not fitting
    // TGA's 16-bit field.
    EXPECT_FALSE(postern::SaveImage(*wide, (dir / "wide.tga").c_str(), postern::ImageFileTga));
}

std::string ZqjFile(uint32_t width, uint32_t height, uint8_t compression, const std::string& data,
                    long long dataSizeField = -1) {
    // A 48-byte header of little-endian words: width at 20, height at 24, row bytes
    // StrideFor(width) * 4 at 28, the bytes 4, 32, compression and 0 at 32 to 35, and the data
    // size at 36, with the data straight after.
    std::string file;
    for (uint32_t v : {postern::ZqjSignature, postern::ZqjVersion, 1u, 0u, 48u, width, height,
                       static_cast<uint32_t>(PixelBuffer::StrideFor(static_cast<int>(width)) * 4)})
        Put32(file, v);
    file += std::string{4, 32, static_cast<char>(compression), 0};
    // dataSizeField overrides the declared size so a file can claim more data than it carries.
    Put32(file,
          static_cast<uint32_t>(dataSizeField < 0 ? static_cast<long long>(data.size()) : dataSizeField));
    Put32(file, 0);
    Put32(file, 0);
    return file + data;
}

TEST(ImageDecoding, PrivateFormatStoresRawOrEmptyDataAndRefusesAnOversizedDataField) {
    std::string raw;
    for (uint32_t v : {0x11223344u, 0x55667788u})
        Put32(raw, v);
    // Compression 0 stores pixels raw: two words for a 3 by 2 picture fill only the first two
    // pixels of row 0.
    auto stored = DecodeBytes(ZqjFile(3, 2, 0, raw));
    ASSERT_TRUE(stored);
    EXPECT_EQ(0x11223344u, stored->At(0, 0));
    EXPECT_EQ(0x55667788u, stored->At(1, 0));
    EXPECT_EQ(0u, stored->At(2, 0)); // data shorter than the pixels: the rest stays 0
    EXPECT_EQ(0u, stored->At(0, 1));
    // With compression 2 the same two words are not used and every pixel stays 0.
    auto empty = DecodeBytes(ZqjFile(3, 2, 2, raw));
    ASSERT_TRUE(empty);
    EXPECT_EQ(0u, empty->At(0, 0));
    // Declaring one byte more than the file holds must be refused.
    EXPECT_FALSE(DecodeBytes(ZqjFile(3, 2, 0, raw, raw.size() + 1)));
    EXPECT_FALSE(DecodeBytes(ZqjFile(3, 2, 1, raw))); // not a zlib stream
    std::string badVersion = ZqjFile(3, 2, 0, raw);
    // Flipping the low bit of the version word's first byte makes it declare another version.
    badVersion[4] ^= 1;
    EXPECT_FALSE(DecodeBytes(badVersion));
    EXPECT_FALSE(DecodeBytes(ZqjFile(0, 2, 0, raw)));
}

TEST(ImageDecoding, EveryFormatKeepsToTheDecodeBudget) {
    TempDir dir;
    std::mt19937_64 rng(11);
    auto picture = RandomPicture(rng, 24, 16);
    // The budget in bytes of the decoded buffer: StrideFor(24) pixels per row, 16 rows, 4 bytes a
    // pixel. Exactly that must pass for every format, and one byte less must fail.
    size_t pixelBytes = static_cast<size_t>(PixelBuffer::StrideFor(24)) * 16 * 4;
    for (int code : {19, 20, 21, 22, 18}) {
        std::string path = dir / ("picture" + std::to_string(code));
        ASSERT_TRUE(postern::SaveImage(*picture, path.c_str(), code));
        std::string bytes = ReadFile(path);
        {
            DecodeBudget exact(pixelBytes);
            EXPECT_TRUE(DecodeBytes(bytes)) << "format " << code << " within the budget";
        }
        // Declared in the loop body, so it restores the default at the end of each pass; the check
        // after the loop depends on that.
        DecodeBudget short_(pixelBytes - 1);
        EXPECT_FALSE(DecodeBytes(bytes)) << "format " << code << " one byte over the budget";
    }
    EXPECT_EQ(postern::DefaultImageDecodeBudget, postern::ImageDecodeBudget());
}

// Within the size limit but far beyond the default budget: the private format declared a gigabyte in
// 49 bytes (its pixels stay 0 with compression 2), and got it.
TEST(ImageDecoding, TheDefaultBudgetRefusesAGigabyteFromAFewBytes) {
    // 16384 * 16384 pixels at 4 bytes each is 1073741824 bytes, declared by a 48-byte header and a
    // single data byte.
    std::string zqj = ZqjFile(16384, 16384, 2, std::string(1, '\0'));
    ASSERT_EQ(49u, zqj.size());
    EXPECT_FALSE(DecodeBytes(zqj));
}

TEST(ImageDecoding, TruncatedFilesOfEveryFormatAreRefused) {
    TempDir dir;
    std::mt19937_64 rng(7);
    auto picture = RandomPicture(rng, 24, 16);
    for (int code : {19, 20, 21, 22, 18}) {
        std::string path = dir / ("whole" + std::to_string(code));
        ASSERT_TRUE(postern::SaveImage(*picture, path.c_str(), code));
        std::string whole = ReadFile(path);
        ASSERT_TRUE(DecodeBytes(whole)) << code;
        // Every prefix that cuts into the header or the pixel data. A JPEG may lose its final
        // end-of-image marker and still be whole; everything before it must be refused.
        size_t keepable = code == postern::ImageFileJpeg ? 2 : 0;
        for (size_t length = 1; length + keepable < whole.size(); ++length) {
            std::string cut = whole.substr(0, length);
            EXPECT_FALSE(DecodeBytes(cut))
                << "format " << code << " cut to " << length << " of " << whole.size();
        }
    }
}

TEST(ScratchBlock, HandsOutOneBlockAtATimeAndKeepsItsMemory) {
    postern::ScratchBlock scratch(64);
    // A request for 0 bytes gets no block.
    EXPECT_EQ(nullptr, scratch.Acquire(0));
    auto* small = static_cast<uint8_t*>(scratch.Acquire(10));
    ASSERT_NE(nullptr, small);
    // A fresh small block reads 0 at the last byte requested.
    EXPECT_EQ(0, small[9]);
    EXPECT_EQ(nullptr, scratch.Acquire(10)); // already handed out
    small[0] = 42;
    scratch.Release();
    // Any request up to the small block's 64 bytes reuses it, contents included, so the 42 written
    // earlier is still there.
    EXPECT_EQ(small, scratch.Acquire(64)); // the small block again, kept
    EXPECT_EQ(42, small[0]);
    scratch.Release();
    // 1000 bytes exceeds the small size, so a separate large block of exactly that size is made.
    void* large = scratch.Acquire(1000);
    ASSERT_NE(nullptr, large);
    EXPECT_EQ(1000u, scratch.largeSize());
    scratch.Release();
    EXPECT_EQ(large, scratch.Acquire(500)); // big enough: reused
    scratch.Release();
    // 5000 exceeds the kept 1000-byte block, which is replaced by one of 5000; sizeInUse reports
    // the handed-out block's size until Release.
    ASSERT_NE(nullptr, scratch.Acquire(5000));
    EXPECT_EQ(5000u, scratch.largeSize());
    EXPECT_EQ(5000u, scratch.sizeInUse());
    scratch.Release();
    EXPECT_EQ(0u, scratch.sizeInUse());
    // While a lease of even one byte is held on the shared decode scratch, its small block must be
    // 524288 bytes, 512 KiB.
    EXPECT_EQ(524288u, [] {
        postern::ScratchLease lease(postern::DecodeScratch(), 1);
        return postern::DecodeScratch().smallSize();
    }());
}

} // namespace

namespace {

// The PNG conformance images: outside data, read where they lie (beside the checkout, or where
// POSTERN_SHARED_TESTDATA points) and skipped when absent.
std::string SharedTestData() {
    // The environment variable wins over the compiled-in POSTERN_SHARED_TESTDATA.
    const char* overridden = std::getenv("POSTERN_SHARED_TESTDATA");
    return overridden != nullptr ? overridden : POSTERN_SHARED_TESTDATA;
}

std::vector<std::filesystem::path> PngsIn(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    // The error code keeps a missing folder from throwing: iteration then yields nothing and the
    // caller gets an empty list.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".png")
            files.push_back(entry.path());
    // Sorted so the files are checked in the same order on every run.
    std::sort(files.begin(), files.end());
    return files;
}

// The same PNG without the chunks that make ImageMagick correct colours (gamma, chromaticities,
// profiles): the decoder leaves samples as stored, so the oracle must too.
std::string WithoutColourChunks(const std::string& png) {
    std::string out = png.substr(0, 8);
    size_t at = 8;
    // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, 12 bytes
    // plus the length; the walk stops once fewer than 12 bytes remain.
    while (at + 12 <= png.size()) {
        uint32_t length = uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                          uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
        std::string type = png.substr(at + 4, 4);
        size_t whole = 12 + static_cast<size_t>(length);
        // Kept chunks are copied whole, CRC included, so the result stays a well-formed PNG.
        if (type != "gAMA" && type != "cHRM" && type != "sRGB" && type != "iCCP")
            out += png.substr(at, whole);
        at += whole;
    }
    return out;
}

TEST(PngConformance, SuiteImagesDecodeLikeImageMagickAndInterlacedOnesAreRefused) {
    // The interlaced subfolder is appended so both kinds go through one loop, which tells them
    // apart by byte 28.
    auto files = PngsIn(SharedTestData() + "/png/pngsuite");
    auto interlaced = PngsIn(SharedTestData() + "/png/pngsuite/interlaced");
    files.insert(files.end(), interlaced.begin(), interlaced.end());
    if (files.empty() || !HaveImageMagick())
        GTEST_SKIP() << "no conformance images or no ImageMagick";
    TempDir dir;
    for (const auto& file : files) {
        std::string bytes = ReadFile(file.string());
        ASSERT_GT(bytes.size(), 29u);
        auto buffer = DecodeBytes(bytes);
        // A non-zero IHDR interlace method must be refused; nothing else is checked for such
        // files.
        if (bytes[28] != 0) {
            EXPECT_FALSE(buffer) << file << " is interlaced";
            continue;
        }
        ASSERT_TRUE(buffer) << file;
        std::string out = dir / "oracle.bgra";
        // ImageMagick reads the copy without colour chunks, while the decoder was given the
        // original bytes.
        WriteFile(dir / "plain.png", WithoutColourChunks(bytes));
        ASSERT_EQ(0,
                  RunCommand(std::string(ImageMagick) + " " + dir / "plain.png" + " -depth 8 bgra:" + out));
        std::string oracle = ReadFile(out);
        ASSERT_EQ(static_cast<size_t>(buffer->width()) * buffer->height() * 4, oracle.size()) << file;
        // 16-bit samples: the decoder keeps the high byte, ImageMagick rounds; they differ by at most 1.
        int tolerance = bytes[24] == 16 ? 1 : 0;
        int worst = 0;
        for (int y = 0; y < buffer->height(); ++y) {
            const auto* row = reinterpret_cast<const uint8_t*>(buffer->Row(y));
            for (int i = 0; i < buffer->width() * 4; ++i)
                worst = std::max(
                    worst,
                    std::abs(static_cast<uint8_t>(oracle[size_t(y) * buffer->width() * 4 + i]) - row[i]));
        }
        EXPECT_LE(worst, tolerance) << file;
    }
}

TEST(PngConformance, MoreCombinationsDecodeAndMalformedFilesAreSurvived) {
    auto files = PngsIn(SharedTestData() + "/png/testpngs");
    if (files.empty())
        GTEST_SKIP() << "no conformance images";
    for (const auto& file : files) {
        std::string bytes = ReadFile(file.string());
        auto buffer = DecodeBytes(bytes);
        // Each file here must decode exactly when it is long enough to have an interlace byte and
        // that byte is 0.
        EXPECT_EQ(bytes.size() > 28 && bytes[28] == 0, buffer != nullptr) << file;
    }
    // Refused or decoded, but never a crash or a read past the data (the sanitizer builds watch).
    for (const char* folder : {"/png/testpngs/crashers", "/png/testpngs/badpal"})
        for (const auto& file : PngsIn(SharedTestData() + folder)) {
            std::string bytes = ReadFile(file.string());
            auto buffer = DecodeBytes(bytes);
            if (buffer) {
                // A decoded file must at least have a positive width.
                EXPECT_GT(buffer->width(), 0) << file;
            }
        }
}

} // namespace
