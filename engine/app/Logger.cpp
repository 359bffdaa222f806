/*
 * Delivers each log message to the registered listeners and then, if echo is on, to stdout. The
 * listeners live in one shared state: adding or removing one edits the master list under a mutex
 * and publishes a fresh copy of it. Write takes only a pointer to the current copy under that
 * mutex and runs the callbacks unlocked, so a callback may itself log, add or remove listeners
 * without deadlock.
 */
#include "engine/app/Logger.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {

namespace {

struct Entry {
    int id;
    // Shared, so that publishing a snapshot copies pointers, not callbacks.
    std::shared_ptr<const LogListener> fn;
};

struct LogState {
    std::mutex mutex;
    std::vector<Entry> listeners;
    // Readers take a copy of this snapshot under the lock and call outside it.
    std::shared_ptr<const std::vector<Entry>> snapshot = std::make_shared<std::vector<Entry>>();
    int nextId = 1;
    std::atomic<bool> echo{true};
    std::mutex consoleMutex;
};

LogState& State() {
    static LogState* state = new LogState();  // outlives static destructors that still log
    return *state;
}

// The caller holds s.mutex. A new vector replaces the old one instead of changing it, so a
// delivery still walking the earlier snapshot sees a stable list.
void Publish(LogState& s) {
    s.snapshot = std::make_shared<const std::vector<Entry>>(s.listeners);
}

}  // namespace

void Logger::Write(LogType type, std::string_view message, std::string_view stackTrace) {
    LogState& s = State();
    std::shared_ptr<const std::vector<Entry>> listeners;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        listeners = s.snapshot;
    }
    // Listeners take std::string references, so both texts are converted once, however many
    // listeners there are.
    const std::string condition(message);
    const std::string trace(stackTrace);
    for (const Entry& e : *listeners) {
        try {
            (*e.fn)(condition, trace, type);
        } catch (...) {
            // A failing listener must not silence the others nor reach the caller.
        }
    }
    if (s.echo.load(std::memory_order_relaxed)) {
        // Held over all three calls so that lines from different threads do not mix. A message
        // logged by a listener is echoed before the one being delivered.
        std::lock_guard<std::mutex> lock(s.consoleMutex);
        std::fwrite(condition.data(), 1, condition.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

void Logger::Log(std::string_view message, std::string_view stackTrace) {
    Write(LogType::Log, message, stackTrace);
}
void Logger::LogWarning(std::string_view message, std::string_view stackTrace) {
    Write(LogType::Warning, message, stackTrace);
}
void Logger::LogError(std::string_view message, std::string_view stackTrace) {
    Write(LogType::Error, message, stackTrace);
}
void Logger::LogException(std::string_view message, std::string_view stackTrace) {
    Write(LogType::Exception, message, stackTrace);
}
void Logger::LogAssert(std::string_view message, std::string_view stackTrace) {
    Write(LogType::Assert, message, stackTrace);
}

int Logger::AddLogListener(LogListener listener) {
    if (!listener) {
        return -1;
    }
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Ids count up from 1, apart from the -1 that marks a refused listener.
    const int id = s.nextId++;
    s.listeners.push_back({id, std::make_shared<const LogListener>(std::move(listener))});
    Publish(s);
    return id;
}

void Logger::RemoveLogListener(int id) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An unknown id changes nothing and publishes no new snapshot.
    for (auto it = s.listeners.begin(); it != s.listeners.end(); ++it) {
        if (it->id == id) {
            s.listeners.erase(it);
            Publish(s);
            return;
        }
    }
}

int Logger::listenerCount() {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.listeners.size());
}

void Logger::SetConsoleEcho(bool on) {
    // Relaxed order is enough, since no other data depends on this flag.
    State().echo.store(on, std::memory_order_relaxed);
}

bool Logger::consoleEcho() {
    return State().echo.load(std::memory_order_relaxed);
}

}  // namespace engine
