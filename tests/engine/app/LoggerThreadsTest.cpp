/*
 * Checks that no line is lost or delivered twice to a lasting listener while six threads log and a
 * seventh keeps changing the set of listeners.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/Logger.h"

namespace engine::test {
namespace {

TEST(LogThreadsTest, DeliveryFromManyThreadsWhileListenersComeAndGo) {
    Logger::SetConsoleEcho(false);
    constexpr int kThreads = 6;
    constexpr int kLines = 2000;
    std::atomic<int> counted{0};
    // Filters on the text, so that only the loggers' own lines enter the total.
    const int steady =
        Logger::AddLogListener([&](const std::string& c, const std::string&, LogType) {
            if (c == "line") {
                counted.fetch_add(1, std::memory_order_relaxed);
            }
        });
    std::atomic<bool> stop{false};
    // Listeners added and removed on another thread during the logging.
    std::thread churn([&] {
        std::atomic<int> sink{0};
        // Each pass registers and removes one listener, so deliveries on the other threads meet a
        // set that is changing under them.
        while (!stop.load()) {
            const int id = Logger::AddLogListener(
                [&sink](const std::string&, const std::string&, LogType) { ++sink; });
            Logger::RemoveLogListener(id);
        }
    });
    std::vector<std::thread> loggers;
    for (int t = 0; t < kThreads; ++t) {
        loggers.emplace_back([] {
            for (int i = 0; i < kLines; ++i) {
                Logger::Log("line");
            }
        });
    }
    for (auto& t : loggers) {
        t.join();
    }
    // The flag is set after the loggers finish, and churn ends only after a complete add and
    // remove, so the final listener count can be exactly 0.
    stop = true;
    churn.join();
    Logger::RemoveLogListener(steady);
    Logger::SetConsoleEcho(true);
    // 6 threads times 2000 lines gives 12000.
    EXPECT_EQ(counted.load(), kThreads * kLines);
    EXPECT_EQ(Logger::listenerCount(), 0);
}

}  // namespace
}  // namespace engine::test
