// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/folder_access.h"

#include <sys/sysmacros.h>

namespace platform {
namespace {

// What every caller reads of an entry: its kind, identity and stamps, and its mount.
constexpr unsigned kLookedAt = STATX_BASIC_STATS | STATX_MNT_ID;

int lookWith(int dirFd, const char *name, int flags, bool fresh, struct statx &st)
{
    flags |= AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (fresh ? AT_STATX_FORCE_SYNC : 0);
    return ::statx(dirFd, name, flags, kLookedAt, &st) == 0 ? 0 : errno;
}

} // namespace

int look(int dirFd, const char *name, struct statx &st, bool fresh)
{
    return lookWith(dirFd, name, 0, fresh, st);
}

int lookOpen(int fd, struct statx &st, bool fresh)
{
    return lookWith(fd, "", AT_EMPTY_PATH, fresh, st);
}

DirIdentity identityFrom(const struct statx &st)
{
    return {makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, st.stx_mnt_id,
            (st.stx_mask & STATX_MNT_ID) != 0,
            (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0};
}

std::optional<DirIdentity> identityOf(int fd)
{
    struct statx st = {};
    if (lookOpen(fd, st) != 0)
        return std::nullopt;
    return identityFrom(st);
}

bool sameDirectory(const DirIdentity &a, const DirIdentity &b)
{
    return a.device == b.device && a.inode == b.inode &&
           (!a.hasMount || !b.hasMount || a.mount == b.mount);
}

bool outsideDrive(const DirIdentity &entry, const DirIdentity &root)
{
    // On another device it is another filesystem mounted inside the drive.
    if (entry.device != root.device)
        return true;
    // A bind mount shows part of a filesystem a second time, on the same
    // device: its mount tells it apart.
    return entry.mountRoot || (entry.hasMount && root.hasMount && entry.mount != root.mount);
}

FileFault folderRefusal(const DirIdentity &folder, const DirIdentity &root)
{
    // The drive's root is kept: only what lies inside it is asked for.
    if (folder.device == root.device && folder.inode == root.inode)
        return FileFault::DriveRoot;
    if (outsideDrive(folder, root))
        return FileFault::OtherMount;
    return FileFault::None;
}

UniqueFd openIdentified(int dirFd, const char *name, const DirIdentity &seen, int &error,
                        struct statx *opened)
{
    UniqueFd fd(::openat(dirFd, name, kOpenFolder));
    if (!fd) {
        // It was a folder when looked at: now it is a link or something else.
        error = errno == ENOTDIR || errno == ELOOP ? kSwapped : errno;
        return {};
    }
    // Another folder under the name, or another filesystem mounted over it since.
    struct statx st = {};
    if (lookOpen(fd.get(), st) != 0 || !sameDirectory(identityFrom(st), seen)) {
        error = kSwapped;
        return {};
    }
    if (opened)
        *opened = st;
    return fd;
}

UniqueFd openFolderOnWay(int dirFd, const char *name, const DirIdentity &root, FileError &error)
{
    struct statx st = {};
    if (const int lookError = look(dirFd, name, st)) {
        error = lookError == ENOENT ? FileError::rule(FileFault::PathNotFound, name)
                                    : FileError::system(lookError, FileStep::Look, name);
        return {};
    }
    if (S_ISLNK(st.stx_mode)) {
        // A link on the way would lead wherever it points.
        error = FileError::rule(FileFault::Link, name);
        return {};
    }
    if (!S_ISDIR(st.stx_mode)) {
        error = FileError::rule(FileFault::PathNotFound, name);
        return {};
    }
    const DirIdentity seen = identityFrom(st);
    if (const FileFault refused = folderRefusal(seen, root); refused != FileFault::None) {
        error = FileError::rule(refused, name);
        return {};
    }
    int openError = 0;
    UniqueFd fd = openIdentified(dirFd, name, seen, openError);
    if (!fd)
        error = openError == ENOENT     ? FileError::rule(FileFault::PathNotFound, name)
                : openError == kSwapped ? FileError::rule(FileFault::Swapped, name)
                                        : FileError::system(openError, FileStep::Open, name);
    return fd;
}

} // namespace platform
