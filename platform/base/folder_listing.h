// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/unique_fd.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace platform {

// The entries of one open folder, read with getdents64 as the kernel gives
// them. readdir(3) drops an entry whose d_ino is 0, which some FUSE
// filesystems give every entry; here each is an entry like any other. "."
// and ".." are left out. d_ino is what the listing says, never an identity.
class FolderListing
{
public:
    struct Entry
    {
        const char *name;   // valid until the next call of next() or rewind()
        unsigned char type; // d_type; DT_UNKNOWN where the filesystem does not say
        ino_t inode;        // d_ino
    };

    FolderListing() = default;
    // Reads `folder`, opened with O_DIRECTORY, from where its offset stands.
    explicit FolderListing(UniqueFd folder);
    // Opens `path` below dirFd (AT_FDCWD: the current folder) to read it;
    // invalid when it cannot be opened, with error() saying why.
    static FolderListing open(int dirFd, const char *path);

    FolderListing(FolderListing &&) noexcept = default;
    FolderListing &operator=(FolderListing &&) noexcept = default;

    bool valid() const { return m_folder.valid(); }
    explicit operator bool() const { return valid(); }
    int fd() const { return m_folder.get(); }

    // The next entry; none at the end, or where a read failed: error() tells
    // them apart. A call after a failure reads on from where the folder stands.
    // A folder removed while it is read ends, as it holds nothing.
    std::optional<Entry> next();
    // 0 at the end; the errno of the read that failed.
    int error() const { return m_error; }
    // Back to the folder's first entry; false, with error() set, where it
    // cannot be.
    bool rewind();

private:
    bool fill();
    bool removed() const;

    UniqueFd m_folder;
    std::unique_ptr<std::byte[]> m_buffer; // kernel records, on the first read
    std::size_t m_filled = 0;
    std::size_t m_at = 0;
    int m_error = 0;
};

} // namespace platform
