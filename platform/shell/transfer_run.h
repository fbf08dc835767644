// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"
#include "platform/shell/win_types.h"

namespace platform {

class RunMounts;
class RunProgress;

// FO_COPY, FO_MOVE and FO_RENAME of SHFileOperationA on the drive table's
// host paths, with the shell's questions, progress window and Cancel; the
// worker makes the run's mounts first and undoes them last.
int runTransfer(SHFILEOPSTRUCTA &op, const DriveTable &drives, RunProgress &run, RunMounts &mounts);

} // namespace platform
