/*
 * Turns tagged messages into stamped lines for the engine's logger, then receives them back
 * through one engine hook that queues errors for the reporter and passes each line to the
 * listeners. The log file is simply one of those listeners, switched by IsLogFile. The hook exists
 * only while at least one listener is registered, so without one, engine errors do not enter the
 * queue by this route. FlushPendingErrors has to be called repeatedly to drain that queue. State
 * is shared between threads, with separate locks for hook, listener list, file switch and queue.
 */
#include "core/base/QOVLog.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "core/base/BaseHooks.h"
#include "core/base/LogFileWriter.h"
#include "core/base/QOVDef.h"
#include "engine/app/Logger.h"

namespace qov {

namespace {

struct Listener {
    int id;
    QOVLog::LogCallback cb;
};
using ListenerList = std::vector<Listener>;

// Deliveries nested this deep (a listener that logs, whose line logs again...) stop
// reaching the listeners, so a logging listener cannot recurse without end.
constexpr int kMaxDeliveryDepth = 2;

std::string LogFolder();
std::chrono::system_clock::time_point Now();

// Leaked on purpose: threads may still log while the process exits.
struct State {
    // _logCallbackLock: the listener list. Listeners are called on a snapshot, outside it.
    std::mutex callbackLock;
    // Never edited in place: adding or removing builds a new list and swaps the pointer, so a
    // delivery that holds the old one can go on iterating it.
    std::shared_ptr<const ListenerList> listeners = std::make_shared<ListenerList>();
    // Ids start at 1, which is why RemoveLogCallback can ignore zero and negative ids.
    int nextId = 1;

    // Install and removal of the engine hook; never taken on the delivery path.
    std::mutex hookLock;
    bool hasRegisterLogCallback = false;
    int engineListenerId = -1;

    // Taken before hookLock, which in turn is taken before callbackLock; keep this order, or two
    // threads can block each other.
    std::mutex fileListenerLock;
    int fileListenerId = -1;

    std::mutex pendingErrorsLock;
    std::deque<QOVLog::PendingError> pendingErrors;
    // Mirrors whether the queue holds anything. It is written under pendingErrorsLock but read
    // without it, so that an idle flush costs one atomic load.
    std::atomic<bool> hasPendingErrors{false};

    std::atomic<QOVLog::LogPathProvider> logPath{nullptr};
    std::atomic<QOVLog::Clock> clock{nullptr};

    LogFileWriter file{&LogFolder, &Now};
};

// The first call constructs the state, and the language makes concurrent first calls wait. Now and
// LogFolder call S() themselves, so they must not run while State is being constructed.
State& S() {
    static State* s = new State();
    return *s;
}

// Counted per thread, so a delivery on one thread does not silence lines logged by another.
thread_local int t_deliveryDepth = 0;

std::chrono::system_clock::time_point Now() {
    QOVLog::Clock c = S().clock.load();
    return c ? c() : std::chrono::system_clock::now();
}

std::string LogFolder() {
    QOVLog::LogPathProvider provider = S().logPath.load();
    return provider ? provider() : QOVDef::LogPath();
}

// Uses localtime_r because localtime shares one static buffer between threads. False means the
// moment could not be converted, and `out` should not be used.
bool LocalTm(std::chrono::system_clock::time_point t, std::tm& out) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    return localtime_r(&tt, &out) != nullptr;
}

// Writes by length because a string_view need not end in a zero byte. The flush pushes the text
// out at once instead of leaving it in the buffer if the process dies.
void WriteStdout(std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
}

// One entry, "[<time>] -- <msg>", through the file writer.
bool WriteEntry(std::string_view msg, bool append, std::string* error) {
    std::string entry;
    entry.reserve(msg.size() + 24);
    entry += '[';
    entry += QOVLog::LocalTimeText(Now());
    entry += "] -- ";
    entry += msg;
    return S().file.Write(entry, append, error);
}

// Entries below Warning leave out the stack trace. The handler writes straight to the file and
// does not log, so a failed write cannot call it again.
void LogFileCallbackHandler(const std::string& condition, const std::string& stackTrace,
                            QOVLogLevel level) {
    std::string msg;
    if (level < QOVLogLevel::Warning) {
        msg.reserve(condition.size() + 2);
        msg += condition;
        msg += "\n\n";
    } else {
        msg.reserve(condition.size() + stackTrace.size() + 3);
        msg += condition;
        msg += '\n';
        msg += stackTrace;
        msg += "\n\n";
    }
    std::string error;
    // A failure that comes with an error text gets one further attempt, which records the reason.
    // That attempt passes null for the error, so a second failure ends quietly.
    if (!WriteEntry(msg, true, &error) && !error.empty()) {
        WriteEntry(Formatter::FormatOrRaw("LogFileError: {0}, {1}", condition, error) + "\n\n",
                   true, nullptr);
    }
}

void OnEngineLog(const std::string& condition, const std::string& stackTrace,
                 engine::LogType type) {
    QOVLogLevel level;
    switch (type) {
        case engine::LogType::Error:
        case engine::LogType::Exception:
            // Errors raised while the reporter is at work are not queued, or a failing reporter
            // would keep feeding itself. An unset hook counts as not reporting.
            if (!BaseHooks::IsReportingError || !BaseHooks::IsReportingError()) {
                QOVLog::EnqueuePendingError(condition, stackTrace);
            }
            level = QOVLogLevel::Error;
            break;
        case engine::LogType::Warning:
            level = QOVLogLevel::Warning;
            break;
        default:
            level = QOVLogLevel::Info;
            break;
    }
    // Comes after queueing, so a deeply nested error is still kept for the reporter. A line logged
    // at depth 0 is delivered, and so is one its listener logs at depth 1; a line logged at depth
    // 2 stops here.
    if (t_deliveryDepth >= kMaxDeliveryDepth) {
        return;
    }
    // Only the pointer is copied under the lock. Listeners then run without callbackLock, so they
    // may add or remove callbacks.
    std::shared_ptr<const ListenerList> snapshot;
    {
        State& s = S();
        std::lock_guard lock(s.callbackLock);
        snapshot = s.listeners;
    }
    ++t_deliveryDepth;
    // The destructor lowers the depth on every way out of the function; a missed decrement would
    // cut this thread's lines off from the listeners for good.
    struct Depth {
        ~Depth() { --t_deliveryDepth; }
    } depth;
    for (const Listener& l : *snapshot) {
        try {
            l.cb(condition, stackTrace, level);
        } catch (...) {
            // One failing listener must not keep the line from the others.
        }
    }
}

}  // namespace

