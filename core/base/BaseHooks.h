#pragma once

#include <functional>
#include <string>

namespace qov {

// The floor's few calls up into the framework above it. core/app installs them at
// start-up; until then each answers as a framework without that service would.
struct BaseHooks {
    // The resolved game language (QOVUtils); empty hook: the default language.
    static inline std::function<std::string()> GameLang;
    // Hands one queued framework error to the error reporter; empty hook: dropped (it
    // was already written to the log when it happened).
    static inline std::function<void(const std::string& msg, const std::string& stackTrace)>
        ReportError;
    // True while the calling thread is inside a report, so errors raised by the report
    // itself are not queued again.
    static inline std::function<bool()> IsReportingError;

    static std::string GameLangOrDefault();
};

}  // namespace qov
