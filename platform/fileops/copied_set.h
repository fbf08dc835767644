#pragma once

#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_map>

namespace platform {

// The source entries a copy has finished, as they were when copied, so that
// the delete half of a move removes those and nothing that came or changed
// since.
class CopiedSet
{
public:
    void add(const struct statx &st);
    // An entry the copy left where it was because a replace was declined.
    void addSkipped(const struct statx &st);

    // Whether st is an entry that was copied and is unchanged since: the same
    // inode of the same kind on the same device, and for anything but a folder
    // the same change time (a folder's changes as its copied entries go).
    bool holds(const struct statx &st) const;
    // Whether st is an entry that was skipped, unchanged since, in the same sense.
    bool skipped(const struct statx &st) const;

private:
    struct Stamp
    {
        std::uint32_t devMajor;
        std::uint32_t devMinor;
        std::uint16_t type;
        std::int64_t changedSec;
        std::uint32_t changedNsec;
    };
    using Stamps = std::unordered_map<std::uint64_t, Stamp>; // by inode

    static void stamp(Stamps &into, const struct statx &st);
    static bool matches(const Stamps &in, const struct statx &st);

    Stamps m_entries;
    Stamps m_skipped;
};

} // namespace platform
