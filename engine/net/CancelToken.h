#pragma once

#include <atomic>

namespace engine {

// A one-way signal that wakes socket waits at once (an eventfd a poll can watch), so a
// thread blocked in a connect can be stopped and joined without waiting out its time-out.
class CancelToken {
public:
    CancelToken();
    ~CancelToken();
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    // Safe from any thread, any number of times.
    void Cancel();
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // Readable once cancelled; -1 when the eventfd could not be made (waits then poll the flag).
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::atomic<bool> cancelled_{false};
};

}  // namespace engine
