#include "core/diag/MainThreadWatchdog.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/Logger.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/Time.h"

namespace qov {
namespace {

using Kind = ThreadDetectRecordFuncType;

// Generous bound so a broken watchdog fails the test instead of hanging it.
constexpr auto kGiveUp = std::chrono::seconds(30);

struct Line {
    std::string text;
    engine::LogType type;
};

// Collects the log lines the watchdog writes from its own thread.
class WatchdogThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Logger::SetConsoleEcho(false);
        MainThreadWatchdog::Reset();
        listener_ = engine::Logger::AddLogListener(
            [this](const std::string& condition, const std::string&, engine::LogType type) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    lines_.push_back({condition, type});
                }
                changed_.notify_all();
            });
    }

    void TearDown() override {
        MainThreadWatchdog::Reset();
        engine::Logger::RemoveLogListener(listener_);
        engine::Logger::SetConsoleEcho(true);
    }

    static bool IsTrail(const Line& l) {
        return l.type == engine::LogType::Log && l.text.rfind("Thread Detect", 0) != 0;
    }

    int Count(bool (*pred)(const Line&)) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& l : lines_) {
            n += pred(l) ? 1 : 0;
        }
        return n;
    }

    // Waits until `n` lines match; false after the give-up bound.
    bool WaitFor(bool (*pred)(const Line&), int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kGiveUp, [&] {
            int k = 0;
            for (const auto& l : lines_) {
                k += pred(l) ? 1 : 0;
            }
            return k >= n;
        });
    }

    std::vector<Line> Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

    void ClearLines() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

    static bool IsError(const Line& l) { return l.type == engine::LogType::Error; }
    static bool IsStop(const Line& l) { return l.text == "Thread Detect Stop"; }
    static bool IsStart(const Line& l) { return l.text == "Thread Detect Start"; }

    int listener_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Line> lines_;
};

TEST_F(WatchdogThreadsTest, FrozenFramesLogTrailThenErrorAndSelfStopAtLimit) {
    MainThreadWatchdog::SetCheckInterval(5);
    MainThreadWatchdog::SetFreezeTimesLimit(3);
    MainThreadWatchdog::Start();
    ASSERT_TRUE(WaitFor(IsStop, 1));

    EXPECT_FALSE(MainThreadWatchdog::IsRunning());
    EXPECT_EQ(MainThreadWatchdog::FreezeTimes(), 3);
    std::vector<std::string> trail;
    std::vector<std::string> errors;
    for (const auto& l : Lines()) {
        if (IsTrail(l)) {
            trail.push_back(l.text);
        } else if (IsError(l)) {
            errors.push_back(l.text);
        }
    }
    ASSERT_EQ(trail.size(), 3u);
    EXPECT_EQ(trail[0], "0|0|0");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "freezeTimes over limit:\n" + trail.back());

    // Started again from the main thread: the self-stopped thread is joined, and the
    // freeze count survived, so the very next frozen check hits the limit.
    ClearLines();
    MainThreadWatchdog::Start();
    EXPECT_EQ(Count(IsStart), 1);
    ASSERT_TRUE(WaitFor(IsStop, 1));
    EXPECT_EQ(Count(IsTrail), 1);
    EXPECT_EQ(Count(IsError), 1);
    EXPECT_EQ(MainThreadWatchdog::FreezeTimes(), 4);

    // A stop after the watchdog ended itself only writes its line.
    MainThreadWatchdog::Stop();
    EXPECT_EQ(Count(IsStop), 2);
}

TEST_F(WatchdogThreadsTest, MessageHoldsTrailThenFrames) {
    engine::Runtime runtime;
    MainThreadWatchdog::SetCheckInterval(60000);
    MainThreadWatchdog::Start();
    runtime.Step(0.02f);
    MainThreadWatchdog::SetLastFuncName(Kind::LoadFromFile, 2, "p");
    runtime.Step(0.02f);
    runtime.Step(0.02f);
    MainThreadWatchdog::SetLastFuncName(Kind::AssetLoaderLoad, 1, "ui/main");
    const int frame = engine::Time::frameCount();
    EXPECT_EQ(MainThreadWatchdog::LastFuncFrame(), frame);
    EXPECT_EQ(MainThreadWatchdog::LastFuncName(), "AssetLoaderLoad==ui/main==1");
    MainThreadWatchdog::Stop();

    // The trail outlives a stop; the next run reports it.
    MainThreadWatchdog::SetFrameCount(7);
    MainThreadWatchdog::SetCheckInterval(5);
    MainThreadWatchdog::SetFreezeTimesLimit(1);
    MainThreadWatchdog::Start();
    ASSERT_TRUE(WaitFor(IsStop, 2));
    const std::string expected =
        "LoadFromFile==p==2\nAssetLoaderLoad==ui/main==1\n" + std::to_string(frame) + "|7|7";
    std::vector<std::string> trail;
    std::vector<std::string> errors;
    for (const auto& l : Lines()) {
        if (IsTrail(l)) {
            trail.push_back(l.text);
        } else if (IsError(l)) {
            errors.push_back(l.text);
        }
    }
    EXPECT_EQ(trail, std::vector<std::string>{expected});
    EXPECT_EQ(errors, std::vector<std::string>{"freezeTimes over limit:\n" + expected});
}

