// The blit modes, fills and tiling against pixman on the same pictures, and the largest blend against
// the memory bandwidth memcpy reaches in the same run. Throughput is megapixels per second; every
// goal is a ratio (ours / pixman, or our bandwidth / memcpy's).
#include "BenchReport.h"
#include "BenchTiming.h"

#include "res/PixelBuffer.h"
#include "res/PixelKernels.h"

#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using postern::PixelBuffer;

namespace {

double MinSeconds() {
    return std::getenv("POSTERN_BENCH_QUICK") != nullptr ? 0.01 : 0.15;
}

// Seconds per call of ours and of the anchor, timed side by side in the thread's CPU time: both
// run on this thread, and on a shared core the wall clock mostly measured the other programs.
std::pair<double, double> Compare(const std::function<void()>& ours, const std::function<void()>& theirs,
                                  int rounds = 7) {
    return bench::Compare(ours, theirs, MinSeconds(), rounds, bench::TimeBase::ThreadCpu);
}

enum class Alpha { Random, SkinLike };

// Random alpha: every pixel its own. Skin-like: runs of opaque and clear pixels with short soft
// edges, as in window frames and buttons.
void FillPicture(PixelBuffer& buffer, Alpha alpha, uint64_t seed) {
    std::mt19937_64 rng(seed);
    for (int y = 0; y < buffer.height(); ++y) {
        uint32_t* row = buffer.Row(y);
        int x = 0;
        while (x < buffer.stride()) {
            if (alpha == Alpha::Random) {
                row[x++] = static_cast<uint32_t>(rng());
                continue;
            }
            int run = 8 + static_cast<int>(rng() % 120);
            uint32_t a = (rng() % 3 == 0) ? 0 : 255;
            for (int i = 0; i < run && x < buffer.stride(); ++i, ++x)
                row[x] = a << 24 | (static_cast<uint32_t>(rng()) & 0xFFFFFF);
            for (int i = 0; i < 3 && x < buffer.stride(); ++i, ++x) // a soft edge
                row[x] =
                    static_cast<uint32_t>(rng() % 255 + 1) << 24 | (static_cast<uint32_t>(rng()) & 0xFFFFFF);
        }
    }
}

struct Pictures {
    std::unique_ptr<PixelBuffer> src, ours, theirs;
    pixman_image_t* srcImage = nullptr;
    pixman_image_t* theirsImage = nullptr;

    Pictures(int w, int h, Alpha alpha) {
        src = PixelBuffer::Create(w, h, 0);
        ours = PixelBuffer::Create(w, h, 0);
        theirs = PixelBuffer::Create(w, h, 0);
        FillPicture(*src, alpha, 1);
        FillPicture(*ours, Alpha::Random, 2);
        std::memcpy(theirs->pixels(), ours->pixels(), ours->ValueCount() * 4);
        srcImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, src->pixels(), src->strideBytes());
        theirsImage =
            pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, theirs->pixels(), theirs->strideBytes());
    }
    ~Pictures() {
        pixman_image_unref(srcImage);
        pixman_image_unref(theirsImage);
    }
};

const char* AlphaName(Alpha alpha) {
    return alpha == Alpha::Random ? "random" : "skin";
}

void Report(const std::string& name, int w, int h, double ours, double theirs, double goal) {
    double megapixels = static_cast<double>(w) * h / 1e6;
    std::printf("%-34s ours %9.1f Mpx/s   pixman %9.1f Mpx/s   ratio %.2f\n", name.c_str(), megapixels / ours,
                megapixels / theirs, theirs / ours);
    bench::AddGoal(name + "_vs_pixman", theirs / ours, ">=", goal);
}

std::string SizeName(int w, int h) {
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d", w, h);
    return text;
}

} // namespace

