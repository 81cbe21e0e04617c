// DecodeImage against the same libraries driven directly (libpng's simplified API to BGRA, TurboJPEG
// to BGRA, zlib's uncompress) and against stb_image for BMP and TGA, on pictures made here.
#include "BenchReport.h"
#include "BenchTiming.h"

#include "res/ImageFile.h"
#include "res/PixelBuffer.h"

#include <png.h>
#include <stb_image.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using postern::PixelBuffer;

namespace {

// Every generated picture is 1920 by 1080, so a decoded picture holds 8,294,400 bytes at four per
// pixel.
constexpr int W = 1920, H = 1080;

// Time budget handed to bench::Compare for each measurement, shortened when POSTERN_BENCH_QUICK is
// set.
double MinSeconds() {
    return std::getenv("POSTERN_BENCH_QUICK") != nullptr ? 0.02 : 0.3;
}

// A skin-like picture: flat and gradient areas, runs of opaque and clear pixels, soft edges.
std::unique_ptr<PixelBuffer> SkinPicture() {
    auto picture = PixelBuffer::Create(W, H, 0);
    std::mt19937 rng(5);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The picture splits into 97 by 61 cells, and every third diagonal of cells is clear:
            // at x=0,y=0 the sum is 0, so the pixel is clear; at x=97,y=0 it is 1, so it is
            // opaque.
            bool inside = ((x / 97 + y / 61) % 3) != 0;
            uint32_t alpha = inside ? 255 : 0;
            // Three-pixel bands at an opaque cell's left and top edges get partial alpha from the
            // position in the cell, e.g. x=98,y=0 gives 96+1*20=116.
            if (inside && (x % 97 < 3 || y % 61 < 3))
                alpha = 96 + (x % 97 + y % 61) * 20;
            // Red and green are horizontal and vertical gradients; blue steps once per cell
            // column, e.g. x=300 gives 3*40=120.
            uint32_t r = (x * 255 / W), g = (y * 255 / H), b = ((x / 97) * 40) & 255;
            picture->At(x, y) = alpha << 24 | r << 16 | g << 8 | b;
        }
    return picture;
}

// A photo-like picture: smooth shapes with grain.
std::unique_ptr<PixelBuffer> PhotoPicture() {
    auto picture = PixelBuffer::Create(W, H, 0);
    std::mt19937 rng(6);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            auto channel = [&](double phase) {
                // Each channel is a wave around 128 plus grain from -12 to 11, clamped to 0..255;
                // the phase shifts the three channels apart.
                double v =
                    128 + 90 * std::sin(x * 0.011 + phase) * std::cos(y * 0.017 - phase) + (rng() % 24) - 12;
                return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0));
            };
            picture->At(x, y) = 0xFF000000u | channel(0) << 16 | channel(1.3) << 8 | channel(2.1);
        }
    return picture;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the picture through SaveImage with the given format code and returns the bytes written,
