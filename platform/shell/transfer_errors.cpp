// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell/transfer_errors.h"

#include <cerrno>

namespace platform {

// Maps a failed call's errno to a shell result code; what the switch does not name, such as EACCES
// or EROFS, becomes ERROR_ACCESS_DENIED, so no failure reads as 0.
int transferErrorFor(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EEXIST:
    case ENOTEMPTY:
        return ERROR_ALREADY_EXISTS;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

} // namespace platform
