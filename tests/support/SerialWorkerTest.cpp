#include "support/SerialWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace postern {
namespace {

// Tasks run in order on one other thread; Flush returns only once everything posted before it has
// run, also when the tasks are slow to start; the destructor runs what is still queued.
TEST(SerialWorkerTest, RunsInOrderFlushesAndDrainsOnDestruction) {
    std::vector<int> order;
    std::mutex orderLock;
    std::atomic<bool> release{false};
    auto record = [&](int n) {
        std::lock_guard guard(orderLock);
        order.push_back(n);
    };
    {
        SerialWorker worker;
        worker.Post([&] {
            while (!release.load()) // holds the queue until the test has posted the rest
                std::this_thread::yield();
            record(0);
        });
        for (int i = 1; i < 50; ++i)
            worker.Post([&, i] { record(i); });
        release = true;
        worker.Flush();
        {
            std::lock_guard guard(orderLock);
            ASSERT_EQ(50u, order.size()) << "Flush returned before the tasks posted earlier had run";
        }
        worker.Post([&] { record(50); });
        // Flush from inside a task does not wait for itself.
        worker.Post([&] {
            worker.Flush();
            record(51);
        });
    }
    ASSERT_EQ(52u, order.size()) << "the destructor dropped queued tasks";
    for (int i = 0; i < 52; ++i)
        EXPECT_EQ(i, order[static_cast<size_t>(i)]);
}

// What a task captured is released on the worker before the task counts as done.
TEST(SerialWorkerTest, ATaskAndItsCapturesAreGoneWhenFlushReturns) {
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    SerialWorker worker;
    worker.Post([copy = std::move(held)] { EXPECT_EQ(7, *copy); });
    worker.Flush();
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace postern
