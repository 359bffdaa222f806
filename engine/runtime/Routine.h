#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "engine/runtime/RoutineFramePool.h"

namespace engine {

class Behaviour;

enum class RoutineWait { None, NextFrame, Seconds, Realtime, EndOfFrame, PhysicsStep, Until };

// What a routine waits for, as its awaitables record it.
struct RoutineWaitState {
    RoutineWait kind = RoutineWait::None;
    double until = 0.0;  // target time (Seconds: scaled time, Realtime: real time)
    int64_t frames = 1;  // NextFrame: frames to wait, at least 1
    std::function<bool()> predicate;
    int64_t sinceFrame = 0;   // frame in which the wait began
    uint64_t sincePhase = 0;  // phase counter in which the wait began
};

// Return type of a frame-stepped routine: a coroutine that suspends on the awaitables below.
// The frame is created suspended; Behaviour::StartRoutine runs its first segment.
class Routine {
public:
    struct promise_type {
        RoutineWaitState wait;
        std::exception_ptr error;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }

        // Frames come from a pool: routines started every frame allocate nothing.
        static void* operator new(std::size_t size) { return RoutineFramePool::Allocate(size); }
        static void operator delete(void* p, std::size_t size) noexcept {
            RoutineFramePool::Free(p, size);
        }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = {}; }
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Reset();
            handle_ = o.handle_;
            o.handle_ = {};
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool valid() const { return static_cast<bool>(handle_); }
    // Gives up ownership of the coroutine frame.
    Handle Release() {
        Handle h = handle_;
        handle_ = {};
        return h;
    }

private:
    void Reset() {
        if (handle_) {
            handle_.destroy();
            handle_ = {};
        }
    }
    Handle handle_;
};

namespace detail {
// Records the wait in the suspending routine's promise (frame and phase stamps included).
void BeginWait(RoutineWaitState& state, RoutineWait kind, double amount,
               std::function<bool()> predicate);

template <RoutineWait Kind>
struct WaitAwaiter {
    double amount = 0.0;
    std::function<bool()> predicate;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) {
        BeginWait(h.promise().wait, Kind, amount, std::move(predicate));
    }
    void await_resume() const noexcept {}
};
}  // namespace detail

// Resumes in the routine phase of the next frame.
struct NextFrame {
    auto operator co_await() const { return detail::WaitAwaiter<RoutineWait::NextFrame>{}; }
};
// Resumes in the routine phase of the `frames`-th next frame (values below 1 count as 1).
struct WaitFrames {
    int frames = 1;
    auto operator co_await() const {
        return detail::WaitAwaiter<RoutineWait::NextFrame>{static_cast<double>(frames), {}};
    }
};
// Resumes once scaled time has advanced by `seconds` (frozen while the time scale is 0). An
// infinite wait never resumes; negative and NaN waits count as 0.
struct WaitSeconds {
    double seconds = 0.0;
    auto operator co_await() const {
        return detail::WaitAwaiter<RoutineWait::Seconds>{seconds, {}};
    }
};
// Resumes once real (unscaled) time has advanced by `seconds`.
struct WaitRealtime {
    double seconds = 0.0;
    auto operator co_await() const {
        return detail::WaitAwaiter<RoutineWait::Realtime>{seconds, {}};
    }
};
// Resumes at the end of the current frame (after rendering).
struct EndOfFrame {
    auto operator co_await() const { return detail::WaitAwaiter<RoutineWait::EndOfFrame>{}; }
};
// Resumes after the physics-step callbacks of the next fixed step.
struct NextPhysicsStep {
    auto operator co_await() const { return detail::WaitAwaiter<RoutineWait::PhysicsStep>{}; }
};
// Resumes in the first routine phase (from the next frame on) in which `predicate` is true.
struct Until {
    // A constructor, not an aggregate: g++ 12 destroys the members of an aggregate temporary
    // twice when it is the operand of co_await, which frees an owning predicate twice. (A
    // lambda with owning captures written inside the co_await expression is hit the same
    // way; name it first.)
    Until() = default;
    Until(std::function<bool()> p) : predicate(std::move(p)) {}
    std::function<bool()> predicate;
    auto operator co_await() const {
        return detail::WaitAwaiter<RoutineWait::Until>{0.0, predicate};
    }
};

// Identifies a started routine; stays safe to use after the routine ended.
class RoutineHandle {
public:
    RoutineHandle() = default;
    explicit RoutineHandle(uint64_t id) : id_(id) {}
    uint64_t id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }
    bool operator==(const RoutineHandle&) const = default;

private:
    uint64_t id_ = 0;
};

}  // namespace engine
