// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/entry_marks.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {
namespace {

// The marks statx reports, without an open: a FIFO or a device could block one.
std::uint64_t marksOf(int dirFd, const char *name, int flags)
{
    struct statx st = {};
    if (::statx(dirFd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &st) != 0)
        return 0;
    return st.stx_attributes_mask & st.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND);
}

} // namespace

FileFault markRefusing(int dirFd, const char *name)
{
    // Immutable first: clearing append-only alone would not help such an entry.
    if (const std::uint64_t own = marksOf(dirFd, name, 0))
        return own & STATX_ATTR_IMMUTABLE ? FileFault::Immutable : FileFault::AppendOnly;
    // A marked folder keeps every entry in it.
    if (const std::uint64_t folder = marksOf(dirFd, "", AT_EMPTY_PATH))
        return folder & STATX_ATTR_IMMUTABLE ? FileFault::InImmutableFolder
                                             : FileFault::InAppendOnlyFolder;
    return FileFault::None;
}

} // namespace platform
