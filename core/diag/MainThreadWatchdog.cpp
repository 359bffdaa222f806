#include "core/diag/MainThreadWatchdog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/app/Logger.h"
#include "engine/runtime/ResetRegistry.h"
#include "engine/runtime/Time.h"

namespace qov {

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered =
    engine::ResetRegistry::Add(&MainThreadWatchdog::Reset);

// One run of the watchdog thread. Stop() sets the flag under the lock and wakes the
// sleeper, so it returns at once whatever the interval.
struct Session {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
};

std::atomic<int> _checkInterval{MainThreadWatchdog::kDefaultCheckInterval};
std::atomic<int> _freezeTimes{0};
std::atomic<int> _freezeTimesLimit{MainThreadWatchdog::kDefaultFreezeTimesLimit};
std::atomic<int> _frameCount{0};
std::atomic<int> _lastFuncFrame{0};

// The trail is written on the main thread and read by the watchdog thread.
std::mutex _recordMutex;
std::deque<std::string> _recordList;
std::string _lastFuncName;

struct ThreadState {
    std::mutex mutex;
    std::thread checkThread;
    std::shared_ptr<Session> session;
    // Threads that stopped themselves at the freeze limit: a thread cannot join itself,
    // so the next Start or Stop from another thread joins them.
    std::vector<std::thread> finished;
    std::atomic<bool> running{false};

    ~ThreadState() {
        // A joinable thread at exit would end the process; stop quietly.
        if (session) {
            std::lock_guard<std::mutex> lock(session->mutex);
            session->stopped = true;
            session->wake.notify_all();
        }
        if (checkThread.joinable()) {
            checkThread.join();
        }
        for (auto& t : finished) {
            if (t.joinable()) {
                t.join();
            }
        }
    }
};

ThreadState& State() {
    static ThreadState state;
    return state;
}

void JoinAll(std::vector<std::thread>& threads) {
    for (auto& t : threads) {
        if (t.joinable() && t.get_id() != std::this_thread::get_id()) {
            t.join();
        }
    }
    threads.clear();
}

// Ends the watchdog. `own` is the session of the calling watchdog thread: that thread only
// ends its own run, never one a later Start created.
void StopFrom(const Session* own) {
    ThreadState& state = State();
    std::thread toJoin;
    std::vector<std::thread> finished;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (own != nullptr && state.session.get() != own) {
            // Already ended from another thread: end quietly.
            return;
        }
        if (state.checkThread.joinable()) {
            {
                std::lock_guard<std::mutex> sessionLock(state.session->mutex);
                state.session->stopped = true;
            }
            state.session->wake.notify_all();
            if (state.checkThread.get_id() == std::this_thread::get_id()) {
                state.finished.push_back(std::move(state.checkThread));
            } else {
                toJoin = std::move(state.checkThread);
            }
            state.session.reset();
            state.running = false;
        }
        if (own == nullptr) {
            finished.swap(state.finished);
        }
    }
    if (toJoin.joinable()) {
        toJoin.join();
    }
    JoinAll(finished);
    engine::Logger::Log("Thread Detect Stop");
}

bool Stopped(Session& session) {
    std::lock_guard<std::mutex> lock(session.mutex);
    return session.stopped;
}

void CheckLoop(std::shared_ptr<Session> session) {
    while (true) {
        const int snapshot = _frameCount.load();
        {
            // A zero or negative interval would spin and call every check a freeze.
            const int interval = std::max(1, _checkInterval.load());
            std::unique_lock<std::mutex> lock(session->mutex);
            if (session->wake.wait_for(lock, std::chrono::milliseconds(interval),
                                       [&] { return session->stopped; })) {
                return;
            }
        }
        const int now = _frameCount.load();
        if (now != snapshot) {
            _freezeTimes = 0;
            continue;
        }
        std::string message;
        {
            std::lock_guard<std::mutex> lock(_recordMutex);
            for (const auto& record : _recordList) {
                message += record;
                message += '\n';
            }
        }
        message += std::to_string(_lastFuncFrame.load()) + "|" + std::to_string(snapshot) + "|" +
                   std::to_string(now);
        if (Stopped(*session)) {
            return;
        }
        engine::Logger::Log(message);
        const int times = ++_freezeTimes;
        if (times < _freezeTimesLimit.load()) {
            continue;
        }
        engine::Logger::LogError("freezeTimes over limit:\n" + message);
        StopFrom(session.get());
        return;
    }
}

}  // namespace