// Only the first nested level is unpacked. An outer "load" around an inner "no file" gives
// "Exception: load InnerException: no file , ".
void QOVLog::LogException(std::string_view tag, const std::exception& e, SourceLocation where) {
    std::string text = "Exception: ";
    text += e.what();
    try {
        // Throws the nested exception if `e` carries one and otherwise just returns, so the catch
        // blocks serve as the lookup.
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        text += " InnerException: ";
        text += inner.what();
    } catch (...) {
        text += " InnerException: unknown";
    }
    // C++ exceptions carry no stack trace; the layout keeps its separator.
    text += " , ";
    LogErrorWithStack(tag, text, where);
}

// The last name before the parameter list, without its scope or template arguments; a text
// of any other shape is kept whole.
std::string_view QOVLog::ShortFunctionName(std::string_view signature) {
    // "... [with T = int]" spells out template arguments after the parameters.
    if (size_t with = signature.find(" [with "); with != std::string_view::npos) {
        signature = signature.substr(0, with);
    }
    size_t close = signature.rfind(')');
    if (close == std::string_view::npos) {
        return signature;
    }
    // Walks back from the last ')' to its own '(', counting pairs, because parameters may contain
    // parentheses. In "void F(void (*)(int))" the depth returns to 0 only at the one after F.
    int depth = 0;
    size_t open = std::string_view::npos;
    for (size_t i = close + 1; i-- > 0;) {
        if (signature[i] == ')') {
            ++depth;
        } else if (signature[i] == '(' && --depth == 0) {
            open = i;
            break;
        }
    }
    if (open == std::string_view::npos || open == 0) {
        return signature;
    }
    std::string_view name = signature.substr(0, open);
    // Template arguments of the function itself: "Get<int>" names "Get".
    if (!name.empty() && name.back() == '>') {
        // Pairs the brackets so that nested arguments go as a whole: "A::Get<B<int>>" becomes
        // "A::Get". This must precede the "::" search, which could otherwise hit a scope inside
        // the arguments.
        int angle = 0;
        for (size_t i = name.size(); i-- > 0;) {
            if (name[i] == '>') {
                ++angle;
            } else if (name[i] == '<' && --angle == 0) {
                name = name.substr(0, i);
                break;
            }
        }
    }
    // The name starts after the later of the last "::" and the last space. In "std::string Foo"
    // the scope ends at 5 but the space gives 12, so the result is "Foo" and not "string Foo".
    size_t scope = name.rfind("::");
    size_t space = name.rfind(' ');
    size_t start = scope != std::string_view::npos ? scope + 2 : 0;
    if (space != std::string_view::npos && space + 1 > start) {
        start = space + 1;
    }
    name = name.substr(start);
    return name.empty() ? signature : name;
}

