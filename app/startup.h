// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"

#include <memory>

// Runs the program on a drive table, inside the Qt application the caller
// made: start-up, the message loop, and the end when the main window
// closes. Returns the process's exit code.
int runBrelvox(std::unique_ptr<platform::DriveTable> drives);
