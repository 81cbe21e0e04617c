#pragma once
// Timing two ways of doing the same work side by side, for the benchmarks that report a ratio
// against an anchor library.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <utility>

namespace bench {

// What a batch is measured in. Wall time by default; the calling thread's CPU time (user and
// system) for work that is all done on the calling thread, such as system calls, where a machine
// busy with other work would otherwise decide which side looks faster.
enum class TimeBase { Wall, ThreadCpu };

inline double Now(TimeBase base) {
    if (base == TimeBase::ThreadCpu) {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Calls per batch so that one batch lasts at least batchSeconds.
inline int BatchSize(const std::function<void()>& call, double batchSeconds, TimeBase base = TimeBase::Wall) {
    call(); // warm the caches and the page tables
    int perBatch = 1;
    for (;;) {
        double start = Now(base);
        for (int i = 0; i < perBatch; ++i)
            call();
        if (Now(base) - start >= batchSeconds || perBatch > (1 << 24))
            return perBatch;
        perBatch *= 2;
    }
}

// Seconds per call of each, as the best of `rounds` batches, a batch lasting about a fifth of
// minSeconds. The two alternate batch by batch, so a busy moment of the machine weighs on both
// alike. Comparisons whose two sides lie close together flip within the noise of seven rounds; they
// ask for more.
inline std::pair<double, double> Compare(const std::function<void()>& ours,
                                         const std::function<void()>& theirs, double minSeconds,
                                         int rounds = 7, TimeBase base = TimeBase::Wall) {
    int oursBatch = BatchSize(ours, minSeconds / 5, base),
        theirsBatch = BatchSize(theirs, minSeconds / 5, base);
    auto batch = [base](const std::function<void()>& call, int count) {
        double start = Now(base);
        for (int i = 0; i < count; ++i)
            call();
        return (Now(base) - start) / count;
    };
    double bestOurs = 1e30, bestTheirs = 1e30;
    for (int round = 0; round < rounds; ++round) {
        bestOurs = std::min(bestOurs, batch(ours, oursBatch));
        bestTheirs = std::min(bestTheirs, batch(theirs, theirsBatch));
    }
    return {bestOurs, bestTheirs};
}

} // namespace bench
