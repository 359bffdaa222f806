#include "core/diag/QOVReporter.h"

#include <atomic>
#include <exception>
#include <string_view>
#include <thread>

#include "engine/app/Logger.h"
#include "engine/assets/BundleErrors.h"
#include "engine/lua/LuaState.h"

namespace qov {

namespace {

thread_local bool t_reporting = false;

// The thread the script host runs on, recorded by Init; the state and the host are touched
// only there.
std::atomic<std::thread::id> g_scriptThread{};

bool OnScriptThread() {
    return g_scriptThread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

std::string FailureText(const engine::LuaError& e) {
    return e.traceback.empty() ? e.message : e.message + "\n" + e.traceback;
}

}  // namespace

std::function<void(const std::string& msg, const std::string& stackTrace)>
    QOVReporter::OnFrameworkError;

namespace {
engine::LuaState* g_hostState = nullptr;
std::function<void()> g_onScriptError;
}  // namespace

void QOVReporter::SetHost(engine::LuaState* state, std::function<void()> onScriptError) {
    g_hostState = state;
    g_onScriptError = std::move(onScriptError);
}

void QOVReporter::Init() {
    g_scriptThread.store(std::this_thread::get_id(), std::memory_order_release);
}

bool QOVReporter::IsReportingError() {
    return t_reporting;
}

QOVReporter::ReportingScope::ReportingScope() : outer_(t_reporting) {
    t_reporting = true;
}

QOVReporter::ReportingScope::~ReportingScope() {
    t_reporting = outer_;
}

bool QOVReporter::ERROR(const engine::LuaError& e) {
    if (OnScriptThread() && g_onScriptError) {
        g_onScriptError();
    }
    if (t_reporting) {
        LogFallback(kLuaErrorPrefix, e.message, e.traceback, "Nested Lua error while reporting.");
        return true;
    }
    ReportError(kLuaErrorPrefix, e.message, e.traceback);
    if (ThrowErrorOnce) {
        ThrowErrorOnce = false;
        return true;
    }
    return false;
}

void QOVReporter::ERROR(const std::string& msg, const std::string& stackTrace) {
    if (Contains(msg, engine::kBundleAlreadyLoadedFragment)) {
        return;
    }
    ERROR2(msg, stackTrace);
}

void QOVReporter::ERROR2(const std::string& msg, const std::string& stackTrace) {
    if (Contains(msg, "EGL_BAD_NATIVE_WINDOW")) {
        return;
    }
    if (OnFrameworkError) {
        if (t_reporting) {
            LogFallback(kFrameworkErrorPrefix, msg, stackTrace, "Error reporting re-entered.");
            return;
        }
        ReportingScope scope;
        OnFrameworkError(msg, stackTrace);
        return;
    }
    ReportError(kFrameworkErrorPrefix, msg, stackTrace);
}

void QOVReporter::ReportError(const std::string& prefix, const std::string& message,
                              const std::string& stackTrace) {
    if (t_reporting) {
        LogFallback(prefix, message, stackTrace, "Error reporting re-entered.");
        return;
    }
    ReportingScope scope;
    try {
        // Off the script thread the state cannot be used safely.
        engine::LuaState* state = OnScriptThread() ? g_hostState : nullptr;
        if (!state || !state->valid()) {
            LogFallback(prefix, message, stackTrace, "Lua state is unavailable.");
            return;
        }
        engine::LuaRef handler = state->GetFunction(kHandlerGlobal, false);
        if (!handler.IsFunction()) {
            LogFallback(prefix, message, stackTrace, "Lua error handler is unavailable.");
            return;
        }
        engine::LuaResult r = state->Call(handler, prefix, message, stackTrace);
        handler.Reset();
        if (!r.ok()) {
            LogFallback(prefix, message, stackTrace,
                        "Lua error handler failed:\n" + FailureText(r.error));
        }
    } catch (const std::exception& ex) {
        LogFallback(prefix, message, stackTrace,
                    std::string("Lua error handler failed:\n") + ex.what());
    } catch (...) {
        LogFallback(prefix, message, stackTrace, "Lua error handler failed:\nunknown error");
    }
}

void QOVReporter::LogFallback(const std::string& prefix, const std::string& message,
                              const std::string& stackTrace, const std::string& reason) {
    try {
        engine::Logger::LogWarning("[QOVReporter] " + prefix + message + "\n" + stackTrace + "\n" +
                                   reason);
    } catch (...) {
        // Nothing further can be told.
    }
}

}  // namespace qov
