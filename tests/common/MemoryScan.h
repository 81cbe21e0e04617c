#pragma once
// Counts where a secret lies in this process's memory: every readable mapping (heap, stacks, anonymous
// pages, the data of loaded files), read through /proc/self/mem. The caller keeps the secret masked
// (each byte XOR Mask) so that its own copy is never one of those found; whoever is meant to hold
// the secret gets it unmasked from Unmasked().
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define POSTERN_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define POSTERN_TEST_SANITIZED 1
#endif
#endif

namespace testing_support {

// Under a sanitizer the process is mostly the sanitizer's own mappings (a scan of them takes minutes)
// and mlock is answered without locking anything: the scans and the lock checks are left to the
// plain build.
#ifdef POSTERN_TEST_SANITIZED
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif

// The kernel's flags for the mapping that holds the address ("lo" locked, "dd" left out of core
// dumps, ...), space-separated; empty when no mapping holds it.
inline std::string MappingFlags(const void* address) {
    auto at = reinterpret_cast<uintptr_t>(address);
    FILE* smaps = std::fopen("/proc/self/smaps", "r");
    if (smaps == nullptr)
        return {};
    char line[512];
    bool inside = false;
    std::string flags;
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long begin = 0, end = 0;
        if (std::sscanf(line, "%lx-%lx ", &begin, &end) == 2 &&
            std::strchr(line, '-') < std::strchr(line, ' '))
            inside = at >= begin && at < end;
        else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
            flags = line + 8;
            while (!flags.empty() && (flags.back() == '\n' || flags.back() == ' '))
                flags.pop_back();
            break;
        }
    }
    std::fclose(smaps);
    return flags + " ";
}

// Whether this process may lock the few pages of secrets it keeps (root may; others within their
// locked-memory limit, which some containers set very low). Where it may not, the pages are still
// left out of core dumps.
inline bool MayLockSecretPages() {
    rlimit limit{};
    if (SanitizedBuild)
        return false;
    return geteuid() == 0 || (getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur >= (1u << 20));
}

class MaskedSecret {
public:
    static constexpr uint8_t Mask = 0x5A;

    // A secret made of the text's bytes XOR Mask, so that the text itself is not the secret.
    explicit MaskedSecret(std::vector<uint8_t> masked) : masked_(std::move(masked)) {}

    size_t size() const { return masked_.size(); }
    // Writes the secret into out (size() bytes); the caller wipes it when done.
    void Unmasked(uint8_t* out) const {
        for (size_t i = 0; i < masked_.size(); ++i)
            out[i] = static_cast<uint8_t>(masked_[i] ^ Mask);
    }

    // Addresses where the secret lies now. With a tail, where its last tail bytes lie: the allocator
    // writes its own bookkeeping over the first bytes of a freed block, so a copy that was freed
    // without being wiped keeps only its end.
    std::vector<uintptr_t> Find(size_t tail = 0) const {
        const size_t from = tail > 0 && tail < masked_.size() ? masked_.size() - tail : 0;
        const size_t length = masked_.size() - from;
        // Room taken in one large block before anything is read: a small allocation could land on
        // the very freed copy the scan is looking for and overwrite it.
        std::vector<uintptr_t> found;
        found.reserve(512);
        FILE* maps = std::fopen("/proc/self/maps", "r");
        int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        if (maps == nullptr || mem < 0 || masked_.empty()) {
            if (maps)
                std::fclose(maps);
            if (mem >= 0)
                close(mem);
            found.push_back(0); // an unreadable process counts as a failure, never as "nowhere"
            return found;
        }
        // One window of 1 MiB, read mapping by mapping with an overlap of one secret less a byte, and
        // wiped before it is freed: what it copied must not become a find of its own.
        constexpr size_t Window = 1 << 20;
        std::vector<uint8_t> chunk(Window);
        char line[512];
        while (std::fgets(line, sizeof line, maps)) {
            unsigned long begin = 0, end = 0;
            char perms[8] = {};
            // Sanitizers reserve shadow mappings of terabytes; nothing of ours lies in them.
            if (std::sscanf(line, "%lx-%lx %7s", &begin, &end, perms) != 3 || perms[0] != 'r' ||
                std::strstr(line, "[vvar]") || std::strstr(line, "[vsyscall]") || end - begin > (1ul << 30))
                continue;
            for (unsigned long at = begin; at < end;) {
                size_t want = std::min<unsigned long>(Window, end - at);
                ssize_t got = pread(mem, chunk.data(), want, static_cast<off_t>(at));
                if (got <= 0)
                    break;
                for (ssize_t i = 0; i + static_cast<ssize_t>(length) <= got; ++i) {
                    size_t k = 0;
                    while (k < length && static_cast<uint8_t>(chunk[i + k] ^ Mask) == masked_[from + k])
                        ++k;
                    if (k == length)
                        found.push_back(at + static_cast<uintptr_t>(i));
                }
                if (static_cast<unsigned long>(got) < want || at + got >= end)
                    break;
                at += static_cast<unsigned long>(got) - (length - 1);
            }
        }
        explicit_bzero(chunk.data(), chunk.size());
        std::fclose(maps);
        close(mem);
        return found;
    }

private:
    std::vector<uint8_t> masked_;
};

} // namespace testing_support
