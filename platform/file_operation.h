#pragma once

#include "platform/drive_table.h"
#include "platform/win_types.h"

namespace platform {

// SHFileOperationA on the host paths that the drive table gives the
// "X:\path\pattern" names. Returns 0 when everything asked for was done.
int runFileOperation(SHFILEOPSTRUCTA &op, const DriveTable &drives);

} // namespace platform
