/*
 * Runs posted tasks on a set of worker threads, and layers on top a queue that runs its tasks one
 * at a time in posting order. Workers sleep on a condition variable, take the oldest task under
 * the pool's lock and run it with the lock released. A serial queue keeps its own task list and
 * posts a single drain job to the pool when none is pending, so it takes up at most one worker. An
 * exception thrown by a task is logged and the worker carries on.
 */
#include "engine/runtime/ThreadPool.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/app/Logger.h"

namespace engine {

namespace {

void RunGuarded(std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        Logger::LogException(std::string("background task failed: ") + e.what());
    } catch (...) {
        Logger::LogException("background task failed: unknown exception");
    }
}

}  // namespace

ThreadPool::ThreadPool(int threads) {
    const int n = std::max(1, threads);
    workers_.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        workers_.emplace_back([this] { Work(); });
    }
    threadCount_.store(n);
    minWorker_ = minPort_ = n;
    maxWorker_ = maxPort_ = std::max(n, kDefaultMaxThreads);
}

bool ThreadPool::SetMinThreads(int worker, int completionPort) {
    std::lock_guard guard(lock_);
    if (worker < 1 || completionPort < 1 || worker > maxWorker_ || completionPort > maxPort_ ||
        stopping_) {
        return false;
    }
    minWorker_ = worker;
    minPort_ = completionPort;
    // Threads are added but not retired here: with 2 running, a minimum of 5 starts three more,
    // while a later minimum of 1 leaves all 5.
    while (static_cast<int>(workers_.size()) < worker) {
        workers_.emplace_back([this] { Work(); });
    }
    threadCount_.store(static_cast<int>(workers_.size()));
    return true;
}

bool ThreadPool::SetMaxThreads(int worker, int completionPort) {
    std::lock_guard guard(lock_);
    // The last test refuses a maximum below the threads that already exist, even when the minimum
    // has since been lowered.
    if (worker < 1 || completionPort < 1 || worker < minWorker_ || completionPort < minPort_ ||
        worker < static_cast<int>(workers_.size())) {
        return false;
    }
    maxWorker_ = worker;
    maxPort_ = completionPort;
    return true;
}

void ThreadPool::GetMinThreads(int& worker, int& completionPort) const {
    std::lock_guard guard(lock_);
    worker = minWorker_;
    completionPort = minPort_;
}

void ThreadPool::GetMaxThreads(int& worker, int& completionPort) const {
    std::lock_guard guard(lock_);
    worker = maxWorker_;
    completionPort = maxPort_;
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard guard(lock_);
        // Set under the lock so SetMinThreads can't grow workers_ during the joins below. Tasks
        // already queued still run before the workers exit.
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) {
        t.join();
    }
}

void ThreadPool::Post(std::function<void()> task) {
    {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void ThreadPool::WaitIdle() {
    std::unique_lock guard(lock_);
    // A task must not call this on its own pool: it counts in running_ itself, so the wait would
    // never end.
    idle_.wait(guard, [this] { return tasks_.empty() && running_ == 0; });
}

void ThreadPool::Work() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) {
            return;  // stopping, and nothing left to run
        }
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        ++running_;
        guard.unlock();
        RunGuarded(task);
        task = nullptr;  // release what it holds outside the lock
        guard.lock();
        --running_;
        if (tasks_.empty() && running_ == 0) {
            idle_.notify_all();
        }
    }
}

ThreadPool& ThreadPool::Shared() {
    // Half the hardware threads, but at least 2: 8 gives 4, and an unknown count, reported as 0,
    // gives 2.
    static ThreadPool pool(std::max(2, static_cast<int>(std::thread::hardware_concurrency()) / 2));
    return pool;
}

struct SerialQueue::State {
    std::mutex lock;
    std::condition_variable idle;
    std::deque<std::function<void()>> tasks;
    bool draining = false;
};

SerialQueue::SerialQueue(ThreadPool& pool) : pool_(pool), state_(std::make_shared<State>()) {}

void SerialQueue::Post(std::function<void()> task) {
    bool start = false;
    {
        std::lock_guard guard(state_->lock);
        state_->tasks.push_back(std::move(task));
        if (!state_->draining) {
            state_->draining = true;
            start = true;
        }
    }
    if (start) {
        // The job holds the state by shared pointer, not the queue, so it can finish after the
        // SerialQueue is gone.
        pool_.Post([state = state_] { Drain(state); });
    }
}

void SerialQueue::Drain(const std::shared_ptr<State>& state) {
    std::unique_lock guard(state->lock);
    while (!state->tasks.empty()) {
        std::function<void()> task = std::move(state->tasks.front());
        state->tasks.pop_front();
        guard.unlock();
        RunGuarded(task);
        task = nullptr;
        guard.lock();
    }
    // Cleared under the same lock hold that found the list empty, so a concurrent Post is either
    // seen by the loop or starts a new drain.
    state->draining = false;
    state->idle.notify_all();
}

void SerialQueue::WaitIdle() {
    std::unique_lock guard(state_->lock);
    state_->idle.wait(guard, [this] { return state_->tasks.empty() && !state_->draining; });
}

}  // namespace engine
