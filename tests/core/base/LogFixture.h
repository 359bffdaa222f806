/*
 * Gives log tests a fixed zone and clock, a temporary folder and a listener that records what is
 * logged. The log's path provider reads a shared static string, which the fixture points at a
 * fresh folder before closing any open log file, so the next write opens there. Pending errors are
 * drained on the way in and out, so none pass from one test to the next.
 */
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app/FrameworkHooks.h"
#include "core/base/QOVLog.h"
#include "core/diag/QOVReporter.h"
#include "engine/app/Logger.h"
#include "tests/support/TempDir.h"

namespace qov::test {

// 2024-03-10 22:30:15.1234 UTC: already 2024-03-11 in the fixture's zone (UTC+3).
inline constexpr int64_t kFixedUnixSeconds = 1710109815;
// Midnight of 2024-03-11 at UTC+3, which is 21:00 UTC the day before. The fixed time is 5415
// seconds later, hence 01:30:15 in the prefixes.
inline constexpr int64_t kTodayStamp = 1710104400;
inline constexpr const char* kEntryPrefix = "[01:30:15.1234] -- ";
inline constexpr const char* kLinePrefix = "01:30:15.1234: ";

inline std::string& LogDirForTests() {
    static std::string dir;
    return dir;
}
inline std::string TestLogPath() {
    return LogDirForTests();
}
// The 123456 microseconds show as .1234, so the fraction is cut and not rounded to .1235.
inline std::chrono::system_clock::time_point FixedNow() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(kFixedUnixSeconds)) +
           std::chrono::microseconds(123456);
}

// The hook is detached while flushing, so leftovers do not reach it, and is put back at the end.
inline void DrainPendingErrors() {
    auto hook = std::move(QOVReporter::OnFrameworkError);
    QOVReporter::OnFrameworkError = nullptr;
    while (QOVLog::HasPendingErrors()) {
        QOVLog::FlushPendingErrors();
    }
    QOVReporter::OnFrameworkError = std::move(hook);
}

struct Recorded {
    std::string condition;
    std::string stackTrace;
    QOVLogLevel level;
};

// A listener that keeps what it is given, from any thread.
class Recorder {
public:
    Recorder() {
        id_ = QOVLog::AddLogCallback(
            [this](const std::string& c, const std::string& s, QOVLogLevel l) {
                std::lock_guard lock(mutex_);
                lines_.push_back({c, s, l});
            });
    }
    // The callback captures this, so it must be removed before the recorder's members go away.
    ~Recorder() { QOVLog::RemoveLogCallback(id_); }
    std::vector<Recorded> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Recorded> lines_;
    int id_ = -1;
};

// Fixed zone and clock, a temporary log folder, no console echo, nothing pending.
class LogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // POSIX zone signs run backwards: UTC-3 means three hours east of UTC.
        setenv("TZ", "UTC-3", 1);
        tzset();
        dir_ = std::make_unique<TempDir>("qov-log");
        LogDirForTests() = dir_->At("Logs") + "/";
        QOVLog::SetLogPathProvider(&TestLogPath);
        QOVLog::SetClock(&FixedNow);
        QOVLog::CloseLogFile();
        engine::Logger::SetConsoleEcho(false);
        InstallFrameworkHooks();
        // Runs after the framework hooks are installed, so the reporter hook starts empty whatever
        // was installed.
        QOVReporter::OnFrameworkError = nullptr;
        DrainPendingErrors();
    }
    void TearDown() override {
        QOVLog::IsLogFile(false);
        QOVLog::CloseLogFile();
        DrainPendingErrors();
        QOVReporter::OnFrameworkError = nullptr;
        LogDirForTests().clear();
        QOVLog::SetClock(nullptr);
        engine::Logger::SetConsoleEcho(true);
        unsetenv("TZ");
        tzset();
    }

    std::string TodayFile() const { return "Logs/game_" + std::to_string(kTodayStamp) + ".log"; }
    std::string TodayText() const {
        // A file not yet created reads as empty text, so tests can compare without checking first.
        return dir_->Exists(TodayFile()) ? dir_->Read(TodayFile()) : std::string();
    }

    // Outlives TearDown, so the log file is closed before its folder is dropped.
    std::unique_ptr<TempDir> dir_;
};

}  // namespace qov::test