TEST_F(WatchdogThreadsTest, MovingFramesResetTheFreezeCount) {
    MainThreadWatchdog::SetCheckInterval(5);
    MainThreadWatchdog::SetFreezeTimesLimit(INT_MAX);
    MainThreadWatchdog::Start();
    ASSERT_TRUE(WaitFor(IsTrail, 2));
    EXPECT_GE(MainThreadWatchdog::FreezeTimes(), 1);

    // Keep the frames moving until a check sees it.
    const auto deadline = std::chrono::steady_clock::now() + kGiveUp;
    int frame = 0;
    while (MainThreadWatchdog::FreezeTimes() != 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "count never reset";
        MainThreadWatchdog::SetFrameCount(++frame);
        std::this_thread::yield();
    }
    EXPECT_TRUE(MainThreadWatchdog::IsRunning());
    EXPECT_EQ(Count(IsError), 0);
    MainThreadWatchdog::Stop();
    EXPECT_FALSE(MainThreadWatchdog::IsRunning());
}

TEST_F(WatchdogThreadsTest, TrailKeepsNewestFifty) {
    MainThreadWatchdog::SetCheckInterval(60000);
    MainThreadWatchdog::Start();
    for (int i = 0; i < 60; ++i) {
        MainThreadWatchdog::SetLastFuncName(Kind::AssetBundleLoaderLoad, i,
                                            "b" + std::to_string(i));
    }
    const auto trail = MainThreadWatchdog::RecordList();
    ASSERT_EQ(trail.size(), MainThreadWatchdog::kMaxRecords);
    EXPECT_EQ(trail.front(), "AssetBundleLoaderLoad==b10==10");
    EXPECT_EQ(trail.back(), "AssetBundleLoaderLoad==b59==59");
    EXPECT_EQ(MainThreadWatchdog::LastFuncName(), trail.back());
    MainThreadWatchdog::Stop();
}

TEST_F(WatchdogThreadsTest, StopWakesALongSleepAndSecondStartDoesNothing) {
    MainThreadWatchdog::SetCheckInterval(60000);
    MainThreadWatchdog::Start();
    MainThreadWatchdog::Start();
    EXPECT_EQ(Count(IsStart), 1);
    EXPECT_TRUE(MainThreadWatchdog::IsRunning());

    auto stopped = std::async(std::launch::async, [] { MainThreadWatchdog::Stop(); });
    ASSERT_EQ(stopped.wait_for(kGiveUp), std::future_status::ready);
    EXPECT_FALSE(MainThreadWatchdog::IsRunning());
    EXPECT_EQ(Count(IsStop), 1);
    EXPECT_EQ(Count(IsTrail), 0);

    // Nothing is recorded once stopped.
    MainThreadWatchdog::SetLastFuncName(Kind::LoadFromFile, 1, "late");
    EXPECT_EQ(MainThreadWatchdog::RecordList().size(), 0u);
}

TEST_F(WatchdogThreadsTest, RecordingWhileTheWatchdogReadsTheTrail) {
    MainThreadWatchdog::SetCheckInterval(1);
    MainThreadWatchdog::SetFreezeTimesLimit(INT_MAX);
    MainThreadWatchdog::Start();
    for (int i = 0; i < 3000; ++i) {
        MainThreadWatchdog::SetLastFuncName(Kind::OnAnimationEvent, i, "ev");
        if (i % 500 == 0) {
            MainThreadWatchdog::SetFrameCount(i);
        }
        if (i % 100 == 0) {
            std::this_thread::yield();
        }
    }
    // Frozen from here: a trail line is composed while the trail is full.
    ASSERT_TRUE(WaitFor(IsTrail, Count(IsTrail) + 1));
    MainThreadWatchdog::Stop();
    EXPECT_EQ(MainThreadWatchdog::RecordList().size(), MainThreadWatchdog::kMaxRecords);
    EXPECT_EQ(MainThreadWatchdog::LastFuncName(), "OnAnimationEvent==ev==2999");
}

}  // namespace
}  // namespace qov
