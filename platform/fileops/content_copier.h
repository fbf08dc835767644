// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <sys/stat.h>
#include <vector>

namespace platform {

// Moves a file's bytes and extended attributes from one descriptor to
// another: data as far as the file goes when it is read (not as far as it
// went when it was looked at), holes left holes, by the fastest way the two
// filesystems share.
class ContentCopier
{
public:
    // Copies all of `in` (which looked like `seen`) into the empty file `out`: 0 or errno.
    int copyData(int in, int out, const struct statx &seen);

    // The user's extended attributes and the access lists, where the target
    // takes them: one it cannot keep is no failure. A file capability goes
    // over only with the owner, as set-id bits do.
    static void copyAttributes(int in, int out, bool ownerKept);

private:
    static int extendTo(int out, std::uint64_t from, std::uint64_t size);
    int copyRange(int in, int out, std::uint64_t from, std::uint64_t to, std::uint64_t &reached);

    bool m_copyRange = true; // copy_file_range works between these two drives
    bool m_sendfile = true;
    std::vector<char> m_buffer;
};

} // namespace platform
