// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"
#include "platform/shell/win_types.h"

namespace platform {

// WinHelpA: shows the help file that helpFile names at its contents page, in
// a help window owned by the window behind owner.
BOOL showHelp(HWND owner, const char *helpFile, UINT command, ULONG_PTR data,
              const DriveTable &drives);

} // namespace platform
