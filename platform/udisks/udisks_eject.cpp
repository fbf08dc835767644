// SPDX-License-Identifier: GPL-3.0-or-later
// UdisksClient's eject: a drive made safe to remove.
#include "platform/udisks/udisks_client.h"

#include "platform/udisks/udisks_names.h"
#include "platform/udisks/udisks_values.h"

namespace platform {

using namespace udisks;

namespace {

const QString DriveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString PartitionInterface = QStringLiteral("org.freedesktop.UDisks2.Partition");

// The whole disk a block object is, or is a partition of.
QString wholeDisk(const QString &block, const QMap<QString, QVariantMap> &interfaces)
{
    if (!interfaces.contains(PartitionInterface))
        return block;
    return objectPath(interfaces.value(PartitionInterface).value(QStringLiteral("Table")));
}

// The drive and those that share its device, as the slots of one card reader
// do: powering off one powers off them all.
QStringList poweredTogether(const QString &drive,
                            const QMap<QString, QMap<QString, QVariantMap>> &objects)
{
    QStringList drives{drive};
    const QString sibling =
        objects.value(drive).value(DriveInterface).value(QStringLiteral("SiblingId")).toString();
    if (sibling.isEmpty())
        return drives;
    for (auto o = objects.begin(); o != objects.end(); ++o)
        if (o.key() != drive &&
            o->value(DriveInterface).value(QStringLiteral("SiblingId")).toString() == sibling)
            drives << o.key();
    return drives;
}

} // namespace

UdisksClient::Answer UdisksClient::ejectDrive(const std::string &device,
                                              const DriveRemoval &remove) const
{
    Lookup error;
    const std::optional<Objects> objects = managedObjects(error);
    if (!objects)
        return {Outcome::NotOffered, error.message, {}, error.errorName};
    const QList<QByteArray> names = deviceNames(device);
    DriveParts drive;
    for (auto o = objects->begin(); o != objects->end() && drive.block.isEmpty(); ++o)
        if (namesDevice(o->value(BlockInterface), names))
            drive.block = o.key();
    if (drive.block.isEmpty())
        return {};
    const Interfaces &block = objects->value(drive.block);
    drive.drive = objectPath(block.value(BlockInterface).value(QStringLiteral("Drive")));
    const QVariantMap properties = objects->value(drive.drive).value(DriveInterface);
    drive.canPowerOff = properties.value(QStringLiteral("CanPowerOff")).toBool();
    drive.ejectable = properties.value(QStringLiteral("Ejectable")).toBool();

    // A device without a Drive object (a loop device) is a drive of its own:
    // its whole disk and the partitions on it.
    const QString disk = wholeDisk(drive.block, block);
    const QStringList drives = poweredTogether(drive.drive, *objects);
    for (auto o = objects->begin(); o != objects->end(); ++o) {
        const bool ofTheDrive = drive.drive != QLatin1String("/")
                                    ? drives.contains(objectPath(
                                          o->value(BlockInterface).value(QStringLiteral("Drive"))))
                                    : o->contains(BlockInterface) && wholeDisk(o.key(), *o) == disk;
        if (ofTheDrive && o->contains(FilesystemInterface) &&
            !bytestrings(o->value(FilesystemInterface).value(QStringLiteral("MountPoints")))
                 .isEmpty())
            drive.mounted << o.key();
    }

    for (const QString &filesystem : std::as_const(drive.mounted)) {
        const Answer unmounted =
            call(filesystem, FilesystemInterface, QStringLiteral("Unmount"), {QVariantMap()});
        // Unmounted meanwhile, by someone else: as good.
        if (unmounted.outcome != Outcome::Done &&
            unmounted.errorName != QLatin1String("org.freedesktop.UDisks2.Error.NotMounted"))
            return unmounted;
    }
    return remove ? remove(drive) : powerOffOrEject(drive);
}

UdisksClient::Answer UdisksClient::powerOffOrEject(const DriveParts &drive) const
{
    if (drive.canPowerOff)
        return call(drive.drive, DriveInterface, QStringLiteral("PowerOff"), {QVariantMap()});
    if (drive.ejectable)
        return call(drive.drive, DriveInterface, QStringLiteral("Eject"), {QVariantMap()});
    return {Outcome::Done, {}, {}, {}};
}

} // namespace platform
