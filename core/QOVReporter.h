#pragma once

#include <functional>
#include <string>

namespace qov {

// Hands reported errors to the scripts' error handler. For now only the test hook receives
// them.
class QOVReporter {
public:
    // Reports a framework error; guarded against re-entry on the calling thread.
    static void ERROR(const std::string& msg, const std::string& stackTrace);
    // True while the calling thread is inside a report.
    static bool IsReportingError();

    // Observes every report (main thread only).
    static std::function<void(const std::string& msg, const std::string& stackTrace)>
        OnFrameworkError;
};

}  // namespace qov
