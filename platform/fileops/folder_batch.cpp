// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/folder_batch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

int FolderBatch::fill(DIR *dir, std::size_t most)
{
    m_order.clear();
    m_names.clear();
    m_next = 0;
    int error = 0;
    while (m_order.size() < most) {
        // readdir() returns null both at the end and on failure; only errno, cleared before each
        // call, tells them apart.
        errno = 0;
        const dirent *e = ::readdir(dir);
        if (!e) {
            error = errno;
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const std::size_t length = std::strlen(e->d_name) + 1;
        // An offset, since m_names may reallocate as it grows: "a" then "bc" start at 0 and 2.
        m_order.push_back({e->d_ino, static_cast<std::uint32_t>(m_names.size()), e->d_type});
        m_names.insert(m_names.end(), e->d_name, e->d_name + length);
    }
    std::sort(m_order.begin(), m_order.end(),
              [](const Slot &a, const Slot &b) { return a.inode < b.inode; });
    // With `most` above zero, 0 and an empty batch mean the folder's end.
    return error;
}

FolderBatch::Entry FolderBatch::take()
{
    // Unchecked: calling this on an empty batch reads past m_order.
    const Slot &slot = m_order[m_next++];
    return {slot.inode, slot.type, m_names.data() + slot.nameAt};
}

} // namespace platform
