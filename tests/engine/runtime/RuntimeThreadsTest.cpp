#include <atomic>
#include <thread>
#include <vector>

#include "engine/runtime/Runtime.h"
#include "tests/engine/object/EngineTestKit.h"

namespace engine::test {
namespace {

class RuntimeThreadsTest : public EngineTest {};

TEST_F(RuntimeThreadsTest, TasksPostedFromManyThreadsRunOnMainThreadOnce) {
    constexpr int kThreads = 6;
    constexpr int kPerThread = 500;
    const std::thread::id mainId = std::this_thread::get_id();
    int ran = 0;  // touched on the main thread only
    std::atomic<int> offMain{0};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                Runtime::PostToMain([&] {
                    if (std::this_thread::get_id() != mainId) {
                        ++offMain;
                    }
                    ++ran;
                });
            }
            ++done;
        });
    }
    // Frames run while the workers post.
    while (done.load() < kThreads) {
        Step();
    }
    for (auto& t : threads) {
        t.join();
    }
    Step();
    EXPECT_EQ(ran, kThreads * kPerThread);
    EXPECT_EQ(offMain.load(), 0);
    EXPECT_EQ(runtime->pendingPosts(), 0u);
}

// Workers post while runtimes come and go: a post lands in the live runtime or in none,
// never in one that is being freed (the sanitizer passes watch this).
TEST(RuntimeLifetimeThreadsTest, PostsWhileRuntimesComeAndGo) {
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::thread poster([&] {
        while (!stop.load()) {
            if (Runtime::PostToMain([] {})) {
                ++posted;
            }
        }
    });
    for (int i = 0; i < 200 || posted.load() < 1000; ++i) {
        Runtime rt;
        rt.Step(0.01f);
    }
    stop = true;
    poster.join();
    EXPECT_GT(posted.load(), 0);
}

}  // namespace
}  // namespace engine::test
