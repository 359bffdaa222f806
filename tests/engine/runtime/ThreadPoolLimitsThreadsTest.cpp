/*
 * Checks how a pool's thread limits respond to changes: raising the minimum starts threads at
 * once, and a refused call leaves both limits and the thread count as they were.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "engine/runtime/ThreadPool.h"

namespace engine {
namespace {

TEST(ThreadPoolLimits, AHigherMinimumStartsThreads) {
    ThreadPool pool(1);
    EXPECT_TRUE(pool.SetMinThreads(3, 2));
    EXPECT_EQ(pool.threadCount(), 3);
    EXPECT_FALSE(pool.SetMaxThreads(2, 2)) << "below the threads running";
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i) {
        pool.Post([&] { ++ran; });
    }
    // The tasks write to ran, which is destroyed before the pool, so they must finish here.
    pool.WaitIdle();
    EXPECT_EQ(ran.load(), 20);
}

TEST(ThreadPoolLimits, RefusedLimitsChangeNothing) {
    ThreadPool pool(2);
    int worker = 0;
    int port = 0;
    // One value below 1 is enough to refuse the pair, whichever place it is in.
    for (auto [w, p] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-1, -1}}) {
        EXPECT_FALSE(pool.SetMinThreads(w, p));
        EXPECT_FALSE(pool.SetMaxThreads(w, p));
    }
    EXPECT_FALSE(pool.SetMinThreads(ThreadPool::kDefaultMaxThreads + 1, 1));
    pool.GetMinThreads(worker, port);
    EXPECT_EQ(worker, 2);
    EXPECT_EQ(port, 2);
    pool.GetMaxThreads(worker, port);
    EXPECT_EQ(worker, ThreadPool::kDefaultMaxThreads);
    EXPECT_EQ(pool.threadCount(), 2);
}

}  // namespace
}  // namespace engine
