#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace engine {

// A wake-up for one waiting worker: Set lets the next (or current) wait through once, and
// wakes that arrive while nobody waits are kept as one.
class AutoResetEvent {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            signalled_ = true;
        }
        cv_.notify_one();
    }

    // True when woken by Set, false when `timeout` passed first.
    template <class Rep, class Period>
    bool WaitFor(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock<std::mutex> guard(lock_);
        bool woken = cv_.wait_for(guard, timeout, [this] { return signalled_; });
        signalled_ = false;
        return woken;
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

}  // namespace engine
