// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/unique_fd.h"
#include "platform/drives/drive_table.h"
#include "platform/fileops/folder_access.h"

#include <optional>

namespace platform {

// One drive's root, opened and identified.
struct OpenDrive
{
    UniqueFd root;
    DirIdentity identity;
};

std::optional<OpenDrive> openDrive(const DriveTable &drives, char letter);

} // namespace platform
