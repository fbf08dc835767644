#pragma once

#include "platform/drive_table.h"
#include "platform/win_types.h"

namespace platform {

// GetDriveTypeA's answer for a kind of drive.
UINT driveType(DriveKind kind);

} // namespace platform
