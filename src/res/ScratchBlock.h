#pragma once
// A reusable block for the intermediate data of one operation at a time: a small block kept for the
// life of the owner, and a large one replaced only when a request outgrows it. Handing it out twice
// without a Release in between is refused, so two users never share it.
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace postern {

class ScratchBlock {
public:
    explicit ScratchBlock(uint32_t smallSize) : smallCapacity_(smallSize) {}
    ~ScratchBlock();
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;

    // n bytes, cleared to zero when first allocated (a reused block keeps what its last user left).
    // nullptr for 0 bytes, while the block is handed out, or without memory.
    void* Acquire(size_t n);
    // Marks the block free; the memory stays for the next user.
    void Release();

    uint32_t smallSize() const { return smallSize_; }
    size_t largeSize() const { return largeSize_; }
    size_t sizeInUse() const { return sizeInUse_; }

private:
    std::mutex lock_; // the block is meant for one thread; the lock only keeps a misuse from racing
    const uint32_t smallCapacity_;
    uint32_t smallSize_ = 0;
    void* smallBlock_ = nullptr;
    size_t largeSize_ = 0;
    void* largeBlock_ = nullptr;
    size_t sizeInUse_ = 0;
    void* blockInUse_ = nullptr;
};

// The process-wide scratch of the image decoders, with a small block of 512 KiB.
ScratchBlock& DecodeScratch();

// Acquires on construction and releases on destruction.
class ScratchLease {
public:
    ScratchLease(ScratchBlock& block, size_t n) : block_(block), data_(block.Acquire(n)) {}
    ~ScratchLease() {
        if (data_ != nullptr)
            block_.Release();
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    void* data() const { return data_; }

private:
    ScratchBlock& block_;
    void* data_;
};

} // namespace postern
