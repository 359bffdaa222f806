/*
 * Covers delivery of log lines to listeners and the seeded random numbers. Listeners are
 * registered in static state and identified by the returned id, so each test removes the ones it
 * added. The log tests also switch console echo off for their duration.
 */
#include "engine/app/Logger.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/Random.h"

namespace engine::test {
namespace {

struct Seen {
    std::string condition;
    std::string stack;
    LogType type;
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { Logger::SetConsoleEcho(false); }
    void TearDown() override { Logger::SetConsoleEcho(true); }
};

TEST_F(LogTest, EveryLevelReachesEveryListenerWithItsType) {
    std::vector<Seen> a, b;
    const int ia =
        Logger::AddLogListener([&](const std::string& c, const std::string& s, LogType t) {
            a.push_back({c, s, t});
        });
    const int ib =
        Logger::AddLogListener([&](const std::string& c, const std::string& s, LogType t) {
            b.push_back({c, s, t});
        });
    Logger::Log("l");
    Logger::LogWarning("w", "trace");
    Logger::LogError("e");
    Logger::LogException("x");
    Logger::LogAssert("as");
    Logger::RemoveLogListener(ia);
    // Logged after the first listener is gone, so a keeps 5 lines and b gets 6.
    Logger::Log("only b");
    Logger::RemoveLogListener(ib);
    // Fatal on a mismatch, because the loop below indexes five entries.
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(b.size(), 6u);
    const LogType types[] = {LogType::Log, LogType::Warning, LogType::Error, LogType::Exception,
                             LogType::Assert};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(a[i].type, types[i]);
    }
    EXPECT_EQ(a[1].condition, "w");
    EXPECT_EQ(a[1].stack, "trace");
}

TEST_F(LogTest, ThrowingListenerDoesNotStopOthersAndReentryDoesNotDeadlock) {
    std::vector<std::string> seen;
    const int thrower = Logger::AddLogListener(
        [](const std::string&, const std::string&, LogType) { throw std::runtime_error("x"); });
    int depth = 0;
    const int reentrant =
        Logger::AddLogListener([&](const std::string& c, const std::string&, LogType) {
            seen.push_back(c);
            // Only the first call logs again; the nested call finds depth at 1 and just records
            // its line. Without this guard the listener would call itself without end.
            if (depth++ == 0) {
                Logger::Log("from listener");  // logging inside a listener
                // Removes another listener while a delivery is still in progress, which must
                // neither deadlock nor upset that delivery.
                Logger::RemoveLogListener(thrower);
            }
        });
    EXPECT_NO_THROW(Logger::Log("outer"));
    Logger::RemoveLogListener(reentrant);
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "from listener"}));
    EXPECT_EQ(Logger::AddLogListener(nullptr), -1);
}

TEST(RandomTest, SameSeedSameSequenceAndRangesHold) {
    Random::InitState(42);
    std::vector<float> first;
    for (int i = 0; i < 5; ++i) {
        first.push_back(Random::value());
    }
    Random::InitState(42);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Random::value(), first[static_cast<size_t>(i)]);
    }
    for (int i = 0; i < 1000; ++i) {
        // The int form excludes its upper bound, so results run from -3 to 2. The float form below
        // may return either end and accepts its bounds in reverse order.
        const int r = Random::Range(-3, 3);
        EXPECT_GE(r, -3);
        EXPECT_LT(r, 3);
        const float f = Random::Range(2.0f, 1.0f);
        EXPECT_GE(f, 1.0f);
        EXPECT_LE(f, 2.0f);
    }
    EXPECT_EQ(Random::Range(5, 5), 5);
    // The span is 4294967295, more than an int can hold. The value is not compared; the call only
    // has to cope with the width.
    const int wide = Random::Range(-2147483647 - 1, 2147483647);  // span beyond int
    (void)wide;
}

}  // namespace
}  // namespace engine::test
