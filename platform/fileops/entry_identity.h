// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <sys/stat.h>

namespace platform {

// Which inode of which filesystem an entry is: what stays the same under
// every name and every mount of it.
struct EntryIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    static EntryIdentity of(const struct statx &st)
    {
        return {(std::uint64_t(st.stx_dev_major) << 32) | st.stx_dev_minor, st.stx_ino};
    }
    bool operator==(const EntryIdentity &) const = default;
};

struct EntryIdentityHash
{
    std::size_t operator()(const EntryIdentity &id) const
    {
        return std::hash<std::uint64_t>()(id.inode * 0x9e3779b97f4a7c15ull ^ id.device);
    }
};

} // namespace platform
