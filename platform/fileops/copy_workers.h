// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace platform {

// How many threads copy the files of one folder at once from the drive of
// sourceFd to the drive of targetFd. One where either filesystem takes one
// lock per volume for each write (FAT, exFAT, NTFS) or goes through FUSE;
// elsewhere one for each usable core, up to where the gain ends.
unsigned copyWorkersFor(int sourceFd, int targetFd);

// The same for filesystems with these statfs magics, on `cores` usable cores.
unsigned copyWorkersOn(unsigned long sourceMagic, unsigned long targetMagic, unsigned cores);

} // namespace platform

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class WorkerPool;

// One piece of a walk handed to a pool: whoever comes to it first runs it,
// one of the pool's threads or the thread that later waits for it, which
// then never waits for a thread to be free. Away on a pool thread, the
// piece may have something done on the waiting thread (call()), which does
// it while it waits (join()).
class Handoff
{
public:
    // away: the piece itself where it runs on another thread than the one
    // that joins it, for its calls; null where that thread runs it.
    using Work = std::function<void(Handoff *away)>;

    // Queued on `pool`; null when its queue is full (the caller then runs `work` itself).
    static std::shared_ptr<Handoff> offer(WorkerPool &pool, Work work);

    // From the work while away: runs `fn` on the joining thread, once it joins.
    void call(const std::function<void()> &fn);

    // Runs the work here if no thread has begun it, else waits for its end,
    // handing each of its calls to `serve` on the way.
    void join(const std::function<void(const std::function<void()> &)> &serve);

private:
    explicit Handoff(Work work) : m_work(std::move(work)) {}
    bool claim();
    void run();

    enum class State { Waiting, Running, Ended };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Waiting;
    const std::function<void()> *m_request = nullptr;
    bool m_answered = false;
    Work m_work;
};

} // namespace platform
