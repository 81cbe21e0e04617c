#include "platform/os/Memory.h"

#include <cstring>
#include <sys/mman.h>

namespace postern::platform {

void* AllocatePages(size_t bytes) {
    if (bytes == 0)
        return nullptr;
    void* memory =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void FreePages(void* memory, size_t bytes) {
    if (memory)
        munmap(memory, bytes);
}

void* AllocateSecretPages(size_t bytes) {
    if (bytes == 0)
        return nullptr;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    // Both are refusals the caller can live with: a locked-memory limit reached still leaves the
    // pages out of core dumps, and the reverse.
    (void)mlock(memory, bytes);
    (void)madvise(memory, bytes, MADV_DONTDUMP);
    return memory;
}

void FreeSecretPages(void* memory, size_t bytes) {
    if (memory == nullptr)
        return;
    explicit_bzero(memory, bytes);
    munlock(memory, bytes);
    munmap(memory, bytes);
}

} // namespace postern::platform