int main() {
    std::printf("pixel kernels: %s\n", postern::ActivePixelKernels().name);
    const bool quick = std::getenv("POSTERN_BENCH_QUICK") != nullptr;
    struct Size {
        int w, h;
    };
    std::vector<Size> sizes = {{64, 64}, {256, 256}, {397, 286}, {1920, 1080}, {4096, 4096}};
    if (quick)
        sizes = {{64, 64}, {397, 286}, {1920, 1080}};

    for (Alpha alpha : {Alpha::Random, Alpha::SkinLike}) {
        for (Size size : sizes) {
            int w = size.w, h = size.h;
            Pictures p(w, h, alpha);
            std::string suffix = "_";
            suffix += SizeName(w, h);
            suffix += '_';
            suffix += AlphaName(alpha);
            auto [ours, theirs] = Compare([&] { p.ours->Blend(0, 0, *p.src, 0, 0, w, h); },
                                          [&] {
                                              pixman_image_composite32(PIXMAN_OP_OVER, p.srcImage, nullptr,
                                                                       p.theirsImage, 0, 0, 0, 0, 0, 0, w, h);
                                          });
            Report("blend" + suffix, w, h, ours, theirs, 1.0);
            if (w == 397 || w == 4096)
                continue; // the window size and the largest are for Blend and the bandwidth goal only
            std::tie(ours, theirs) =
                Compare([&] { p.ours->Add(0, 0, *p.src, 0, 0, w, h, 255); },
                        [&] {
                            pixman_image_composite32(PIXMAN_OP_ADD, p.srcImage, nullptr, p.theirsImage, 0, 0,
                                                     0, 0, 0, 0, w, h);
                        });
            Report("add" + suffix, w, h, ours, theirs, 1.0);
            // A 64 x 64 tile of the source repeated over the whole destination.
            auto tile = PixelBuffer::Create(64, 64, 0);
            FillPicture(*tile, alpha, 3);
            pixman_image_t* tileImage =
                pixman_image_create_bits(PIXMAN_a8r8g8b8, 64, 64, tile->pixels(), tile->strideBytes());
            pixman_image_set_repeat(tileImage, PIXMAN_REPEAT_NORMAL);
            // Tile composites every copy of the tile over the destination, as pixman's repeating OVER
            // does; a repeating copy (SRC), which never looks at alpha, is shown for context only.
            std::tie(ours, theirs) = Compare(
                [&] {
                    p.ours->Tile({0, 0, w, h}, *tile, 255, 0, 0, 64, 64);
                },
                [&] {
                    pixman_image_composite32(PIXMAN_OP_OVER, tileImage, nullptr, p.theirsImage, 0, 0, 0, 0, 0,
                                             0, w, h);
                });
            Report("tile" + suffix, w, h, ours, theirs, 1.0);
            double copy = Compare(
                              [&] {
                                  pixman_image_composite32(PIXMAN_OP_SRC, tileImage, nullptr, p.theirsImage,
                                                           0, 0, 0, 0, 0, 0, w, h);
                              },
                              [] {})
                              .first;
            std::printf("%-34s pixman repeating copy %9.1f Mpx/s (context, no goal)\n",
                        ("tile" + suffix).c_str(), static_cast<double>(w) * h / 1e6 / copy);
            pixman_image_unref(tileImage);
        }
    }

    // Fills do not depend on the content. The smallest is over in a fraction of a microsecond and
    // lies close to pixman's: more rounds keep it from flipping within the noise.
    for (Size size : sizes) {
        if (size.w == 397)
            continue;
        int w = size.w, h = size.h;
        Pictures p(w, h, Alpha::Random);
        auto [ours, theirs] = Compare(
            [&] {
                p.ours->FillRect({0, 0, w, h}, 0x80402010);
            },
            [&] { pixman_fill(p.theirs->pixels(), p.theirs->stride(), 32, 0, 0, w, h, 0x80402010); },
            w == 64 ? 31 : 7);
        Report("fill_" + SizeName(w, h), w, h, ours, theirs, 1.0);
    }

    // Blend at the largest size against the bandwidth memcpy reaches: a blend moves 12 bytes a pixel
    // (source read, destination read and written), memcpy 2 bytes for every byte copied.
    {
        int w = quick ? 1920 : 4096, h = quick ? 1080 : 4096;
        Pictures p(w, h, Alpha::Random);
        size_t bytes = p.src->ValueCount() * 4;
        std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
        auto [blend, copy] = Compare([&] { p.ours->Blend(0, 0, *p.src, 0, 0, w, h); },
                                     [&] { std::memcpy(to.data(), from.data(), bytes); });
        double memcpyBandwidth = 2.0 * bytes / copy / 1e9;
        double blendBandwidth = 12.0 * w * h / blend / 1e9;
        std::printf("%-34s memcpy %.2f GB/s   blend %.2f GB/s (12 bytes per pixel)\n",
                    ("bandwidth_" + SizeName(w, h)).c_str(), memcpyBandwidth, blendBandwidth);
        bench::AddGoal("blend_" + SizeName(w, h) + "_bandwidth_vs_memcpy", blendBandwidth / memcpyBandwidth,
                       ">=", 0.8);
    }

    // The stretch goal: AVX2 Blend at 1.8 times pixman. Only meaningful where AVX2 is the table.
    if (std::strcmp(postern::ActivePixelKernels().name, "avx2") == 0) {
        Pictures p(1920, 1080, Alpha::Random);
        auto [ours, theirs] =
            Compare([&] { p.ours->Blend(0, 0, *p.src, 0, 0, 1920, 1080); },
                    [&] {
                        pixman_image_composite32(PIXMAN_OP_OVER, p.srcImage, nullptr, p.theirsImage, 0, 0, 0,
                                                 0, 0, 0, 1920, 1080);
                    });
        bench::AddGoal("blend_avx2_1920x1080_random_stretch_vs_pixman", theirs / ours, ">=", 1.8);
        if (postern::SelectPixelKernels("sse2")) {
            double sse2 = Compare([&] { p.ours->Blend(0, 0, *p.src, 0, 0, 1920, 1080); }, [] {}).first;
            std::printf("blend 1920x1080 random: sse2 %.1f Mpx/s, avx2 %.1f Mpx/s\n",
                        1920 * 1080 / sse2 / 1e6, 1920 * 1080 / ours / 1e6);
            postern::SelectPixelKernels("avx2");
        }
    }
    bench::PrintGoals();
    return 0;
}
