#pragma once

#include <functional>
#include <string>

#include "engine/lua/LuaError.h"

namespace engine {
class LuaState;
}

namespace qov {

// Hands every reported error, script errors and framework errors alike, to the scripts'
// handler "__G__TRACKBACK_ERROR__"; falls back to one engine warning when it cannot.
class QOVReporter {
public:
    static constexpr const char* kLuaErrorPrefix = "LUA ERROR: ";
    static constexpr const char* kFrameworkErrorPrefix = "QOV ERROR: ";
    static constexpr const char* kHandlerGlobal = "__G__TRACKBACK_ERROR__";

    // When set, the next script error is raised to the code that called the script and the
    // switch clears. Main thread.
    static inline bool ThrowErrorOnce = false;

    // Records the calling thread as the script thread. Call on the main thread before a
    // state is created; the script host installs ERROR as each state's error reporter.
    static void Init();

    // The script host's current state, whose handler receives the reports, and what to do
    // on each script error; the host clears both when the state goes. Main thread.
    static void SetHost(engine::LuaState* state, std::function<void()> onScriptError);

    // A script error; true when it must be raised to the caller.
    static bool ERROR(const engine::LuaError& e);
    // A framework error (drops the duplicate-bundle message), then ERROR2.
    static void ERROR(const std::string& msg, const std::string& stackTrace);
    // Drops "EGL_BAD_NATIVE_WINDOW", then reports with the framework-error prefix.
    static void ERROR2(const std::string& msg, const std::string& stackTrace);
    // Off the script thread it falls back to a warning: the state is not usable there.
    static void ReportError(const std::string& prefix, const std::string& message,
                            const std::string& stackTrace);
    // The engine warning "[QOVReporter] " + prefix + message + "\n" + stack + "\n" + reason.
    static void LogFallback(const std::string& prefix, const std::string& message,
                            const std::string& stackTrace, const std::string& reason);

    // True while the calling thread is inside a report.
    static bool IsReportingError();

    // Marks the calling thread as reporting while it lives (ends on every way out): an error
    // logged meanwhile is written to the log but not queued for the handler, because it
    // reaches the handler another way.
    class ReportingScope {
    public:
        ReportingScope();
        ~ReportingScope();
        ReportingScope(const ReportingScope&) = delete;
        ReportingScope& operator=(const ReportingScope&) = delete;

    private:
        bool outer_;
    };

    // Test seam: when set, framework errors that pass the filters go here (inside the
    // re-entry guard) instead of to the scripts' handler. Main thread only.
    static std::function<void(const std::string& msg, const std::string& stackTrace)>
        OnFrameworkError;
};

}  // namespace qov
