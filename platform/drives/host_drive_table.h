// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"
#include "platform/drives/linux/udev_device.h"
#include "platform/drives/mount_record_folder.h"
#include "platform/udisks/udisks_client.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace platform {

// The machine's own volumes, from sysfs, the mount table and udev.
//
// Letters: floppy drives take A: and B:, the system's root filesystem C:, and
// every other volume (a partition, a removable disk without partitions, a
// network mount after the block volumes) the first letter from D: that was
// never given, in device order. A letter stays with its volume (device number,
// place in the device tree, disk serial, the kernel's count of media, the
// filesystem's UUID) for the life of the table and is never given again: the
// letter of a volume that is gone has no drive until that same volume is back,
// and one that comes in its place takes a new letter. Past Z a volume has none.
//
// A removable volume that is not mounted is a drive with an empty root; a run
// that needs it mounts it (mountForUse). Each such mount is recorded before it
// is asked for, given its numbers the moment it appears and called ours once
// udisks2 has answered with it, until it is undone, so that a start after a
// crash can undo it where it is provably ours (unmountLeftBehind).
//
// Reading: one scan serves every call until it is older than rescanAfter or
// the mount table has changed since, so a run of 26 probes reads the machine
// once and a later call sees what was plugged, pulled, mounted or unmounted.
class HostDriveTable : public DriveTable
{
public:
    struct Sources
    {
        std::string sysfs = "/sys";
        std::string mountinfo = "/proc/self/mountinfo";
        std::string dev = "/dev";
        UdevLookup udev; // none: the machine's udev
        // A scan older than this is read again; so is one that a mount or
        // unmount has overtaken.
        std::chrono::milliseconds rescanAfter{1000};
        // Where the mounts made for runs are recorded; empty: the user's own
        // runtime folder.
        std::string mountRecords{};
        // Off, the kernel's unique mount IDs are not asked for, as on a
        // kernel before 6.8: no mount left behind is then provably ours.
        bool uniqueMountIds = true;
        // Takes a drive away once nothing of it is mounted; none: udisks2's
        // PowerOff or Eject, as the drive allows.
        UdisksClient::DriveRemoval removeDrive{};
    };

    HostDriveTable(); // the machine's own sysfs, mount table and device nodes
    explicit HostDriveTable(Sources sources);
    ~HostDriveTable() override;

    std::optional<Drive> drive(char letter) const override;
    // The next look reads the machine again, whatever the age of the last scan.
    void invalidate();
    // Looks again first, and only labels a device node that still is the
    // block device the letter was given to; a mounted one only while its
    // root is the filesystem the letter was given, which is synced after.
    bool setLabel(char letter, const std::string &label) override;
    // The mount table, udev's and the kernel's block events, and udisks2's
    // signals on the system bus; each change makes the next look scan again.
    std::unique_ptr<DriveWatch> watch(std::function<void()> changed) override;
    // Through udisks2 on the system bus, as the user who runs the program;
    // only a removable volume, only while its node is the device the letter
    // was given to. Where the mount cannot be recorded it is still made, and
    // the log says so once.
    // Waits first for unmountLeftBehind, so it never mounts what that is
    // about to unmount, nor finds a mount that is about to go.
    std::unique_ptr<DriveMount> mountForUse(char letter, std::string &refusal) override;
    // A removable drive with a device node.
    bool offersEject(char letter) const override;
    // Through udisks2 on the system bus, as the user who runs the program
    // (polkit decides, and may ask for a password); only while the letter's
    // node is the device it was given to.
    bool eject(char letter, std::string &refusal) override;

    // Unmounts, on a thread of its own, what earlier runs of the program
    // mounted and left behind when they died: each mount provably still there
    // as recorded, of a removable drive listed now by the rule mountForUse
    // follows, through udisks2 and never forced, so one in use stays.
    std::shared_future<LeftMounts> unmountLeftBehind();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
