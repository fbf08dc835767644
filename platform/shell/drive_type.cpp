// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell/drive_type.h"

namespace platform {

// Maps a drive kind to its Win32 drive type; floppies count as removable, and Unknown leaves the
// switch to reach the DRIVE_UNKNOWN return at the end.
UINT driveType(DriveKind kind)
{
    switch (kind) {
    case DriveKind::Floppy:
    case DriveKind::Removable:
        return DRIVE_REMOVABLE;
    case DriveKind::Fixed:
        return DRIVE_FIXED;
    case DriveKind::CdRom:
        return DRIVE_CDROM;
    case DriveKind::Remote:
        return DRIVE_REMOTE;
    case DriveKind::RamDisk:
        return DRIVE_RAMDISK;
    case DriveKind::Unknown:
        break;
    }
    return DRIVE_UNKNOWN;
}

} // namespace platform
