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
    // Positional: never through the file's offset (sendfile), so that
    // several threads may write pieces of one file at once.
    enum Way { AnyWay, Positional };
    explicit ContentCopier(Way way = AnyWay) : m_sendfile(way == AnyWay) {}

    // Copies all of `in` (which looked like `seen`) into the empty file `out`: 0 or errno.
    int copyData(int in, int out, const struct statx &seen);

    // The user's extended attributes and the access lists, where the target
    // takes them: one it cannot keep is no failure. A file capability goes
    // over only with the owner, as set-id bits do.
    static void copyAttributes(int in, int out, bool ownerKept);

    // The data of bytes [from, to) of `in` to the same place in `out`, holes
    // left holes, until `to` or the end of the file: 0 or errno. `written`
    // tells where the data written ends (0: none).
    int copyPiece(int in, int out, std::uint64_t from, std::uint64_t to, std::uint64_t &written);
    // Gives `out`, whose data ends at `written`, the length `in` has now: a
    // hole at the end is made by the length alone. 0 or errno.
    static int endAt(int in, int out, std::uint64_t written);

private:
    static int extendTo(int out, std::uint64_t from, std::uint64_t size);
    int copyRange(int in, int out, std::uint64_t from, std::uint64_t to, std::uint64_t &reached);

    bool m_copyRange = true; // copy_file_range works between these two drives
    bool m_sendfile;
    std::vector<char> m_buffer;
};

} // namespace platform