// ending the program if the write fails.
std::string Saved(const PixelBuffer& picture, int code, const std::string& folder) {
    std::string path = folder + "/picture" + std::to_string(code);
    if (!postern::SaveImage(picture, path.c_str(), code)) {
        std::fprintf(stderr, "decode_bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    return ReadAll(path);
}

// A palette PNG written by libpng's simplified API from 256 colours.
std::string PalettePng(const PixelBuffer& skin) {
    std::vector<uint8_t> colours(256 * 4), indices(static_cast<size_t>(W) * H);
    // A made-up 256-entry RGBA palette whose first 16 entries are fully clear and the rest opaque,
    // e.g. entry 127 is (127, 128, 121, 255).
    for (int i = 0; i < 256; ++i) {
        colours[i * 4] = static_cast<uint8_t>(i);
        colours[i * 4 + 1] = static_cast<uint8_t>(255 - i);
        colours[i * 4 + 2] = static_cast<uint8_t>(i * 7);
        colours[i * 4 + 3] = static_cast<uint8_t>(i < 16 ? 0 : 255);
    }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            indices[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>(skin.At(x, y) >> 8);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = W;
    image.height = H;
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    image.colormap_entries = 256;
    png_alloc_size_t size = 0;
    // The first call passes no buffer and only reports the size needed. The second writes into a
    // string of that size, which is then trimmed to what was written.
    png_image_write_to_memory(&image, nullptr, &size, 0, indices.data(), 0, colours.data());
    std::string png(size, '\0');
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, indices.data(), 0, colours.data())) {
        std::fprintf(stderr, "decode_bench: palette PNG: %s\n", image.message);
        std::exit(1);
    }
    png.resize(size);
    return png;
}

std::string Jpeg420(const PixelBuffer& photo) {
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Compresses the BGRA pixels at quality 85 with 4:2:0 chroma subsampling, using the buffer's
    // own row stride; TurboJPEG allocates out, which tjFree releases once the bytes are copied.
    if (tjCompress2(handle, reinterpret_cast<const unsigned char*>(photo.pixels()), W, photo.strideBytes(), H,
                    TJPF_BGRA, &out, &size, TJSAMP_420, 85, 0) != 0) {
        std::fprintf(stderr, "decode_bench: JPEG: %s\n", tjGetErrorStr2(handle));
        std::exit(1);
    }
    std::string jpeg(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    return jpeg;
}

// A 24-bit bottom-up BMP.
std::string Bmp24(const PixelBuffer& photo) {
    // Rows are padded to a multiple of 4 bytes; at width 1920 that is (46080+31)/32*4 = 5760,
    // exactly three bytes per pixel, so there is no padding.
    int rowBytes = ((24 * W + 31) / 32) * 4;
    // 54 bytes of headers, 14 for the file header and 40 for the info header, come before the
    // pixel rows.
    std::string bmp(54 + static_cast<size_t>(rowBytes) * H, '\0');
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<uint32_t>(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, W);
    // A positive height marks bottom-up row order; the compression field at offset 30 stays zero,
    // meaning uncompressed pixels.
    put32(22, H);
    bmp[26] = 1;
    bmp[28] = 24;
    put32(34, static_cast<uint32_t>(rowBytes) * H);
    for (int y = 0; y < H; ++y) {
        // Picture row y goes to file row H-1-y, so the top row lands last.
        char* row = &bmp[54 + static_cast<size_t>(H - 1 - y) * rowBytes];
        for (int x = 0; x < W; ++x) {
            uint32_t p = photo.At(x, y);
            // Blue, green and red come from the low three bytes of the pixel; alpha is dropped.
            row[x * 3] = static_cast<char>(p);
            row[x * 3 + 1] = static_cast<char>(p >> 8);
            row[x * 3 + 2] = static_cast<char>(p >> 16);
        }
    }
    return bmp;
}

// Seconds per decode for our call and for the anchor.
struct Result {
    std::string name;
    double ours, anchor;
};

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "decode_bench: %s failed\n", what);
        std::exit(1);
    }
}

} // namespace

