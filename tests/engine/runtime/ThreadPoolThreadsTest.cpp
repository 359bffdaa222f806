/*
 * Checks that the pool runs all its tasks, survives one that throws and drains its queue on
 * destruction, and that a SerialQueue on top of it keeps posting order. Tasks report through
 * atomics or under a mutex, and the results are read only after WaitIdle or the pool's destructor
 * has returned.
 */
#include "engine/runtime/ThreadPool.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/Logger.h"

namespace engine {
namespace {

TEST(ThreadPoolTest, RunsEveryTaskAndWaitsForIdle) {
    ThreadPool pool(4);
    std::atomic<int> sum{0};
    for (int i = 1; i <= 1000; ++i) {
        pool.Post([&sum, i] { sum += i; });
    }
    pool.WaitIdle();
    EXPECT_EQ(sum.load(), 500500);
}

TEST(ThreadPoolTest, AThrowingTaskIsLoggedAndTheWorkersGoOn) {
    std::atomic<int> errors{0};
    const int id = Logger::AddLogListener([&](const std::string&, const std::string&, LogType t) {
        if (t == LogType::Exception) {
            ++errors;
        }
    });
    {
        // With a single worker, the second task can run only if that thread outlives the
        // exception. The block also ends the pool before the listener is removed.
        ThreadPool pool(1);
        std::atomic<bool> ran{false};
        pool.Post([] { throw std::runtime_error("boom"); });
        pool.Post([&ran] { ran = true; });
        pool.WaitIdle();
        EXPECT_TRUE(ran.load());
    }
    Logger::RemoveLogListener(id);
    EXPECT_EQ(errors.load(), 1);
}

TEST(ThreadPoolTest, DestructionRunsWhatIsQueued) {
    std::atomic<int> count{0};
    {
        // No WaitIdle here: the destructor alone must run the queued tasks, and count is declared
        // outside so that it outlives them.
        ThreadPool pool(2);
        for (int i = 0; i < 100; ++i) {
            pool.Post([&count] { ++count; });
        }
    }
    EXPECT_EQ(count.load(), 100);
}

TEST(SerialQueueTest, TasksRunOneAfterAnotherInPostingOrder) {
    ThreadPool pool(8);
    std::vector<SerialQueue> queues;
    for (int q = 0; q < 4; ++q) {
        queues.emplace_back(pool);
    }
    std::mutex lock;
    std::vector<std::vector<int>> seen(4);
    std::atomic<int> inside[4] = {};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 500; ++i) {
        for (int q = 0; q < 4; ++q) {
            queues[q].Post([&, q, i] {
                // The increment returns the number of this queue's tasks now running, so anything
                // but 1 means two overlap.
                if (++inside[q] != 1) {
                    overlapped = true;
                }
                {
                    // Should tasks of one queue overlap, the lock keeps the vector intact, so the
                    // failure shows in the checks instead of as a data race.
                    std::lock_guard g(lock);
                    seen[q].push_back(i);
                }
                --inside[q];
            });
        }
    }
    for (SerialQueue& q : queues) {
        q.WaitIdle();
    }
    EXPECT_FALSE(overlapped.load());
    for (const auto& s : seen) {
        ASSERT_EQ(s.size(), 500u);
        for (int i = 0; i < 500; ++i) {
            EXPECT_EQ(s[i], i);
        }
    }
}

TEST(SerialQueueTest, QueuedTasksOutliveTheQueueObject) {
    ThreadPool pool(2);
    std::atomic<int> count{0};
    {
        SerialQueue q(pool);
        for (int i = 0; i < 50; ++i) {
            q.Post([&count] { ++count; });
        }
    }
    // The queue object is gone, so only the pool can be waited on for its remaining tasks.
    pool.WaitIdle();
    EXPECT_EQ(count.load(), 50);
}

}  // namespace
}  // namespace engine
