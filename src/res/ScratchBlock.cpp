/*
 * Implements the scratch block. Acquire hands out the small block when a request fits its capacity
 * and the large block otherwise, and the large block is reallocated only when a request exceeds
 * it. Release just clears the in-use marks, so both blocks stay until destruction.
 */
#include "res/ScratchBlock.h"

#include <cstdlib>

namespace postern {

namespace {
constexpr uint32_t DecodeScratchSmallSize = 524288;
}

ScratchBlock::~ScratchBlock() {
    std::free(smallBlock_);
    std::free(largeBlock_);
}

void* ScratchBlock::Acquire(size_t n) {
    std::lock_guard<std::mutex> hold(lock_);
    // While one user holds the block, a second Acquire gets nullptr, so one block is never shared.
    if (n == 0 || blockInUse_ != nullptr)
        return nullptr;
    if (n <= smallCapacity_) {
        if (smallBlock_ == nullptr) {
            smallBlock_ = std::calloc(smallCapacity_, 1);
            if (smallBlock_ == nullptr)
                return nullptr;
            smallSize_ = smallCapacity_;
        }
        blockInUse_ = smallBlock_;
    } else {
        if (largeSize_ < n) {
            // The old block is freed before the new allocation, so a failed calloc leaves no large
            // block and largeSize_ at 0. For example, 600000 bytes then 700000 replaces the block.
            std::free(largeBlock_);
            largeSize_ = 0;
            largeBlock_ = std::calloc(n, 1);
            if (largeBlock_ == nullptr)
                return nullptr;
            largeSize_ = n;
        }
        blockInUse_ = largeBlock_;
    }
    sizeInUse_ = n;
    return blockInUse_;
}

void ScratchBlock::Release() {
    std::lock_guard<std::mutex> hold(lock_);
    sizeInUse_ = 0;
    blockInUse_ = nullptr;
}

ScratchBlock& DecodeScratch() {
    // Never destroyed: a decode from a static destructor elsewhere must still find it.
    static ScratchBlock* scratch = new ScratchBlock(DecodeScratchSmallSize);
    return *scratch;
}

} // namespace postern