void QOVLog::LogErrorWithStack(std::string_view tag, std::string_view text, SourceLocation where) {
    std::string full;
    full.reserve(text.size() + 128);
    full += "[ERROR]";
    full += text;
    full += "\n\n";
    full += where.file_name();
    full += ':';
    full += std::to_string(where.line());
    full += '\t';
    full += ShortFunctionName(where.function_name());
    // With the engine echoing its log to the console, the line below already reaches it:
    // one copy of a record, ended by its line break.
    if (!engine::Logger::consoleEcho()) {
        WriteStdout(full + '\n');
    }
    // Null arguments make DoLog take the text literally, so braces in an already formatted message
    // are not read as placeholders.
    DoLog(tag, full, nullptr, 0, QOVLogLevel::Error);
}

void QOVLog::DoLog(std::string_view tag, std::string_view format, const FormatArg* args,
                   size_t argCount, QOVLogLevel level) {
    // Repeats the check made by Info and Warning for callers that come here directly.
    if (level < _logLevel) {
        return;
    }
    std::string line = LocalTimeText(Now());
    line.reserve(line.size() + tag.size() + format.size() + 8);
    line += ": [";
    line += tag;
    line += "]: ";
    // A call without arguments through Info or Warning still passes a non-null list with count 0,
    // so its text is formatted too. If formatting fails, the raw format is appended, so the
    // message is not lost.
    if (!args || !Formatter::TryFormat(line, format, std::span<const FormatArg>(args, argCount))) {
        line += format;
    }
    switch (level) {
        case QOVLogLevel::Error:
            engine::Logger::LogError(line);
            break;
        case QOVLogLevel::Warning:
            engine::Logger::LogWarning(line);
            break;
        default:
            engine::Logger::Log(line);
            break;
    }
}

// Builds the whole line first so that it goes out in a single write, rather than in pieces that
// other threads' output could split. No level check or time stamp applies.
void QOVLog::WriteConsoleLine(std::string_view tag, const std::string& text) {
    std::string line;
    line.reserve(tag.size() + text.size() + 3);
    line += '[';
    line += tag;
    line += ']';
    line += text;
    line += '\n';
    WriteStdout(line);
}

int QOVLog::AddLogCallback(LogCallback cb) {
    if (!cb) {
        return -1;
    }
    State& s = S();
    // Held through both steps, so a concurrent removal cannot take the engine hook away between
    // its installation and the listener's arrival.
    std::lock_guard hook(s.hookLock);
    if (!s.hasRegisterLogCallback) {
        s.engineListenerId = engine::Logger::AddLogListener(&OnEngineLog);
        s.hasRegisterLogCallback = true;
    }
    std::lock_guard lock(s.callbackLock);
    auto next = std::make_shared<ListenerList>(*s.listeners);
    int id = s.nextId++;
    next->push_back({id, std::move(cb)});
    s.listeners = std::move(next);
    return id;
}

// Does not wait for deliveries in progress: one that already took its snapshot may still call the
// removed listener, so whatever the callback uses must outlive that call. An unknown id leaves the
// listeners as they were.
void QOVLog::RemoveLogCallback(int id) {
    if (id <= 0) {
        return;
    }
    State& s = S();
    std::lock_guard hook(s.hookLock);
    bool empty;
    {
        std::lock_guard lock(s.callbackLock);
        auto next = std::make_shared<ListenerList>(*s.listeners);
        std::erase_if(*next, [id](const Listener& l) { return l.id == id; });
        empty = next->empty();
        s.listeners = std::move(next);
    }
    // With the last listener gone the engine hook goes too, which also stops engine errors from
    // being queued. hookLock is still held, so no listener can have been added since `empty` was
    // computed.
    if (empty && s.hasRegisterLogCallback) {
        engine::Logger::RemoveLogListener(s.engineListenerId);
        s.engineListenerId = -1;
        s.hasRegisterLogCallback = false;
    }
}

size_t QOVLog::LogCallbackCount() {
    State& s = S();
    std::lock_guard lock(s.callbackLock);
    return s.listeners->size();
}

// Repeated calls with the same value change nothing; a second registration would write each line
// twice.
void QOVLog::IsLogFile(bool value) {
    State& s = S();
    std::lock_guard lock(s.fileListenerLock);
    if (value && s.fileListenerId < 0) {
        s.fileListenerId = AddLogCallback(&LogFileCallbackHandler);
    } else if (!value && s.fileListenerId >= 0) {
        RemoveLogCallback(s.fileListenerId);
        s.fileListenerId = -1;
    }
}

