// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/worker_pool.h"

#include <memory>

namespace platform {

WorkerPool::WorkerPool(unsigned workers, std::size_t queueLimit)
    : m_queueLimit(queueLimit), m_idle(workers)
{
    m_threads.reserve(workers);
    for (unsigned i = 0; i < workers; ++i)
        m_threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

bool WorkerPool::trySubmit(std::function<void()> job)
{
    return submit(job, false);
}

bool WorkerPool::trySubmitToIdle(std::function<void()> job)
{
    return hasIdle() && submit(job, true);
}

bool WorkerPool::submit(std::function<void()> &job, bool toIdle)
{
    {
        const std::lock_guard lock(m_mutex);
        if (toIdle ? m_idle.load(std::memory_order_relaxed) <= 0 : m_jobs.size() >= m_queueLimit)
            return false;
        m_jobs.push_back(std::move(job));
        m_idle.fetch_sub(1, std::memory_order_relaxed);
    }
    m_wake.notify_one();
    return true;
}

void WorkerPool::runBeside(unsigned helpers, const std::function<void()> &job)
{
    // A helper still queued when the caller's own run ends does nothing: the
    // caller may itself be one of the pool's threads, and waiting for a job
    // that no free thread will take would never end.
    struct Running
    {
        std::mutex mutex;
        std::condition_variable ended;
        unsigned count = 0;
        bool closed = false;
    };
    const auto running = std::make_shared<Running>();
    for (unsigned i = 0; i < helpers; ++i) {
        const bool queued = trySubmit([running, &job] {
            {
                const std::lock_guard lock(running->mutex);
                if (running->closed)
                    return;
                ++running->count;
            }
            job();
            const std::lock_guard lock(running->mutex);
            if (--running->count == 0)
                running->ended.notify_all();
        });
        if (!queued)
            break;
    }
    job();
    std::unique_lock lock(running->mutex);
    running->closed = true;
    running->ended.wait(lock, [&running] { return running->count == 0; });
}

void WorkerPool::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Queued jobs are finished first: each one owes its folder's end.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.back());
            m_jobs.pop_back();
        }
        job();
        // Idle from here, before it is waiting: a thread counted out when its
        // job was queued (or not yet started) is one that a job may be offered to.
        m_idle.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace platform
