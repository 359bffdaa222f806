#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif
#include <string>
#include <string_view>

#include "core/base/Formatter.h"
#include "core/base/LogFileWriter.h"
#include "core/base/QOVLogLevel.h"

namespace qov {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// Compilers whose library lacks std::source_location (the fuzzing build) still have the
// builtins it is made of.
struct SourceLocation {
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            unsigned line = __builtin_LINE(),
                                            const char* function = __builtin_FUNCTION()) {
        SourceLocation loc;
        loc.file_ = file;
        loc.line_ = line;
        loc.function_ = function;
        return loc;
    }
    constexpr const char* file_name() const { return file_; }
    constexpr unsigned line() const { return line_; }
    constexpr const char* function_name() const { return function_; }

private:
    const char* file_ = "";
    unsigned line_ = 0;
    const char* function_ = "";
};
#endif

// A composite format plus the place it was written: error lines name the caller.
struct QOVLogFormat {
    template <typename S>
    requires std::convertible_to<const S&, std::string_view> QOVLogFormat(
        const S& s, SourceLocation loc = SourceLocation::current())
        : text(s), where(loc) {}

    std::string_view text;
    SourceLocation where;
};

// The logging facade: tagged lines through the engine's log, the listeners fed by the
// engine's log hook, the log file and the queue of errors handed to the reporter.
// Everything here may be called from any thread except FlushPendingErrors (main thread).
class QOVLog {
public:
    struct PendingError {
        std::string Message;
        std::string StackTrace;
    };
    using LogCallback = std::function<void(const std::string& condition,
                                           const std::string& stackTrace, QOVLogLevel logLevel)>;
    // Where the log folder is (ends in '/'); tests point it at a temporary folder.
    using LogPathProvider = std::string (*)();
    // The wall clock of line and file stamps; tests fix it.
    using Clock = std::chrono::system_clock::time_point (*)();

    static constexpr int64_t MAX_FILE_LENGTH = LogFileWriter::kMaxFileLength;
    static constexpr size_t kMaxPendingErrors = 128;
    static constexpr int kFlushPerFrame = 16;

    template <typename... A>
    static void Info(std::string_view tag, QOVLogFormat format, const A&... args) {
        if (QOVLogLevel::Info < _logLevel) {
            return;
        }
        DoLogArgs(tag, format.text, QOVLogLevel::Info, args...);
    }

    template <typename... A>
    static void Warning(std::string_view tag, QOVLogFormat format, const A&... args) {
        if (QOVLogLevel::Warning < _logLevel) {
            return;
        }
        DoLogArgs(tag, format.text, QOVLogLevel::Warning, args...);
    }

    // Formats (an error text that does not fit its format is logged as written), then
    // LogErrorWithStack with the caller's place.
    template <typename... A>
    static void Error(std::string_view tag, QOVLogFormat format, const A&... args) {
        LogErrorWithStack(tag, Formatter::FormatOrRaw(format.text, args...), format.where);
    }

    static void LogException(std::string_view tag, const std::exception& e,
                             SourceLocation where = SourceLocation::current());

    // "[ERROR]<text>\n\n<file>:<line>\t<function>" to stdout, then as an error line.
    static void LogErrorWithStack(std::string_view tag, std::string_view text,
                                  SourceLocation where = SourceLocation::current());
    // The method name an error line gives for a compiler's function signature:
    // "void qov::A::Load(int) const" -> "Load".
    static std::string_view ShortFunctionName(std::string_view signature);

    // `args` null: `format` is the text as is.
    static void DoLog(std::string_view tag, std::string_view format, const FormatArg* args,
                      size_t argCount, QOVLogLevel level);

    // "[" + tag + "]" + text as one line on stdout, bypassing the engine's log.
    template <typename... A>
    static void LogConsole_MultiThread(std::string_view tag, QOVLogFormat format,
                                       const A&... args) {
        WriteConsoleLine(tag, Formatter::FormatOrRaw(format.text, args...));
    }

    // Returns an id for RemoveLogCallback, or -1 for an empty callback.
    static int AddLogCallback(LogCallback cb);
    static void RemoveLogCallback(int id);
    static size_t LogCallbackCount();

    // true installs the file listener (which writes through LogFileWriter), false removes it.
    static void IsLogFile(bool value);
    static bool LogToFile(std::string_view msg, bool append = true);
    // Closes the open log file; the next line opens it anew.
    static void CloseLogFile();
    // Path of the open log file ("" when none).
    static std::string LogFullPath();

    static void EnqueuePendingError(std::string message, std::string stackTrace);
    static void FlushPendingErrors();
    static bool HasPendingErrors();
    static size_t PendingErrorCount();

    // "game_{0}.log" stamp for a moment: seconds from the epoch's local time to that day's
    // local midnight.
    static int64_t FileStamp(std::chrono::system_clock::time_point now);
    // "HH:mm:ss.ffff" in local time.
    static std::string LocalTimeText(std::chrono::system_clock::time_point now);

    static void SetLogPathProvider(LogPathProvider provider);
    static void SetClock(Clock clock);

private:
    static constexpr QOVLogLevel _logLevel = QOVLogLevel::Warning;

    template <typename... A>
    static void DoLogArgs(std::string_view tag, std::string_view format, QOVLogLevel level,
                          const A&... args) {
        const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
        DoLog(tag, format, list, sizeof...(A), level);
    }

    static void WriteConsoleLine(std::string_view tag, const std::string& text);
};

}  // namespace qov
