#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <vector>

#include "engine/runtime/Routine.h"

namespace engine {

// Background work that completes on the main thread. Routines wait for one with
// `co_await op;` (it resumes in the first routine phase after completion).
class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
public:
    AsyncOperation() = default;
    virtual ~AsyncOperation() = default;
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    bool isDone() const { return done_; }
    // 0..1; 1 once done.
    float progress() const { return done_ ? 1.0f : progress_; }
    // Main thread. Called once when the operation completes; at once when it already has.
    void OnCompleted(std::function<void(AsyncOperation&)> callback);

protected:
    // Main thread: marks it done and calls the completion callbacks in order of addition.
    void Finish();
    float progress_ = 0.0f;

private:
    bool done_ = false;
    std::vector<std::function<void(AsyncOperation&)>> completed_;
};

template <class T>
requires std::derived_from<T, AsyncOperation>
auto operator co_await(const std::shared_ptr<T>& op) {
    std::function<bool()> done = [op] { return !op || op->isDone(); };
    return detail::WaitAwaiter<RoutineWait::Until>{0.0, std::move(done)};
}

}  // namespace engine
