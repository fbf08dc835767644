// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/folder_listing.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// As much as readdir(3) reads at once: a folder of a few hundred names in one call.
constexpr std::size_t kBufferSize = 32768;
constexpr std::size_t kNameAt = offsetof(struct dirent64, d_name);

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

FolderListing::FolderListing(UniqueFd folder) : m_folder(std::move(folder)) {}

FolderListing FolderListing::open(int dirFd, const char *path)
{
    FolderListing listing(UniqueFd(::openat(dirFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!listing)
        listing.m_error = errno;
    return listing;
}

std::optional<FolderListing::Entry> FolderListing::next()
{
    for (;;) {
        if (m_at == m_filled && !fill())
            return std::nullopt;
        const std::byte *record = m_buffer.get() + m_at;
        const std::size_t room = m_filled - m_at;
        unsigned short length = 0;
        if (room > kNameAt)
            std::memcpy(&length, record + offsetof(struct dirent64, d_reclen), sizeof length);
        if (length <= kNameAt || length > room) {
            // Not a record the kernel writes: what follows cannot be read.
            m_at = m_filled = 0;
            m_error = EIO;
            return std::nullopt;
        }
        m_at += length;
        std::uint64_t inode = 0;
        unsigned char type = DT_UNKNOWN;
        std::memcpy(&inode, record + offsetof(struct dirent64, d_ino), sizeof inode);
        std::memcpy(&type, record + offsetof(struct dirent64, d_type), sizeof type);
        const char *name = reinterpret_cast<const char *>(record + kNameAt);
        if (!isDotOrDotDot(name))
            return Entry{name, type, static_cast<ino_t>(inode)};
    }
}

bool FolderListing::fill()
{
    m_at = m_filled = 0;
    if (!m_folder) {
        m_error = m_error ? m_error : EBADF;
        return false;
    }
    if (!m_buffer)
        m_buffer = std::make_unique_for_overwrite<std::byte[]>(kBufferSize);
    ssize_t got = 0;
    do
        got = ::getdents64(m_folder.get(), m_buffer.get(), kBufferSize);
    while (got < 0 && errno == EINTR);
    m_error = got < 0 ? errno : 0;
    // The kernel answers ENOENT for a folder removed while it is read, which
    // holds nothing; a FUSE filesystem may answer it for one that holds entries.
    if (m_error == ENOENT && removed())
        m_error = 0;
    if (got <= 0)
        return false;
    m_filled = static_cast<std::size_t>(got);
    return true;
}

bool FolderListing::removed() const
{
    struct stat st = {};
    return ::fstat(m_folder.get(), &st) == 0 && st.st_nlink == 0;
}

bool FolderListing::rewind()
{
    m_at = m_filled = 0;
    m_error = ::lseek(m_folder.get(), 0, SEEK_SET) == 0 ? 0 : errno;
    return m_error == 0;
}

} // namespace platform
