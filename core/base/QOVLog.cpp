#include "core/base/QOVLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "core/base/BaseHooks.h"
#include "core/base/QOVDef.h"
#include "engine/app/Logger.h"

namespace qov {

namespace {

namespace fs = std::filesystem;

struct Listener {
    int id;
    QOVLog::LogCallback cb;
};
using ListenerList = std::vector<Listener>;

// Deliveries nested this deep (a listener that logs, whose line logs again...) stop
// reaching the listeners, so a logging listener cannot recurse without end.
constexpr int kMaxDeliveryDepth = 2;

// Leaked on purpose: threads may still log while the process exits.
struct State {
    // _logCallbackLock: the listener list. Listeners are called on a snapshot, outside it.
    std::mutex callbackLock;
    std::shared_ptr<const ListenerList> listeners = std::make_shared<ListenerList>();
    int nextId = 1;

    // Install and removal of the engine hook; never taken on the delivery path.
    std::mutex hookLock;
    bool hasRegisterLogCallback = false;
    int engineListenerId = -1;

    std::mutex fileListenerLock;
    int fileListenerId = -1;

    std::mutex pendingErrorsLock;
    std::deque<QOVLog::PendingError> pendingErrors;
    std::atomic<bool> hasPendingErrors{false};

    // Guards opening, writing and closing the file.
    std::mutex fileLock;
    int fd = -1;
    int64_t fileBytes = 0;
    std::string logFullPath;

    std::atomic<QOVLog::LogPathProvider> logPath{nullptr};
    std::atomic<QOVLog::Clock> clock{nullptr};
};

State& S() {
    static State* s = new State();
    return *s;
}

thread_local bool t_inFileWrite = false;
thread_local int t_deliveryDepth = 0;

std::chrono::system_clock::time_point Now() {
    QOVLog::Clock c = S().clock.load();
    return c ? c() : std::chrono::system_clock::now();
}

std::string DefaultLogPath() {
    return QOVDef::LogPath();
}

bool LocalTm(std::chrono::system_clock::time_point t, std::tm& out) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    return localtime_r(&tt, &out) != nullptr;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void WriteStdout(std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
}

// Middle part of "<a>.<stamp>.<b>" / "<a>_<stamp>.<b>" names; 0 for any other name.
int64_t StampOfName(const std::string& name) {
    std::vector<std::string_view> parts;
    std::string_view s(name);
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '.' || s[i] == '_') {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 3) {
        return 0;
    }
    std::string_view mid = parts[1];
    while (!mid.empty() && mid.front() == ' ') {
        mid.remove_prefix(1);
    }
    while (!mid.empty() && mid.back() == ' ') {
        mid.remove_suffix(1);
    }
    if (!mid.empty() && mid.front() == '+') {
        mid.remove_prefix(1);
    }
    int32_t v = 0;
    auto r = std::from_chars(mid.data(), mid.data() + mid.size(), v);
    if (mid.empty() || r.ec != std::errc() || r.ptr != mid.data() + mid.size()) {
        return 0;
    }
    return v;
}

void SweepOldFiles(const std::string& dir, int64_t today) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        return;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return;
        }
        std::error_code fec;
        // Real files only: links and folders in the log folder are not ours to delete.
        if (!fs::is_regular_file(it->symlink_status(fec))) {
            continue;
        }
        int64_t stamp = StampOfName(it->path().filename().string());
        auto size = fs::file_size(it->path(), fec);
        bool tooBig = !fec && size > static_cast<uintmax_t>(QOVLog::MAX_FILE_LENGTH);
        if (today - stamp > 172799 || tooBig) {
            fs::remove(it->path(), fec);
        }
    }
}

void CloseFileLocked(State& s, bool remove) {
    if (s.fd >= 0) {
        ::close(s.fd);
    }
    s.fd = -1;
    s.fileBytes = 0;
    if (remove && !s.logFullPath.empty()) {
        ::unlink(s.logFullPath.c_str());
    }
    s.logFullPath.clear();
}

