#include "platform/drives/drive_kind.h"

namespace platform {

const char *typeName(DriveKind kind)
{
    switch (kind) {
    case DriveKind::Floppy:
        return "Floppy Disk Drive";
    case DriveKind::Removable:
        return "Removable Disk";
    case DriveKind::Fixed:
        return "Local Disk";
    case DriveKind::CdRom:
        return "CD Drive";
    case DriveKind::Remote:
        return "Network Drive";
    case DriveKind::RamDisk:
        return "RAM Disk";
    case DriveKind::Unknown:
        break;
    }
    return "Drive";
}

const char *iconName(DriveKind kind)
{
    switch (kind) {
    case DriveKind::Floppy:
        return "media-floppy";
    case DriveKind::Removable:
        return "drive-removable-media";
    case DriveKind::CdRom:
        return "drive-optical";
    case DriveKind::Remote:
        return "folder-remote";
    case DriveKind::Fixed:
    case DriveKind::RamDisk:
    case DriveKind::Unknown:
        break;
    }
    return "drive-harddisk";
}

std::string displayName(DriveKind kind, const std::string &label, char letter)
{
    std::string name = label.empty() ? typeName(kind) : label;
    name += " (";
    name += letter;
    name += ":)";
    return name;
}

Drive describeDrive(DriveKind kind, const std::string &label, char letter)
{
    Drive d;
    d.kind = kind;
    d.displayName = displayName(kind, label, letter);
    d.typeName = typeName(kind);
    d.iconName = iconName(kind);
    d.label = label;
    return d;
}

} // namespace platform
