// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/copied_filter.h"

#include "platform/fileops/copied_set.h"
#include "platform/fileops/copy_engine.h"
#include "platform/fileops/folder_access.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

CopiedFilter::CopiedFilter(CopiedSet &copied, const CopyEngine &copier, Shared &shared)
    : m_copied(copied), m_copier(copier), m_shared(shared)
{
}

CopiedFilter::Judged CopiedFilter::keep(Remains why)
{
    int now = m_remains.load(std::memory_order_relaxed);
    while (now < static_cast<int>(why) &&
           !m_remains.compare_exchange_weak(now, static_cast<int>(why))) {
    }
    return Judged::Keep;
}

CopiedFilter::Judged CopiedFilter::judge(int dirFd, const char *name, const struct statx *seen,
                                         bool reading)
{
    if (m_shared.judging) {
        const std::lock_guard lock(m_shared.judgingMutex);
        m_shared.judging(name);
    }
    if (seen && S_ISDIR(seen->stx_mode))
        return judgeFolder(*seen);
    return judgeFile(dirFd, name, reading, false);
}

// Only a folder the copy finished is emptied, and only where the copy would
// take it: never another filesystem. What it holds is judged entry by entry.
CopiedFilter::Judged CopiedFilter::judgeFolder(const struct statx &st)
{
    if (m_copied.skipped(st))
        return keep(Remains::Skipped);
    if (!m_copied.holds(st) || m_copier.mayTake(st))
        return keep(Remains::Changed);
    return Judged::Take;
}

// Looked at afresh (past any cache of attributes): the stamp is what tells a
// changed file.
CopiedFilter::Judged CopiedFilter::judgeFile(int dirFd, const char *name, bool reading, bool alone)
{
    struct statx st = {};
    if (const int error = look(dirFd, name, st, true))
        return error == ENOENT ? Judged::Gone : keep(Remains::Changed);
    // Listed as a file, a folder now: swapped since the listing.
    if (S_ISDIR(st.stx_mode))
        return keep(Remains::Changed);
    // A file with several names, or one that looks changed, is judged and
    // goes with no other name of it going at the same time: the unlink of
    // one bumps the change time that the others are judged by.
    if (!alone && (st.stx_nlink > 1 || !m_copied.holds(st))) {
        const std::lock_guard lock(m_shared.namesMutex);
        return judgeFile(dirFd, name, reading, true);
    }
    if (m_copied.skipped(st))
        return keep(Remains::Skipped);
    if (!m_copied.holds(st) || m_copier.mayTake(st))
        return keep(Remains::Changed);
    if (reading)
        return Judged::Take;
    if (st.stx_nlink > 1)
        return removeName(dirFd, name, st);
    if (!alone)
        return Judged::Take;
    if (::unlinkat(dirFd, name, 0) == 0)
        return Judged::Removed;
    return errno == ENOENT ? Judged::Gone : keep(Remains::Changed);
}

// One name of a file with several: the unlink bumps the change time the
// other names share, which they are then judged by.
CopiedFilter::Judged CopiedFilter::removeName(int dirFd, const char *name, const struct statx &st)
{
    const UniqueFd file(::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct statx opened = {};
    if (!file || lookOpen(file.get(), opened, true) != 0 || !sameStamp(opened, st))
        return keep(Remains::Changed);
    if (::unlinkat(dirFd, name, 0) != 0)
        return errno == ENOENT ? Judged::Gone : keep(Remains::Changed);
    struct statx after = {};
    if (lookOpen(file.get(), after, true) == 0)
        m_copied.relinked(st, after);
    return Judged::Removed;
}

} // namespace platform
