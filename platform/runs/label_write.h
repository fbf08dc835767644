// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"

#include <string>

namespace platform {

// The drive table's setLabel on a worker, while the calling UI thread waits
// in a local event loop with input held back: udisks2 or a label tool may
// wait on the device, or on a password.
bool writeLabel(DriveTable &drives, char letter, const std::string &label);

} // namespace platform
