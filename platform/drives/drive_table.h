// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/unique_fd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// What kind of drive a letter stands for.
enum class DriveKind { Unknown, Floppy, Removable, Fixed, CdRom, Remote, RamDisk };

// What a drive table knows about one letter.
struct Drive
{
    DriveKind kind = DriveKind::Unknown;
    std::string root;        // host path of the volume's root; empty when none is reachable
    std::string displayName; // as a file manager shows it: "USB DISK (E:)"
    std::string typeName;    // "Removable Disk"
    std::string iconName;    // freedesktop icon name
    std::string device;      // block device node ("/dev/sdb1"); empty for folders
    std::string fsType;      // "vfat", "ext4"; empty when unknown
    std::string label;       // current volume label, empty when none
    // Identity of the root the letter was given to. A delete or a relabel only
    // goes ahead when the root it opens still is this one, so a letter never
    // reaches a device or folder that took the old one's place.
    dev_t rootDevice = 0;
    ino_t rootInode = 0;       // 0: any root on rootDevice
    std::int64_t rootBorn = 0; // the root's birth time in ns; 0: not known
};

// Watches a table's drives while it lives.
class DriveWatch
{
public:
    virtual ~DriveWatch() = default;
};

// A volume that was mounted for a run; unmounted again when this ends.
class DriveMount
{
public:
    virtual ~DriveMount() = default;
};

class DriveTable
{
public:
    virtual ~DriveTable() = default;

    // letter is 'A'..'Z' (either case); no value for a letter the table does not give.
    virtual std::optional<Drive> drive(char letter) const = 0;

    // Clears or sets the volume label; true only when the label is what was
    // asked, and on the medium.
    virtual bool setLabel(char letter, const std::string &label) = 0;

    // The root of the letter, opened as a directory without following a
    // symbolic link and checked against the letter's identity; invalid when
    // the drive is gone, moved, or has no root.
    UniqueFd openRoot(char letter) const;

    // Calls changed, on this thread, whenever a drive may have come, gone, been
    // mounted or unmounted, until the watch ends; none where nothing changes.
    virtual std::unique_ptr<DriveWatch> watch(std::function<void()> changed);

    // Mounts a removable volume that has no mount, so a run can reach it: a
    // mount to end when the run is over, or none where none was needed (or
    // none was made: then `refusal` says why, for a person).
    virtual std::unique_ptr<DriveMount> mountForUse(char letter, std::string &refusal);

    // Whether eject() may make the letter's drive safe to remove: a removable
    // drive of the machine. None by default.
    virtual bool offersEject(char letter) const;

    // Unmounts every filesystem of the letter's drive and powers it off or
    // ejects its medium; false, with `refusal` saying why for a person, when
    // it stays. May wait on the device, a daemon or a password prompt.
    virtual bool eject(char letter, std::string &refusal);
};

// A drive's root, opened as DriveTable::openRoot opens it: invalid when the
// path holds another folder or filesystem than the one the drive was given.
UniqueFd openRootOf(const Drive &drive);

// When the folder fd stands for came into being, in ns, where the filesystem
// keeps it. An inode number alone can come back for a new folder at once.
std::optional<std::int64_t> birthTime(int fd);

// The statx fields that tell whether a folder is the root a letter was given to.
constexpr unsigned kRootIdentityMask = STATX_TYPE | STATX_INO | STATX_BTIME;

// Whether what statx saw (with kRootIdentityMask) is the root `drive` was
// given: a folder on its device, with its inode and birth time where known.
bool isGivenRoot(const Drive &drive, const struct statx &st);

// 0 for A: (either case) up to 25 for Z:; no value for anything else.
std::optional<std::size_t> driveIndex(char letter);

// "a:", "A:", "a:\" and "A:\" name a drive; anything else names none.
std::optional<char> driveLetterOfRoot(const char *path);

} // namespace platform
