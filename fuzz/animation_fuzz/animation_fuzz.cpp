// Feeds bytes to the packed animation reader. Invariants: a parsed animation has between 1 and the
// frame limit of frames, exactly as many as it claims, every name within its limit (plus the group a
// bare name gets), and writing it back and reading that again gives the same animation.
#include "res/Animation.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace postern;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "animation_fuzz: invariant broken: %s\n", what);
        std::abort();
    }
}

bool SameFrames(const Animation& a, const Animation& b) {
    if (a.frames.size() != b.frames.size() || a.width != b.width || a.height != b.height ||
        a.clipFlag != b.clipFlag)
        return false;
    for (size_t i = 0; i < a.frames.size(); ++i) {
        const AnimationFrame& x = *a.frames[i];
        const AnimationFrame& y = *b.frames[i];
        if (x.frameName != y.frameName || x.imageName != y.imageName || x.soundName != y.soundName ||
            x.x != y.x || x.y != y.y || x.width != y.width || x.height != y.height || x.flag != y.flag ||
            x.pointX != y.pointX || x.pointY != y.pointY || x.value != y.value)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    auto animation = ParsePackedAnimation(data, size, "fuzz", &why);
    if (!animation) {
        Check(!why.empty(), "a refusal says why");
        return 0;
    }
    Check(animation->FrameCount() >= 1 && animation->FrameCount() <= MaxAnimationFrames,
          "frame count in range");
    Check(animation->frames.size() == animation->FrameCount(), "as many frames as claimed");
    const size_t fullLimit = std::strlen(DefaultGroupName) + 1 + AnimationNameLimit;
    for (const auto& frame : animation->frames) {
        Check(frame->frameName.size() <= AnimationNameLimit, "frame name within its field");
        Check(!frame->imageName.empty() && frame->imageName.size() <= fullLimit,
              "image name within its field");
        Check(frame->soundName.size() <= fullLimit, "sound name within its field");
        Check(frame->imageName.find('.') != std::string::npos, "image names are full names");
    }
    // Names read back are already full, so writing and reading again must change nothing, as long as
    // qualifying did not take a name past what the file's fields keep.
    bool fits = true;
    for (const auto& frame : animation->frames)
        fits = fits && frame->imageName.size() <= AnimationNameLimit &&
               frame->soundName.size() <= AnimationNameLimit;
    std::string written = WritePackedAnimation(*animation);
    auto again = ParsePackedAnimation(written.data(), written.size(), "fuzz again", &why);
    Check(again != nullptr, "a written animation reads back");
    Check(!fits || SameFrames(*animation, *again), "a written animation reads back the same");
    return 0;
}
