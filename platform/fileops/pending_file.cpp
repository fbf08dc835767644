// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/pending_file.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Creates a file without its final name, lets the caller write through its descriptor, and names
// it in commit(). The constructor settles which of two forms is used, and m_dotName records it:
// empty for an unnamed file that has to be linked in, filled for a hidden one that has to be
// renamed. The folder descriptor is only borrowed, so it must stay open until the object is gone.
constexpr int kCreate = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;

// A kernel that does not know O_TMPFILE sees a directory opened for writing, hence EISDIR beside
// EOPNOTSUPP.
bool unnamedUnsupported(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

} // namespace

std::string makeDotName()
{
    std::random_device random;
    const unsigned long long value = (static_cast<unsigned long long>(random()) << 32) | random();
    // Two 32-bit draws fill 16 hex digits; with the 9-character prefix and the terminator that
    // takes 26 of the 40 bytes.
    char name[40];
    std::snprintf(name, sizeof name, ".brelvox-%016llx", value);
    return name;
}

PendingFile::PendingFile(int dirFd, mode_t mode, int &error) : m_dirFd(dirFd), m_mode(mode & 0777)
{
    error = 0;
    m_fd = UniqueFd(::openat(dirFd, ".", O_TMPFILE | kCreate, m_mode));
    if (m_fd)
        return;
    if (!unnamedUnsupported(errno)) {
        error = errno;
        return;
    }
    // Named while it is written: open to its owner alone until then.
    m_mode &= S_IRWXU;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = makeDotName();
        m_fd = UniqueFd(::openat(dirFd, name.c_str(), kCreate | O_CREAT | O_EXCL, m_mode));
        if (m_fd) {
            m_dotName = std::move(name);
            return;
        }
        // Only a taken name is worth another try; other errors would come back the same.
        if (errno != EEXIST)
            break;
    }
    error = errno;
}

PendingFile::~PendingFile()
{
    // An unnamed file needs no unlink: it vanishes with its last descriptor.
    if (!m_committed && !m_dotName.empty())
        ::unlinkat(m_dirFd, m_dotName.c_str(), 0);
}

int linkDescriptor(int fd, int dirFd, const std::string &name)
{
    if (::linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno != ENOENT && errno != EPERM)
        return errno;
    // Without the right to link a descriptor, its /proc name does the same.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    // Without AT_SYMLINK_FOLLOW this would try to link the /proc symlink itself, not the file it
    // leads to.
    return ::linkat(AT_FDCWD, path, dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int PendingFile::linkUnnamed(const std::string &name)
{
    return linkDescriptor(m_fd.get(), m_dirFd, name);
}

int PendingFile::commit(const std::string &name, bool replace)
{
    if (!m_dotName.empty()) {
        if (::renameat2(m_dirFd, m_dotName.c_str(), m_dirFd, name.c_str(),
                        replace ? 0 : RENAME_NOREPLACE) != 0) {
            // With replace the flags were 0, so EINVAL is no sign of a missing flag and no
            // fallback applies.
            if (replace || errno != EINVAL)
                return errno;
            // A filesystem without RENAME_NOREPLACE: a hard link never replaces.
            if (::linkat(m_dirFd, m_dotName.c_str(), m_dirFd, name.c_str(), 0) == 0) {
                ::unlinkat(m_dirFd, m_dotName.c_str(), 0);
            } else {
                if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
                    return errno;
                // Nor links (FAT through FUSE): renamed only into a name seen free.
                struct stat st = {};
                if (::fstatat(m_dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                    return EEXIST;
                if (errno != ENOENT)
                    return errno;
                if (::renameat(m_dirFd, m_dotName.c_str(), m_dirFd, name.c_str()) != 0)
                    return errno;
            }
        }
        m_committed = true;
        return 0;
    }
    if (!replace) {
        if (const int error = linkUnnamed(name))
            return error;
        m_committed = true;
        return 0;
    }
    // Replacing: linked under a hidden name first, then renamed over in one step.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string dot = makeDotName();
        const int error = linkUnnamed(dot);
        if (error == EEXIST)
            continue;
        if (error)
            return error;
        if (::renameat(m_dirFd, dot.c_str(), m_dirFd, name.c_str()) != 0) {
            // Kept before the unlink, which may overwrite errno.
            const int renameError = errno;
            ::unlinkat(m_dirFd, dot.c_str(), 0);
            return renameError;
        }
        m_committed = true;
        return 0;
    }
    // Reached only when all 100 hidden names were taken.
    return EEXIST;
}

} // namespace platform
