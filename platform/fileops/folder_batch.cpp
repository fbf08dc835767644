// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/folder_batch.h"

#include "platform/base/folder_listing.h"

#include <algorithm>
#include <cstring>

namespace platform {

// Copies names out of a listing into one character buffer, sorts small slots that point into it by
// inode, and hands them out one by one. Each fill() drops the batch before it.
int FolderBatch::fill(FolderListing &listing, std::size_t most)
{
    m_order.clear();
    m_names.clear();
    m_next = 0;
    int error = 0;
    while (m_order.size() < most) {
        const auto e = listing.next();
        if (!e) {
            error = listing.error();
            break;
        }
        const std::size_t length = std::strlen(e->name) + 1;
        // An offset, not a pointer, since m_names may move as it grows: after "ab" the next name
        // starts at 3.
        m_order.push_back({e->inode, static_cast<std::uint32_t>(m_names.size()), e->type});
        m_names.insert(m_names.end(), e->name, e->name + length);
    }
    std::sort(m_order.begin(), m_order.end(),
              [](const Slot &a, const Slot &b) { return a.inode < b.inode; });
    return error;
}

FolderBatch::Entry FolderBatch::take()
{
    const Slot &slot = m_order[m_next++];
    return {slot.inode, slot.type, m_names.data() + slot.nameAt};
}

} // namespace platform
