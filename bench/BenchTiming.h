#pragma once
// Timing two ways of doing the same work side by side, for the benchmarks that report a ratio
// against an anchor library.
#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

namespace bench {

// Calls per batch so that one batch lasts at least batchSeconds.
inline int BatchSize(const std::function<void()>& call, double batchSeconds) {
    using Clock = std::chrono::steady_clock;
    call(); // warm the caches and the page tables
    int perBatch = 1;
    for (;;) {
        auto start = Clock::now();
        for (int i = 0; i < perBatch; ++i)
            call();
        if (std::chrono::duration<double>(Clock::now() - start).count() >= batchSeconds ||
            perBatch > (1 << 24))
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
                                         int rounds = 7) {
    using Clock = std::chrono::steady_clock;
    int oursBatch = BatchSize(ours, minSeconds / 5), theirsBatch = BatchSize(theirs, minSeconds / 5);
    auto batch = [](const std::function<void()>& call, int count) {
        auto start = Clock::now();
        for (int i = 0; i < count; ++i)
            call();
        return std::chrono::duration<double>(Clock::now() - start).count() / count;
    };
    double bestOurs = 1e30, bestTheirs = 1e30;
    for (int round = 0; round < rounds; ++round) {
        bestOurs = std::min(bestOurs, batch(ours, oursBatch));
        bestTheirs = std::min(bestTheirs, batch(theirs, theirsBatch));
    }
    return {bestOurs, bestTheirs};
}

} // namespace bench
