#include "res/SkinImage.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace postern {

namespace {

// Every record ever made stays owned here, so the list can hand the same memory out again and nothing
// is freed until the process ends.
struct Pool {
    std::mutex lock;
    std::vector<std::unique_ptr<SkinFrame>> records;
    std::vector<SkinFrame*> free;
};

Pool& ThePool() {
    static Pool* pool = new Pool; // outlives every static SkinImage
    return *pool;
}

} // namespace

SkinFrame* FramePool::Take() {
    Pool& pool = ThePool();
    std::lock_guard guard(pool.lock);
    if (!pool.free.empty()) {
        SkinFrame* frame = pool.free.back();
        pool.free.pop_back();
        *frame = SkinFrame{};
        return frame;
    }
    auto frame = std::unique_ptr<SkinFrame>(new (std::nothrow) SkinFrame{});
    if (!frame)
        return nullptr;
    try {
        pool.records.push_back(std::move(frame));
        // Reserving here means Return never needs memory.
        pool.free.reserve(pool.records.size());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return pool.records.back().get();
}

void FramePool::Return(SkinFrame* frame) {
    if (!frame)
        return;
    Pool& pool = ThePool();
    std::lock_guard guard(pool.lock);
    pool.free.push_back(frame);
}

size_t FramePool::AllocatedCount() {
    Pool& pool = ThePool();
    std::lock_guard guard(pool.lock);
    return pool.records.size();
}

size_t FramePool::FreeCount() {
    Pool& pool = ThePool();
    std::lock_guard guard(pool.lock);
    return pool.free.size();
}

SkinImage::SkinImage() {
    ResetFrames();
}

SkinImage::~SkinImage() {
    for (SkinFrame* frame : frames_)
        FramePool::Return(frame);
}

void SkinImage::ResetFrames() {
    for (SkinFrame* frame : frames_)
        FramePool::Return(frame);
    frames_.clear();
    width_ = height_ = clipFlag_ = 0;
    soundsOn_ = 1;
    still_ = 1;
    changed_ = 0;
    step_ = 1;
    countdown_ = remaining_ = current_ = 0;
}

bool SkinImage::AppendFrame(const SkinFrame& values) {
    SkinFrame* frame = FramePool::Take();
    if (!frame)
        return false;
    *frame = values;
    frames_.push_back(frame);
    return true;
}

int SkinImage::SelectFrame(int index, bool quiet, bool force) {
    if (frames_.empty())
        return 0;
    // Frame counts come from files but always fit an int: the reader limits them.
    auto count = static_cast<int>(frames_.size());
    if (index >= count)
        index %= count;
    else if (index < 0)
        index = (index % count + count) % count;
    changed_ = force || index != current_ ? 1 : 0;
    current_ = index;
    countdown_ = frames_[static_cast<size_t>(index)]->delay;
    // No audio back end: a frame never carries a sound, so nothing plays whatever quiet says.
    (void)quiet;
    return current_;
}

void SkinImage::StartAnimation(int repeats, int step, bool silent) {
    if (frames_.empty())
        return;
    step_ = step;
    soundsOn_ = silent ? 0 : 1;
    still_ = repeats == 0 ? 1 : 0;
    if (repeats > 0) {
        // A step of 0 would divide by zero; it moves nowhere, so each repeat is one pass of single steps.
        long long stride = step == 0 ? 1 : std::llabs(static_cast<long long>(step));
        long long steps = static_cast<long long>(frames_.size()) / stride * repeats;
        remaining_ = static_cast<int32_t>(std::min<long long>(steps, std::numeric_limits<int32_t>::max()));
    } else if (repeats < 0) {
        remaining_ = -1;
    }
}

void SkinImage::AdvanceAnimation(bool quiet) {
    if (remaining_ == 0 || still_ || current_ >= static_cast<int32_t>(frames_.size()))
        return;
    // Delays come from files: a countdown at or below zero (INT32_MIN included) moves on at once
    // and is never decremented, so it cannot wrap.
    if (countdown_ > 0) {
        --countdown_;
        return;
    }
    countdown_ = 0;
    // Computed wide: a huge step must wrap like any other, not overflow.
    long long next = static_cast<long long>(current_) + step_;
    if (remaining_ > 0)
        --remaining_;
    if (remaining_ != 0) {
        auto count = static_cast<long long>(frames_.size());
        next = (next % count + count) % count;
        SelectFrame(static_cast<int>(next), quiet, false);
    }
}

const SkinFrame* SkinImage::CurrentFrame() const {
    if (current_ < 0 || current_ >= static_cast<int32_t>(frames_.size()))
        return nullptr;
    return frames_[static_cast<size_t>(current_)];
}

} // namespace postern
