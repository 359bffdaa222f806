/*
 * Six threads log the same line while another thread keeps adding and removing listeners. A steady
 * listener counts the lines, so a lost or doubled delivery shows up as a wrong total.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/Log.h"

namespace engine::test {
namespace {

TEST(LogThreadsTest, DeliveryFromManyThreadsWhileListenersComeAndGo) {
    Debug::SetConsoleEcho(false);
    constexpr int kThreads = 6;
    constexpr int kLines = 2000;
    std::atomic<int> counted{0};
    const int steady =
        Debug::AddLogListener([&](const std::string& c, const std::string&, LogType) {
            if (c == "line") {
                // Relaxed order is enough, because the joins below make all increments visible
                // before the total is read.
                counted.fetch_add(1, std::memory_order_relaxed);
            }
        });
    std::atomic<bool> stop{false};
    // Listeners added and removed on another thread during the logging.
    std::thread churn([&] {
        std::atomic<int> sink{0};
        while (!stop.load()) {
            const int id = Debug::AddLogListener(
                [&sink](const std::string&, const std::string&, LogType) { ++sink; });
            Debug::RemoveLogListener(id);
        }
    });
    std::vector<std::thread> loggers;
    for (int t = 0; t < kThreads; ++t) {
        loggers.emplace_back([] {
            for (int i = 0; i < kLines; ++i) {
                Debug::Log("line");
            }
        });
    }
    for (auto& t : loggers) {
        t.join();
    }
    // Stopped only after the loggers are joined, so listeners change during the whole run. Joining
    // churn then guarantees its last listener is removed before the count is checked.
    stop = true;
    churn.join();
    Debug::RemoveLogListener(steady);
    Debug::SetConsoleEcho(true);
    EXPECT_EQ(counted.load(), kThreads * kLines);
    EXPECT_EQ(Debug::listenerCount(), 0);
}

}  // namespace
}  // namespace engine::test
