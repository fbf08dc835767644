// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/file_error.h"
#include "platform/base/unique_fd.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

// How the engines reach a folder below a drive's root: what it is, whether it
// is still the one seen, and whether it belongs to the drive at all.
namespace platform {

// Which directory an open descriptor or a name is: filesystem, mount of it, inode.
struct DirIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t mount = 0;
    bool hasMount = false;  // the kernel told the mount
    bool mountRoot = false; // a filesystem is mounted right here
};

// A folder the kernel says is not what was seen a moment ago.
constexpr int kSwapped = ESTALE;

// Every folder below a drive's root is opened so: never through a link.
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// What entry `name` of dirFd is, without following a link and without
// triggering an automount: 0 or errno. fresh: past any cache of attributes
// (FUSE), for a stamp that has to be true.
int look(int dirFd, const char *name, struct statx &st, bool fresh = false);
// What the open descriptor fd is, as look() tells it: 0 or errno.
int lookOpen(int fd, struct statx &st, bool fresh = false);

DirIdentity identityFrom(const struct statx &st);
std::optional<DirIdentity> identityOf(int fd);
// Whether a and b are one folder: device and inode, and the mount where the
// kernel told it for both.
bool sameDirectory(const DirIdentity &a, const DirIdentity &b);

// Whether an entry lies on another filesystem than the drive whose root is
// `root`, or on another mount of it: never entered, removed or taken.
bool outsideDrive(const DirIdentity &entry, const DirIdentity &root);
inline bool outsideDrive(const struct statx &st, const DirIdentity &root)
{
    return outsideDrive(identityFrom(st), root);
}

// Why a folder seen below the drive whose root is `root` is neither entered
// nor removed: the drive's root itself, or outsideDrive(); None when it may be.
FileFault folderRefusal(const DirIdentity &folder, const DirIdentity &root);

// Opens folder `name` below dirFd only if it still is the one seen: kSwapped
// in `error` when a link, something else or another folder stands there now.
// opened: where given, what the folder opened is.
UniqueFd openIdentified(int dirFd, const char *name, const DirIdentity &seen, int &error,
                        struct statx *opened = nullptr);

// A folder on the way to what a run asks for, opened below dirFd on the drive
// whose root is `root`; invalid with error set when it is missing, not a
// folder, a link, the root or another mount, or swapped while it was opened.
UniqueFd openFolderOnWay(int dirFd, const char *name, const DirIdentity &root, FileError &error);

} // namespace platform
