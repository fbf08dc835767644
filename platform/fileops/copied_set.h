// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_set>

namespace platform {

// The source entries a copy has finished, as they were when copied, so that
// the delete half of a move removes those and nothing that came or changed
// since. An entry is kept as one 64-bit digest of what identifies it, so that
// a move of a million files holds a few megabytes. Once the copy has ended,
// several threads of the delete half may ask and tell it at once.
class CopiedSet
{
public:
    void add(const struct statx &st);
    // An entry the copy left where it was because a replace was declined.
    void addSkipped(const struct statx &st);

    // Whether st is an entry that was copied and is unchanged since: the same
    // inode of the same kind on the same device, and for anything but a
    // folder the same size, modification and change times (a folder changes
    // as its copied entries go).
    bool holds(const struct statx &st) const;
    // Whether st is an entry that was skipped, unchanged since, in the same sense.
    bool skipped(const struct statx &st) const;

    // One name of a file with several went: `after` is the file as it is
    // now, whose change time that bumped; its other names are judged by it.
    void relinked(const struct statx &before, const struct statx &after);

private:
    static std::uint64_t digest(const struct statx &st);

    mutable std::mutex m_mutex;                  // over the sorting and the relinked
    mutable std::deque<std::uint64_t> m_entries; // sorted on the first look
    mutable std::atomic<bool> m_sorted{true};
    std::unordered_set<std::uint64_t> m_relinked;
    std::unordered_set<std::uint64_t> m_skipped;
};

// The stamp of open file fd that a later change shows in, st as just taken
// or taken anew once its clocks have ticked past their last change, so that
// a write in the same tick of a coarse clock (2 s on FAT) cannot leave size
// and times as they were. False when the file would not hold still long
// enough to tell.
bool steadyStamp(int fd, struct statx &st);

// Whether a and b are the same file with the same size and times.
bool sameStamp(const struct statx &a, const struct statx &b);

} // namespace platform
