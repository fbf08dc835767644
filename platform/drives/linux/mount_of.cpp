// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/linux/mount_of.h"

#include "platform/base/text_file.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

std::optional<MountEntry> mountOf(int fd, const std::string &mountinfo)
{
    // The mount number is the kernel's own: a FUSE program is not asked.
    struct statx stx = {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &stx) != 0 ||
        !(stx.stx_mask & STATX_MNT_ID))
        return std::nullopt;
    std::vector<MountEntry> table = parseMountInfo(readTextFile(mountinfo).value_or(std::string()));
    const auto found = std::find_if(table.begin(), table.end(), [&](const MountEntry &m) {
        return static_cast<std::uint64_t>(m.mountId) == stx.stx_mnt_id;
    });
    if (found == table.end())
        return std::nullopt;
    return std::move(*found);
}

} // namespace platform
