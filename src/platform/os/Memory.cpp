#include "platform/os/Memory.h"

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

} // namespace postern::platform
