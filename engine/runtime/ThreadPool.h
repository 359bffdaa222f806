#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

// Worker threads for blocking background work: bundle reads, download writes, platform
// calls. Tasks must not touch engine objects; they hand results back through
// Runtime::PostToMain or atomics. A task that throws is logged and the worker goes on.
class ThreadPool {
public:
    explicit ThreadPool(int threads);
    // Runs what is queued, then joins.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void Post(std::function<void()> task);
    // Blocks until every task posted so far has finished (tests and shutdown).
    void WaitIdle();
    int threadCount() const { return threadCount_.load(); }

    // Thread-count limits as (worker, completion-port) pairs. The pool runs `worker` threads
    // at least (a higher minimum starts more at once) and never more than the maximum; the
    // completion-port figures are kept for the callers (this pool has no such threads).
    // False, with nothing changed, for a count below 1, a minimum above the maximum or a
    // maximum below the threads running.
    bool SetMinThreads(int worker, int completionPort);
    bool SetMaxThreads(int worker, int completionPort);
    void GetMinThreads(int& worker, int& completionPort) const;
    void GetMaxThreads(int& worker, int& completionPort) const;
    static constexpr int kDefaultMaxThreads = 64;

    // The process-wide pool: half the hardware threads, at least 2.
    static ThreadPool& Shared();

private:
    void Work();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::atomic<int> threadCount_{0};
    int minWorker_ = 1;
    int minPort_ = 1;
    int maxWorker_ = kDefaultMaxThreads;
    int maxPort_ = kDefaultMaxThreads;
};

// Runs its tasks one after another in posting order on a pool (one download's writes,
// one bundle's reads). Tasks already posted still run when the queue object goes.
class SerialQueue {
public:
    explicit SerialQueue(ThreadPool& pool = ThreadPool::Shared());
    void Post(std::function<void()> task);
    // Blocks until every task posted so far has finished.
    void WaitIdle();

private:
    struct State;
    static void Drain(const std::shared_ptr<State>& state);

    ThreadPool& pool_;
    std::shared_ptr<State> state_;
};

}  // namespace engine
