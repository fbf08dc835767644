// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/copied_set.h"

#include "platform/fileops/folder_access.h"

#include <algorithm>
#include <ctime>

namespace platform {
namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    // splitmix64's finaliser over the running value: every bit of v reaches every bit of h.
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    return h ^ (h >> 31);
}

std::int64_t nanoseconds(const struct statx_timestamp &t)
{
    return t.tv_sec * 1000000000ll + t.tv_nsec;
}

// How coarse a filesystem's clock may be, told from the stamps it gives:
// whole seconds (FAT, ext4 with small inodes) or a kernel tick at most.
std::int64_t clockStep(const struct statx &st)
{
    const bool wholeSeconds = st.stx_mtime.tv_nsec == 0 && st.stx_ctime.tv_nsec == 0;
    return wholeSeconds ? 2000000000ll : 20000000ll;
}

constexpr std::int64_t kClockSlack = 50000000; // between the kernel's coarse clock and ours

std::int64_t now()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1000000000ll + t.tv_nsec;
}

// How long until a write could no longer give both clocks the values they
// have: 0 when that is past already, or when they lie ahead (a write now
// sets them back).
std::int64_t untilSteady(const struct statx &st)
{
    const std::int64_t last = std::min(nanoseconds(st.stx_mtime), nanoseconds(st.stx_ctime));
    const std::int64_t at = now();
    if (last > at + kClockSlack)
        return 0;
    return std::max<std::int64_t>(0, last + clockStep(st) + kClockSlack - at);
}

} // namespace

bool sameStamp(const struct statx &a, const struct statx &b)
{
    return a.stx_ino == b.stx_ino && a.stx_dev_major == b.stx_dev_major &&
           a.stx_dev_minor == b.stx_dev_minor && (a.stx_mode & S_IFMT) == (b.stx_mode & S_IFMT) &&
           a.stx_size == b.stx_size && nanoseconds(a.stx_mtime) == nanoseconds(b.stx_mtime) &&
           nanoseconds(a.stx_ctime) == nanoseconds(b.stx_ctime);
}

bool steadyStamp(int fd, struct statx &st)
{
    for (int round = 0; round < 3; ++round) {
        if (round > 0 && lookOpen(fd, st, true) != 0)
            return false;
        const std::int64_t wait = untilSteady(st);
        if (wait == 0)
            return true;
        const timespec pause{static_cast<time_t>(wait / 1000000000),
                             static_cast<long>(wait % 1000000000)};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

std::uint64_t CopiedSet::digest(const struct statx &st)
{
    std::uint64_t h = mix(0, st.stx_ino);
    h = mix(h, (std::uint64_t(st.stx_dev_major) << 32) | st.stx_dev_minor);
    h = mix(h, st.stx_mode & S_IFMT);
    if (S_ISDIR(st.stx_mode))
        return h;
    h = mix(h, st.stx_size);
    h = mix(h, static_cast<std::uint64_t>(nanoseconds(st.stx_mtime)));
    return mix(h, static_cast<std::uint64_t>(nanoseconds(st.stx_ctime)));
}

void CopiedSet::add(const struct statx &st)
{
    m_entries.push_back(digest(st));
    m_sorted.store(false, std::memory_order_relaxed);
}

void CopiedSet::addSkipped(const struct statx &st)
{
    m_skipped.insert(digest(st));
}

bool CopiedSet::holds(const struct statx &st) const
{
    if (!m_sorted.load(std::memory_order_acquire)) {
        const std::lock_guard lock(m_mutex);
        if (!m_sorted.load(std::memory_order_relaxed)) {
            std::sort(m_entries.begin(), m_entries.end());
            m_sorted.store(true, std::memory_order_release);
        }
    }
    const std::uint64_t key = digest(st);
    if (std::binary_search(m_entries.begin(), m_entries.end(), key))
        return true;
    const std::lock_guard lock(m_mutex);
    return m_relinked.count(key) != 0;
}

bool CopiedSet::skipped(const struct statx &st) const
{
    return m_skipped.count(digest(st)) != 0;
}

void CopiedSet::relinked(const struct statx &before, const struct statx &after)
{
    // Only the change time may have moved: anything else is a change of the file.
    struct statx expected = before;
    expected.stx_ctime = after.stx_ctime;
    if (sameStamp(expected, after)) {
        const std::lock_guard lock(m_mutex);
        m_relinked.insert(digest(after));
    }
}

} // namespace platform
