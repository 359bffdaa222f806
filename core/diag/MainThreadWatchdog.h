#pragma once

#include <string>
#include <vector>

#include "core/diag/ThreadDetectRecordFuncType.h"

namespace qov {

// Freeze watchdog: a background thread that notices when the frame counter published by
// the scripts stops moving and logs the trail of the last loading and animation steps.
// Start, Stop and the setters are called on the main thread; the freeze limit stops the
// watchdog from its own thread.
class MainThreadWatchdog {
public:
    static constexpr int kDefaultCheckInterval = 1000;
    static constexpr int kDefaultFreezeTimesLimit = 5;
    static constexpr size_t kMaxRecords = 50;

    // Starts the watchdog thread when none runs ("Thread Detect Start"); else nothing.
    static void Start();
    // Ends and forgets the watchdog thread when one runs, then "Thread Detect Stop".
    // Returns at once: the thread's sleep is interrupted.
    static void Stop();

    static void SetCheckInterval(int ms);
    static void SetFreezeTimesLimit(int n);
    static void SetFrameCount(int frame);
    // Records the breadcrumb "<kind>==<url>==<index>" while the watchdog runs.
    static void SetLastFuncName(ThreadDetectRecordFuncType kind, int index, const std::string& url);

    // The breadcrumb text, one format for the whole system.
    static std::string FormatRecord(ThreadDetectRecordFuncType kind, int index,
                                    const std::string& url);

    static bool IsRunning();
    static int CheckInterval();
    static int FreezeTimesLimit();
    static int FrameCount();
    static int FreezeTimes();
    static int LastFuncFrame();
    static std::string LastFuncName();
    // Copy of the trail, oldest first.
    static std::vector<std::string> RecordList();

    // Stops the watchdog and puts every value back to its process-start state (tests).
    static void Reset();
};

}  // namespace qov
