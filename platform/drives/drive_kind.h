// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"

#include <string>

namespace platform {

// How the desktop names and shows a kind of drive.
const char *typeName(DriveKind kind);
const char *iconName(DriveKind kind);

// "HOMEWORK (A:)", or "Floppy Disk Drive (A:)" for a drive without a label.
std::string displayName(DriveKind kind, const std::string &label, char letter);

// A Drive with type, names and icon filled in for the kind.
Drive describeDrive(DriveKind kind, const std::string &label, char letter);

} // namespace platform
