// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/copy_workers.h"

#include "platform/fileops/delete_workers.h"
#include "platform/fileops/filesystem_magic.h"
#include "platform/fileops/worker_pool.h"

#include <algorithm>
#include <sys/vfs.h>
#include <utility>

namespace platform {
namespace {

// bench_copy on 15 cores: eight workers did better than four or fifteen; on
// two cores, two did better than one.
constexpr unsigned kMostWorkers = 8;

bool magicOf(int fd, unsigned long &magic)
{
    struct statfs fs = {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    magic = static_cast<unsigned long>(fs.f_type);
    return true;
}

} // namespace

unsigned copyWorkersOn(unsigned long sourceMagic, unsigned long targetMagic, unsigned cores)
{
    // Copies through FUSE were never measured beside each other: one, as before.
    if (serialisesUnlinks(sourceMagic) || serialisesUnlinks(targetMagic) ||
        sourceMagic == magic::kFuse || targetMagic == magic::kFuse)
        return 1;
    // Zero cores still gives one worker, 4 gives 4, and 15 is cut to 8.
    return std::clamp(cores, 1u, kMostWorkers);
}

unsigned copyWorkersFor(int sourceFd, int targetFd)
{
    unsigned long source = 0, target = 0;
    // A filesystem that cannot be identified, on either side, is treated like one that takes a
    // single worker.
    if (!magicOf(sourceFd, source) || !magicOf(targetFd, target))
        return 1;
    return copyWorkersOn(source, target, usableCores());
}

std::shared_ptr<Handoff> Handoff::offer(WorkerPool &pool, Work work)
{
    std::shared_ptr<Handoff> piece(new Handoff(std::move(work)));
    // The queued task holds its own reference, so the piece outlives a joiner that ran it and let
    // go before the pool came to it.
    if (!pool.trySubmit([piece] { piece->run(); }))
        return nullptr;
    return piece;
}

// Both run() and join() come through here; the state changes under the mutex, so exactly one of
// them gets true and the work runs once.
bool Handoff::claim()
{
    const std::lock_guard lock(m_mutex);
    if (m_state != State::Waiting)
        return false;
    m_state = State::Running;
    return true;
}

void Handoff::run()
{
    if (!claim())
        return; // run by the thread that joined it
    // Run without the mutex held, since the work may use call(), which locks it.
    m_work(this);
    const std::lock_guard lock(m_mutex);
    m_state = State::Ended;
    m_changed.notify_all();
}

void Handoff::call(const std::function<void()> &fn)
{
    std::unique_lock lock(m_mutex);
    // Only the address is kept: `fn` stays alive because this thread waits below until it has been
    // served.
    m_request = &fn;
    m_answered = false;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_answered; });
}

void Handoff::join(const std::function<void(const std::function<void()> &)> &serve)
{
    if (claim()) {
        m_work(nullptr);
        return;
    }
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_request || m_state == State::Ended; });
        if (!m_request)
            return;
        // Cleared before serving, so the next wait does not take the same request again.
        const std::function<void()> *request = std::exchange(m_request, nullptr);
        // The lock is dropped while `serve` runs; the worker stays blocked in call() until
        // m_answered is set.
        lock.unlock();
        serve(*request);
        lock.lock();
        m_answered = true;
        m_changed.notify_all();
    }
}

} // namespace platform