void MainThreadWatchdog::Start() {
    ThreadState& state = State();
    std::vector<std::thread> finished;
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        finished.swap(state.finished);
        if (!state.checkThread.joinable()) {
            auto session = std::make_shared<Session>();
            try {
                state.checkThread = std::thread(CheckLoop, session);
                state.session = std::move(session);
                state.running = true;
                started = true;
            } catch (const std::system_error& e) {
                engine::Logger::LogError(std::string("Thread Detect Start failed: ") + e.what());
            }
        }
    }
    JoinAll(finished);
    if (started) {
        engine::Logger::Log("Thread Detect Start");
    }
}

void MainThreadWatchdog::Stop() {
    StopFrom(nullptr);
}

void MainThreadWatchdog::SetCheckInterval(int ms) {
    _checkInterval = ms;
}

void MainThreadWatchdog::SetFreezeTimesLimit(int n) {
    _freezeTimesLimit = n;
}

void MainThreadWatchdog::SetFrameCount(int frame) {
    _frameCount = frame;
}

std::string MainThreadWatchdog::FormatRecord(ThreadDetectRecordFuncType kind, int index,
                                             const std::string& url) {
    return ThreadDetectRecordFuncTypeName(kind) + "==" + url + "==" + std::to_string(index);
}

void MainThreadWatchdog::SetLastFuncName(ThreadDetectRecordFuncType kind, int index,
                                         const std::string& url) {
    if (!State().running) {
        return;
    }
    std::string record = FormatRecord(kind, index, url);
    {
        std::lock_guard<std::mutex> lock(_recordMutex);
        _lastFuncName = record;
        _recordList.push_back(std::move(record));
        while (_recordList.size() > kMaxRecords) {
            _recordList.pop_front();
        }
    }
    _lastFuncFrame = engine::Time::frameCount();
}

bool MainThreadWatchdog::IsRunning() {
    return State().running;
}

int MainThreadWatchdog::CheckInterval() {
    return _checkInterval;
}

int MainThreadWatchdog::FreezeTimesLimit() {
    return _freezeTimesLimit;
}

int MainThreadWatchdog::FrameCount() {
    return _frameCount;
}

int MainThreadWatchdog::FreezeTimes() {
    return _freezeTimes;
}

int MainThreadWatchdog::LastFuncFrame() {
    return _lastFuncFrame;
}

std::string MainThreadWatchdog::LastFuncName() {
    std::lock_guard<std::mutex> lock(_recordMutex);
    return _lastFuncName;
}

std::vector<std::string> MainThreadWatchdog::RecordList() {
    std::lock_guard<std::mutex> lock(_recordMutex);
    return {_recordList.begin(), _recordList.end()};
}

void MainThreadWatchdog::Reset() {
    if (IsRunning()) {
        Stop();
    } else {
        // Still join a thread that ended itself at the freeze limit.
        std::vector<std::thread> finished;
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            finished.swap(State().finished);
        }
        JoinAll(finished);
    }
    {
        std::lock_guard<std::mutex> lock(_recordMutex);
        _recordList.clear();
        _lastFuncName.clear();
    }
    _checkInterval = kDefaultCheckInterval;
    _freezeTimes = 0;
    _freezeTimesLimit = kDefaultFreezeTimesLimit;
    _frameCount = 0;
    _lastFuncFrame = 0;
}

}  // namespace qov