// Writes directly, whether or not the file listener is installed. No line break is added, so `msg`
// has to bring its own.
bool QOVLog::LogToFile(std::string_view msg, bool append) {
    return WriteEntry(msg, append, nullptr);
}

void QOVLog::CloseLogFile() {
    S().file.Close();
}

std::string QOVLog::LogFullPath() {
    return S().file.Path();
}

void QOVLog::EnqueuePendingError(std::string message, std::string stackTrace) {
    State& s = S();
    std::lock_guard lock(s.pendingErrorsLock);
    // When full, the oldest error makes room: the 129th push drops the first.
    if (s.pendingErrors.size() >= kMaxPendingErrors) {
        s.pendingErrors.pop_front();
    }
    s.pendingErrors.push_back({std::move(message), std::move(stackTrace)});
    s.hasPendingErrors.store(true);
}

// Handles at most kFlushPerFrame errors per call, so 40 waiting errors take three calls: 16, 16
// and 8. A push missed by the unlocked check is picked up by a later call.
void QOVLog::FlushPendingErrors() {
    State& s = S();
    if (!s.hasPendingErrors.load()) {
        return;
    }
    try {
        for (int k = 0; k < kFlushPerFrame; ++k) {
            PendingError e;
            {
                std::lock_guard lock(s.pendingErrorsLock);
                if (s.pendingErrors.empty()) {
                    s.hasPendingErrors.store(false);
                    break;
                }
                // The error leaves the queue before it is reported, and the reporter runs without
                // the lock, so it may queue errors itself. If it throws, this error is gone and
                // the others wait for the next call.
                e = std::move(s.pendingErrors.front());
                s.pendingErrors.pop_front();
                s.hasPendingErrors.store(!s.pendingErrors.empty());
            }
            // Without a reporter the error is dropped, so the queue still empties.
            if (BaseHooks::ReportError) {
                BaseHooks::ReportError(e.Message, "stack traceback:\n" + e.StackTrace);
            }
        }
    } catch (const std::exception& ex) {
        // Logged as a warning because an error would be queued again by the engine hook.
        engine::Logger::LogWarning(std::string("[QOVLog] FlushPendingErrors failed: ") + ex.what());
    } catch (...) {
        engine::Logger::LogWarning("[QOVLog] FlushPendingErrors failed: unknown error");
    }
}

bool QOVLog::HasPendingErrors() {
    return S().hasPendingErrors.load();
}

size_t QOVLog::PendingErrorCount() {
    State& s = S();
    std::lock_guard lock(s.pendingErrorsLock);
    return s.pendingErrors.size();
}

int64_t QOVLog::FileStamp(std::chrono::system_clock::time_point now) {
    return LogFileWriter::FileStamp(now);
}

std::string QOVLog::LocalTimeText(std::chrono::system_clock::time_point now) {
    std::tm t{};
    if (!LocalTm(now, t)) {
        return "00:00:00.0000";
    }
    auto sinceEpoch = now.time_since_epoch();
    // Rounds down, not toward zero, so the fraction is never negative: 0.25 s before the epoch
    // floors to -1 s and leaves 7500 ten-thousandths.
    auto secs = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    auto frac = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000>>>(
                    sinceEpoch - secs)
                    .count();
    char buf[16];
    auto two = [](char* p, int v) {
        p[0] = static_cast<char>('0' + v / 10);
        p[1] = static_cast<char>('0' + v % 10);
    };
    two(buf, t.tm_hour);
    buf[2] = ':';
    two(buf + 3, t.tm_min);
    buf[5] = ':';
    // tm_sec may be 60 in a leap second, which is shown as 00.
    two(buf + 6, t.tm_sec % 60);
    buf[8] = '.';
    int f = static_cast<int>(frac);
    // Fills the four fraction digits from the right, which keeps leading zeros: 7 becomes "0007".
    // The text then ends at index 12, hence the length of 13.
    for (int k = 12; k >= 9; --k) {
        buf[k] = static_cast<char>('0' + f % 10);
        f /= 10;
    }
    return std::string(buf, 13);
}

// Null brings back QOVDef::LogPath.
void QOVLog::SetLogPathProvider(LogPathProvider provider) {
    S().logPath.store(provider);
}

// Null brings back the system clock. The clock is called from whichever thread logs, so it must
// tolerate concurrent calls.
void QOVLog::SetClock(Clock clock) {
    S().clock.store(clock);
}

}  // namespace qov
