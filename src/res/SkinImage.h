#pragma once
// The frame sequence a widget shows as its background: frames taken from a range of an animation, a
// current frame, and a small tick-driven animation state advanced once per host frame.
#include <cstddef>
#include <cstdint>
#include <deque>

namespace postern {

class PixelBuffer;

// A sound of the audio back end. The back end is off in this system: no frame ever carries one.
using SoundHandle = const void*;

struct SkinFrame {
    const PixelBuffer* image = nullptr; // owned by the resource catalogue
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t flag = 0;
    int32_t pointX = 0;
    int32_t pointY = 0;
    int32_t delay = 0; // ticks the frame stays current during an animation
    SoundHandle sound = nullptr;
};

// The process-wide free list of frame records. Records are never freed one by one: a returned record
// waits for the next Take. Any thread may use it.
class FramePool {
public:
    // A record with every field 0: a returned one when there is one, else a new one.
    static SkinFrame* Take();
    static void Return(SkinFrame* frame);
    // Records made so far and records waiting on the list.
    static size_t AllocatedCount();
    static size_t FreeCount();
};

class SkinImage {
public:
    SkinImage();
    ~SkinImage();
    SkinImage(const SkinImage&) = delete;
    SkinImage& operator=(const SkinImage&) = delete;

    // Returns every frame to the pool and goes back to a still, empty image.
    void ResetFrames();
    // Makes a frame current (the index wraps around in both directions) and restarts its countdown.
    // quiet: no sound. force: marks the image changed even when the frame stays the same. The new index;
    // 0 without frames.
    int SelectFrame(int index, bool quiet, bool force);
    // repeats > 0: that many runs through the frames; < 0: endless; 0: stand still. step: frames per
    // animation step, negative to run backwards. silent: no sounds.
    void StartAnimation(int repeats, int step, bool silent);
    // One host frame of the animation.
    void AdvanceAnimation(bool quiet);
    const SkinFrame* CurrentFrame() const;

    // The sounds-on flag when it is set, otherwise the steps remaining.
    int AnimationState() const { return soundsOn_ != 0 ? soundsOn_ : remaining_; }
    size_t FrameCount() const { return frames_.size(); }
    const SkinFrame* FrameAt(size_t index) const { return index < frames_.size() ? frames_[index] : nullptr; }

    // Filling (the catalogue's frame lists): a copy of the values goes into a pooled record.
    bool AppendFrame(const SkinFrame& values);
    void SetDefaultSize(int32_t width, int32_t height) {
        width_ = width;
        height_ = height;
    }
    void SetClipFlag(int32_t clip) { clipFlag_ = clip; }

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t clipFlag() const { return clipFlag_; }
    bool soundsOn() const { return soundsOn_ != 0; }
    bool still() const { return still_ != 0; }
    // Set when the current frame changes; the drawing code clears it once it has drawn the change.
    bool changed() const { return changed_ != 0; }
    void ClearChanged() { changed_ = 0; }
    int32_t step() const { return step_; }
    int32_t countdown() const { return countdown_; }
    int32_t remaining() const { return remaining_; }
    int32_t current() const { return current_; }

private:
    std::deque<SkinFrame*> frames_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t clipFlag_ = 0;
    int32_t soundsOn_ = 1;
    int32_t still_ = 1;
    int32_t changed_ = 0;
    int32_t step_ = 1;
    int32_t countdown_ = 0;
    int32_t remaining_ = 0; // -1: endless; 0: no animation
    int32_t current_ = 0;
};

} // namespace postern
