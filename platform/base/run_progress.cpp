// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/run_progress.h"

namespace platform {

// Counts finished items and failures under one mutex, which the getters also take to return
// copies. snapshot() raises m_itemWanted; the next advance() clears it and passes its item through
// step().
bool RunProgress::step(std::string_view name, Item *item)
{
    std::uint64_t done;
    {
        const std::lock_guard lock(m_mutex);
        done = ++m_done;
        if (item)
            m_item = std::move(*item);
    }
    // Called after the lock is released, so a stepped() that holds the worker cannot block
    // snapshot() or failures().
    m_pacing.stepped(done, name);
    return !cancelRequested();
}

void RunProgress::failed(const FileError &error)
{
    const std::lock_guard lock(m_mutex);
    ++m_failureCount;
    // Past the limit only the count grows: after six failures failureCount() gives 6 and
    // failures() holds the first 5.
    if (m_failures.size() < kFailuresKept)
        m_failures.push_back(error);
}

void RunProgress::stoppedLeaving(std::uint64_t left)
{
    const std::lock_guard lock(m_mutex);
    m_leftByCancel = left;
}

std::optional<std::uint64_t> RunProgress::leftByCancel() const
{
    const std::lock_guard lock(m_mutex);
    return m_leftByCancel;
}

RunProgress::Snapshot RunProgress::snapshot() const
{
    const std::lock_guard lock(m_mutex);
    m_itemWanted.store(true, std::memory_order_relaxed);
    return {m_done, m_item};
}

std::vector<FileError> RunProgress::failures() const
{
    const std::lock_guard lock(m_mutex);
    return m_failures;
}

std::uint64_t RunProgress::failureCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_failureCount;
}

} // namespace platform
