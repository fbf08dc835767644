// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace platform {

class FolderListing;

// The next few hundred or thousand names of a folder, in inode order. Removing
// a large folder's entries in the order its listing gives them (a hash order on
// ext4) jumps about the inode table; in inode order the kernel walks it once.
// Memory stays bounded by one batch, however large the folder.
class FolderBatch
{
public:
    struct Entry
    {
        ino_t inode;
        unsigned char type; // d_type
        const char *name;   // valid until the next fill()
    };

    // Reads up to `most` names from `listing` and sorts them; returns 0, or
    // the errno of a failed read (what was read stays).
    int fill(FolderListing &listing, std::size_t most);

    bool empty() const { return m_next == m_order.size(); }
    std::size_t left() const { return m_order.size() - m_next; }
    // The next entry; only when not empty().
    Entry take();

private:
    struct Slot
    {
        ino_t inode;
        std::uint32_t nameAt; // offset into m_names
        unsigned char type;
    };
    std::vector<Slot> m_order;
    std::vector<char> m_names; // heap storage, so names survive the batch's moves
    std::size_t m_next = 0;
};

} // namespace platform
