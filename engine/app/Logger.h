#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogType { Error, Assert, Warning, Log, Exception };

using LogListener =
    std::function<void(const std::string& condition, const std::string& stackTrace, LogType type)>;

// The engine log. Delivery is synchronous on the calling thread: every listener, then the
// console echo. Safe to call from any thread, and from inside a listener.
class Logger {
public:
    static void Log(std::string_view message, std::string_view stackTrace = {});
    static void LogWarning(std::string_view message, std::string_view stackTrace = {});
    static void LogError(std::string_view message, std::string_view stackTrace = {});
    static void LogException(std::string_view message, std::string_view stackTrace = {});
    static void LogAssert(std::string_view message, std::string_view stackTrace = {});
    static void Write(LogType type, std::string_view message, std::string_view stackTrace = {});

    // Returns an id for RemoveLogListener; an empty function is refused with -1.
    static int AddLogListener(LogListener listener);
    // Later deliveries skip it; one already running on another thread may still call it
    // once (it works on a copy of the list). The listener object itself stays alive for that.
    static void RemoveLogListener(int id);
    static int listenerCount();

    // Echo of each condition to stdout, one line (on by default).
    static void SetConsoleEcho(bool on);
    static bool consoleEcho();
};

}  // namespace engine
