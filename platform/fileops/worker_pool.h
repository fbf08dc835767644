// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// A few threads that take jobs from one queue, newest first, so that a walk
// handed out in pieces goes depth-first and holds few folders open at once.
// The queue is short: a job that finds it full does the work itself.
// A job offered only to an idle thread is never queued behind busy ones, so
// a walk splits its work only as far as there are threads free to take it.
class WorkerPool
{
public:
    WorkerPool(unsigned workers, std::size_t queueLimit);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Queues `job`, or returns false when the queue is full.
    bool trySubmit(std::function<void()> job);
    // Queues `job` only when a thread is idle to take it at once, or returns false.
    bool trySubmitToIdle(std::function<void()> job);
    // Whether a thread is free for a job now: a cheap look before offering one.
    bool hasIdle() const { return m_idle.load(std::memory_order_relaxed) > 0; }
    // Runs `job` on the caller and on up to `helpers` threads of the pool at
    // once (as many as the queue takes), and returns once every run has ended;
    // `job` shares its work out, since a helper that has not begun by the
    // time the caller's run ends is not waited for. Safe from a pool thread.
    void runBeside(unsigned helpers, const std::function<void()> &job);
    unsigned workers() const { return static_cast<unsigned>(m_threads.size()); }

private:
    void work();
    bool submit(std::function<void()> &job, bool toIdle);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::size_t m_queueLimit;
    // Threads without a job, less the jobs queued for them.
    std::atomic<std::ptrdiff_t> m_idle;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace platform
