// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

// One line of a mountinfo file, its text fields unescaped.
struct MountEntry
{
    int mountId = 0;
    dev_t device = 0;       // the major:minor field, the st_dev of files in the mount
    std::string root;       // the path within the filesystem that is mounted here
    std::string mountPoint; // where it is mounted
    std::string fsType;     // "ext4", "nfs4", "fuse.sshfs"
    std::string source;     // "/dev/sdb1", "server:/export"
};

// The entries in file order; a line that does not parse is left out.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// Undoes the kernel's octal escapes ("\040" for a blank, "\134" for a backslash).
std::string unescapeMountField(std::string_view field);

// Filesystems whose files live on another machine.
bool isNetworkFilesystem(std::string_view fsType);

} // namespace platform
