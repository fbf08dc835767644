// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/file_error.h"
#include "platform/base/unique_fd.h"

#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// The desktop's trash for the items of one drive, in the freedesktop layout
// (files/ and info/*.trashinfo): the home trash when the drive shares its
// filesystem, else the drive's own $topdir/.Trash/$uid or $topdir/.Trash-$uid.
// Items only ever move by rename within that filesystem, never by copy.
class Trash
{
public:
    // The trash for the drive whose root is rootFd at host path rootPath;
    // null when none can be made there.
    static std::unique_ptr<Trash> forDrive(int rootFd, dev_t rootDevice,
                                           const std::string &rootPath);

    // Moves entry `name` of dirFd into the trash, with the record of where it
    // was (relPath, from the drive's root).
    FileError moveIn(int dirFd, const char *name, std::string_view relPath);

    // Whether a folder is one the trash lives in, so a run never trashes it:
    // the one that holds files/ and info/, and the drive's shared .Trash
    // around it when that is where it is.
    bool isOwnFolder(dev_t device, ino_t inode) const
    {
        return device == m_device &&
               (inode == m_inode || (m_sharedInode && inode == m_sharedInode));
    }

private:
    Trash(UniqueFd top, std::string pathPrefix);

    UniqueFd m_top;
    UniqueFd m_files;
    UniqueFd m_info;
    std::string m_pathPrefix; // before relPath in a record: the drive's path, or empty
    dev_t m_device = 0;
    ino_t m_inode = 0;
    ino_t m_sharedInode = 0; // the drive's shared .Trash holding m_top, if it does
};

} // namespace platform