int main() {
    char folder[] = "/tmp/decode-bench-XXXXXX";
    // mkdtemp replaces the X characters of folder in place.
    Check(mkdtemp(folder) != nullptr, "temporary folder");
    auto skin = SkinPicture();
    auto photo = PhotoPicture();
    const std::string png = Saved(*skin, postern::ImageFilePng, folder);
    const std::string palette = PalettePng(*skin);
    const std::string jpeg = Jpeg420(*photo);
    const std::string bmp32 = Saved(*skin, postern::ImageFileBmp, folder);
    const std::string bmp24 = Bmp24(*photo);
    const std::string tga = Saved(*skin, postern::ImageFileTga, folder);
    const std::string zqj = Saved(*skin, 18, folder);
    // Every file has been read into memory by now, so the folder is removed before any timing.
    std::string command = std::string("rm -rf ") + folder;
    Check(std::system(command.c_str()) == 0, "cleaning up");

    // Each of these makes the call that decodes the bytes once.
    auto ours = [](const std::string& bytes) -> std::function<void()> {
        // Captures bytes by reference; the strings live in main past every measurement.
        return [&bytes] {
            auto picture = postern::DecodeImage(bytes.data(), bytes.size());
            Check(picture != nullptr, "DecodeImage");
        };
    };
    auto libpng = [](const std::string& bytes) -> std::function<void()> {
        return [&bytes] {
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            Check(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()),
                  "png_image_begin_read");
            // Asking for BGRA makes libpng convert both the RGBA and the palette picture to the
            // same layout.
            image.format = PNG_FORMAT_BGRA;
            // The output buffer is allocated and freed inside each timed call.
            std::unique_ptr<uint8_t[]> out(new uint8_t[PNG_IMAGE_SIZE(image)]);
            Check(png_image_finish_read(&image, nullptr, out.get(), 0, nullptr), "png_image_finish_read");
        };
    };
    auto stb = [](const std::string& bytes) -> std::function<void()> {
        return [&bytes] {
            int w = 0, h = 0, n = 0;
            stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                                    static_cast<int>(bytes.size()), &w, &h, &n, 4);
            Check(pixels != nullptr, "stbi_load_from_memory");
            stbi_image_free(pixels);
        };
    };
    // One decompressor serves every JPEG call.
    tjhandle decompressor = tjInitDecompress();
    auto turbo = [&](const std::string& bytes) -> std::function<void()> {
        return [&bytes, &decompressor] {
            int w = 0, h = 0, subsampling = 0, colourspace = 0;
            const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
            // The header gives width and height to size the BGRA output; the pitch of 0 below
            // means width times 4.
            Check(tjDecompressHeader3(decompressor, data, bytes.size(), &w, &h, &subsampling, &colourspace) ==
                      0,
                  "tjDecompressHeader3");
            std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(w) * h * 4]);
            Check(tjDecompress2(decompressor, data, bytes.size(), out.get(), w, 0, h, TJPF_BGRA, 0) == 0,
                  "tjDecompress2");
        };
    };
    auto inflate = [](const std::string& bytes) -> std::function<void()> {
        uint32_t packed = 0, stride = 0, height = 0;
        // Three header fields are read once, outside the timed call, so only inflation is timed:
        // packed is the compressed length, and stride and height size the output.
        std::memcpy(&packed, bytes.data() + 36, 4);
        std::memcpy(&stride, bytes.data() + 28, 4);
        std::memcpy(&height, bytes.data() + 24, 4);
        return [&bytes, packed, stride, height] {
            // The compressed data starts at byte 48 and runs for packed bytes.
            uLongf size = static_cast<uLongf>(stride) * height;
            std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
            Check(uncompress(out.get(), &size, reinterpret_cast<const Bytef*>(bytes.data()) + 48, packed) ==
                      Z_OK,
                  "uncompress");
        };
    };

    std::printf("pictures %dx%d: png %zu bytes, palette png %zu, jpeg 4:2:0 %zu, bmp24 %zu, bmp32 %zu, tga "
                "%zu, zqj %zu\n",
                W, H, png.size(), palette.size(), jpeg.size(), bmp24.size(), bmp32.size(), tga.size(),
                zqj.size());
    auto measure = [](const char* name, const std::function<void()>& mine,
                      const std::function<void()>& anchor) {
        // Ours and the anchors run the same library code for most of the work, so the two lie close
        // together: more rounds than the default keep the ratios from flipping within the noise. Both
        // decode on this thread, so its CPU time is the measure.
        auto [oursTime, anchorTime] =
            bench::Compare(mine, anchor, MinSeconds(), 21, bench::TimeBase::ThreadCpu);
        return Result{name, oursTime, anchorTime};
    };
    // Decoders that hand the work to a library: the time ratio may be at most 1.05, e.g. ours at
    // 10.0 ms against 9.8 ms gives 1.020 and passes.
    std::vector<Result> library = {
        measure("png_skin_rgba", ours(png), libpng(png)),
        measure("png_palette", ours(palette), libpng(palette)),
        measure("jpeg_420", ours(jpeg), turbo(jpeg)),
        measure("zqj", ours(zqj), inflate(zqj)),
    };
    for (const Result& r : library) {
        std::printf("%-16s ours %8.2f ms   direct library %8.2f ms   time ratio %.3f\n", r.name.c_str(),
                    r.ours * 1e3, r.anchor * 1e3, r.ours / r.anchor);
        bench::AddGoal("decode_" + r.name + "_time_vs_library", r.ours / r.anchor, "<=", 1.05);
    }
    // Bytes of one decoded picture, 8,294,400, used to turn decode time into throughput.
    const double pictureBytes = static_cast<double>(W) * H * 4;
    // Formats stored as plain pixels, measured against stb_image.
    std::vector<Result> raw = {
        measure("bmp24", ours(bmp24), stb(bmp24)),
        measure("bmp32", ours(bmp32), stb(bmp32)),
        measure("tga", ours(tga), stb(tga)),
    };
    for (const Result& r : raw) {
        // E.g. 4 ms per decode gives 8294400 / 0.004 / 1e9 = 2.07 GB/s, just over the 2.0 goal.
        double gigabytes = pictureBytes / r.ours / 1e9;
        std::printf("%-16s ours %8.2f ms (%.2f GB/s of pixels)   stb_image %8.2f ms   time ratio %.3f\n",
                    r.name.c_str(), r.ours * 1e3, gigabytes, r.anchor * 1e3, r.ours / r.anchor);
        bench::AddGoal("decode_" + r.name + "_gb_per_s", gigabytes, ">=", 2.0);
        // A ratio of at most 0.5 asks ours to take no more than half of stb_image's time.
        bench::AddGoal("decode_" + r.name + "_time_vs_stb", r.ours / r.anchor, "<=", 0.5);
    }
    // Destroyed only now, because the turbo closure used it through every JPEG measurement.
    tjDestroy(decompressor);
    bench::PrintGoals();
    return 0;
}