bool OpenFileLocked(State& s, bool append, std::string& error) {
    QOVLog::LogPathProvider provider = s.logPath.load();
    std::string dir = provider ? provider() : DefaultLogPath();
    if (dir.empty()) {
        error = "no log folder";
        return false;
    }
    if (dir.back() != '/') {
        dir.push_back('/');
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    auto now = Now();
    int64_t today = QOVLog::FileStamp(now);
    std::string path = dir + "game_" + std::to_string(today) + ".log";
    SweepOldFiles(dir, today);
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    s.fileBytes = (::fstat(fd, &st) == 0) ? static_cast<int64_t>(st.st_size) : 0;
    s.fd = fd;
    s.logFullPath = std::move(path);
    return true;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// One entry under the file lock. A nested call on the same thread (something inside the lock
// logged) fails at once instead of deadlocking.
bool WriteEntry(std::string_view msg, bool append, std::string* error) {
    if (t_inFileWrite) {
        return false;
    }
    t_inFileWrite = true;
    struct Reset {
        ~Reset() { t_inFileWrite = false; }
    } reset;

    State& s = S();
    std::string entry;
    entry.reserve(msg.size() + 24);
    entry += '[';
    entry += QOVLog::LocalTimeText(Now());
    entry += "] -- ";
    entry += msg;

    std::lock_guard lock(s.fileLock);
    std::string err;
    if (s.fd < 0 && !OpenFileLocked(s, append, err)) {
        if (error) {
            *error = err;
        }
        return false;
    }
    if (!WriteAll(s.fd, entry)) {
        if (error) {
            *error = std::strerror(errno);
        }
        struct stat st {};
        if (::fstat(s.fd, &st) == 0 && st.st_size > QOVLog::MAX_FILE_LENGTH) {
            CloseFileLocked(s, true);
        }
        return false;
    }
    s.fileBytes += static_cast<int64_t>(entry.size());
    if (s.fileBytes > QOVLog::MAX_FILE_LENGTH) {
        // Past the limit: start the day's file over with the next line.
        CloseFileLocked(s, true);
    }
    return true;
}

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
    if (t_deliveryDepth >= kMaxDeliveryDepth) {
        return;
    }
    std::shared_ptr<const ListenerList> snapshot;
    {
        State& s = S();
        std::lock_guard lock(s.callbackLock);
        snapshot = s.listeners;
    }
    ++t_deliveryDepth;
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

void QOVLog::LogException(std::string_view tag, const std::exception& e, SourceLocation where) {
    std::string text = "Exception: ";
    text += e.what();
    try {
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
    full += where.function_name();
    WriteStdout(full);
    DoLog(tag, full, nullptr, 0, QOVLogLevel::Error);
}

void QOVLog::DoLog(std::string_view tag, std::string_view format, const FormatArg* args,
                   size_t argCount, QOVLogLevel level) {
    if (level < _logLevel) {
        return;
    }
    std::string line = LocalTimeText(Now());
    line.reserve(line.size() + tag.size() + format.size() + 8);
    line += ": [";
    line += tag;
    line += "]: ";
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

bool QOVLog::LogToFile(std::string_view msg, bool append) {
    return WriteEntry(msg, append, nullptr);
}

void QOVLog::CloseLogFile() {
    State& s = S();
    std::lock_guard lock(s.fileLock);
    CloseFileLocked(s, false);
}

std::string QOVLog::LogFullPath() {
    State& s = S();
    std::lock_guard lock(s.fileLock);
    return s.logFullPath;
}

void QOVLog::EnqueuePendingError(std::string message, std::string stackTrace) {
    State& s = S();
    std::lock_guard lock(s.pendingErrorsLock);
    if (s.pendingErrors.size() >= kMaxPendingErrors) {
        s.pendingErrors.pop_front();
    }
    s.pendingErrors.push_back({std::move(message), std::move(stackTrace)});
    s.hasPendingErrors.store(true);
}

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
                e = std::move(s.pendingErrors.front());
                s.pendingErrors.pop_front();
                s.hasPendingErrors.store(!s.pendingErrors.empty());
            }
            if (BaseHooks::ReportError) {
                BaseHooks::ReportError(e.Message, "stack traceback:\n" + e.StackTrace);
            }
        }
    } catch (const std::exception& ex) {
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
    std::tm local{};
    std::tm epoch{};
    std::time_t zero = 0;
    if (!LocalTm(now, local) || !localtime_r(&zero, &epoch)) {
        return 0;
    }
    int64_t days = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                 static_cast<unsigned>(local.tm_mday));
    return days * 86400 - epoch.tm_gmtoff;
}

std::string QOVLog::LocalTimeText(std::chrono::system_clock::time_point now) {
    std::tm t{};
    if (!LocalTm(now, t)) {
        return "00:00:00.0000";
    }
    auto sinceEpoch = now.time_since_epoch();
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
    two(buf + 6, t.tm_sec % 60);
    buf[8] = '.';
    int f = static_cast<int>(frac);
    for (int k = 12; k >= 9; --k) {
        buf[k] = static_cast<char>('0' + f % 10);
        f /= 10;
    }
    return std::string(buf, 13);
}

void QOVLog::SetLogPathProvider(LogPathProvider provider) {
    S().logPath.store(provider);
}

void QOVLog::SetClock(Clock clock) {
    S().clock.store(clock);
}

}  // namespace qov
