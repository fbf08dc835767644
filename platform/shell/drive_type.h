// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"
#include "platform/shell/win_types.h"

namespace platform {

// GetDriveTypeA's answer for a kind of drive.
UINT driveType(DriveKind kind);

} // namespace platform
