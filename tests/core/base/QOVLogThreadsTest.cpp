/*
 * Logs from worker threads and checks that no line is lost on its way to the listeners and the
 * file, while the queue of pending errors stays bounded. A Recorder is registered before the
 * threads start, so it sees their first line. The counts are read after the logging threads are
 * joined, since they are final only then. Flushing happens on the test's own thread.
 */
#include "core/base/QOVLog.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/base/LogFixture.h"

namespace qov::test {
namespace {

class QOVLogThreadsTest : public LogFixture {};

TEST_F(QOVLogThreadsTest, BurstFromAWorkerReachesTheReporterAsTheNewest128) {
    Recorder rec;
    ::testing::internal::CaptureStdout();
    std::thread worker([] {
        for (int i = 0; i < 200; ++i) {
            QOVLog::Error("Worker", "error {0}", i);
        }
    });
    // The capture covers the stdout of the whole process, so the worker has to finish before it
    // ends.
    worker.join();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rec.lines().size(), 200u) << "every line still reaches the listeners";
    // 200 errors meet room for 128, so the oldest 72 are dropped and errors 72 to 199 remain.
    EXPECT_EQ(QOVLog::PendingErrorCount(), 128u);

    std::vector<std::string> reported;
    QOVReporter::OnFrameworkError = [&](const std::string& m, const std::string& s) {
        reported.push_back(m);
        EXPECT_EQ(s.rfind("stack traceback:\n", 0), 0u);
    };
    // At 16 errors per flush, 128 take exactly eight flushes. A ninth must report nothing.
    for (int frame = 1; frame <= 8; ++frame) {
        QOVLog::FlushPendingErrors();
        EXPECT_EQ(reported.size(), 16u * frame) << "frame " << frame;
    }
    QOVLog::FlushPendingErrors();
    EXPECT_EQ(reported.size(), 128u);
    EXPECT_FALSE(QOVLog::HasPendingErrors());
    for (int k = 0; k < 128; ++k) {
        // Position 0 holds error 72 and position 127 holds error 199. The line break in the search
        // text stops a number from matching the start of a longer one.
        EXPECT_NE(reported[k].find("[ERROR]error " + std::to_string(72 + k) + "\n"),
                  std::string::npos)
            << "position " << k;
    }
}

TEST_F(QOVLogThreadsTest, ListenersComeAndGoWhileEightThreadsLog) {
    QOVLog::IsLogFile(true);
    Recorder steady;
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    std::atomic<bool> stop{false};
    // Several logging threads can be inside this listener at once, so the counter is atomic. Its
    // final value depends on timing and is not checked.
    std::atomic<int> churned{0};

    std::thread churn([&] {
        // The listener list keeps changing while lines are being delivered. The steady Recorder
        // stays registered throughout, so this churn never removes the last listener.
        while (!stop.load()) {
            int id = QOVLog::AddLogCallback(
                [&churned](const std::string&, const std::string&, QOVLogLevel) { ++churned; });
            QOVLog::RemoveLogCallback(id);
        }
    });
    ::testing::internal::CaptureStdout();
    std::vector<std::thread> loggers;
    for (int t = 0; t < kThreads; ++t) {
        loggers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                if (i % 2 == 0) {
                    QOVLog::Error("T", "thread {0} line {1}", t, i);
                } else {
                    QOVLog::Warning("T", "thread {0} line {1}", t, i);
                }
            }
        });
    }
    for (auto& th : loggers) {
        th.join();
    }
    // Stopping only after the loggers are joined keeps the list changing for as long as lines are
    // logged.
    stop = true;
    churn.join();
    ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(steady.lines().size(), static_cast<size_t>(kThreads * kLines));
    // Even line numbers are errors, so 8 threads log 150 each, 1200 in all, and the queue ends up
    // full. The other checks expect all 2400 lines.
    EXPECT_EQ(QOVLog::PendingErrorCount(), QOVLog::kMaxPendingErrors);
    // Every entry is whole: each one starts a line with the time stamp.
    std::string text = TodayText();
    size_t entries = 0;
    for (size_t p = text.find("] -- "); p != std::string::npos; p = text.find("] -- ", p + 1)) {
        ++entries;
    }
    EXPECT_EQ(entries, static_cast<size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace qov::test
