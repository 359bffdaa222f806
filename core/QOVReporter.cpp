/*
 * Passes a framework error to the installed handler, if there is one, and drops errors reported by
 * the same thread while that handler is still running, which prevents endless recursion.
 */
#include "core/QOVReporter.h"

namespace qov {

namespace {
thread_local bool t_reporting = false;
}  // namespace

std::function<void(const std::string& msg, const std::string& stackTrace)>
    QOVReporter::OnFrameworkError;

void QOVReporter::ERROR(const std::string& msg, const std::string& stackTrace) {
    if (t_reporting) {
        return;
    }
    t_reporting = true;
    // Clears the flag even if the handler throws.
    struct Reset {
        ~Reset() { t_reporting = false; }
    } reset;
    if (OnFrameworkError) {
        OnFrameworkError(msg, stackTrace);
    }
}

bool QOVReporter::IsReportingError() {
    return t_reporting;
}

}  // namespace qov
