// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/drive_kind.h"

#include <QCoreApplication>

namespace platform {

// QT_TRANSLATE_NOOP only marks the text for translation and yields the English; shownTypeName
// looks it up later, so the context "DriveKind" must be the same in both places.
const char *typeName(DriveKind kind)
{
    switch (kind) {
    case DriveKind::Floppy:
        return QT_TRANSLATE_NOOP("DriveKind", "Floppy Disk Drive");
    case DriveKind::Removable:
        return QT_TRANSLATE_NOOP("DriveKind", "Removable Disk");
    case DriveKind::Fixed:
        return QT_TRANSLATE_NOOP("DriveKind", "Local Disk");
    case DriveKind::CdRom:
        return QT_TRANSLATE_NOOP("DriveKind", "CD Drive");
    case DriveKind::Remote:
        return QT_TRANSLATE_NOOP("DriveKind", "Network Drive");
    case DriveKind::RamDisk:
        return QT_TRANSLATE_NOOP("DriveKind", "RAM Disk");
    case DriveKind::Unknown:
        // Without a default label, a compiler can warn when a new kind is not handled here.
        break;
    }
    return QT_TRANSLATE_NOOP("DriveKind", "Drive");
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

namespace {
// The kind as the desktop shows it, in the user's language.
std::string shownTypeName(DriveKind kind)
{
    // Without a matching translation, translate gives back the English text.
    return QCoreApplication::translate("DriveKind", typeName(kind)).toLocal8Bit().toStdString();
}
} // namespace

std::string displayName(DriveKind kind, const std::string &label, char letter)
{
    // The label wins over the type name, and the letter goes in as given: 'a' would show as
    // "(a:)".
    std::string name = label.empty() ? shownTypeName(kind) : label;
    name += " (";
    name += letter;
    name += ":)";
    return name;
}

Drive describeDrive(DriveKind kind, const std::string &label, char letter)
{
    // Root, device, filesystem type and root identity keep their defaults here; HostDriveTable's
    // place fills in those it knows afterwards.
    Drive d;
    d.kind = kind;
    d.displayName = displayName(kind, label, letter);
    d.typeName = shownTypeName(kind);
    d.iconName = iconName(kind);
    d.label = label;
    return d;
}

} // namespace platform
