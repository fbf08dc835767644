// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_kind.h"
#include "platform/drives/host_drive_table.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// What tells one volume from any other that may take its place: a letter
// stays with a volume only while all of this still holds.
struct VolumeIdentity
{
    dev_t device = 0;
    std::string path;   // the block device's place in the device tree, or a mount's type and source
    std::string serial; // of the disk
    std::string diskSeq; // new for each disk and each medium put in
    std::string uuid;    // the filesystem's, once udev has read it

    bool sameAs(const VolumeIdentity &other) const;
};

// Which letters a volume may take before the common ones.
enum class LetterClaim { Floppy, System, Other };

struct HostVolume
{
    VolumeIdentity id;
    DriveKind kind = DriveKind::Unknown;
    LetterClaim claim = LetterClaim::Other;
    std::string node;   // block device name ("sdb1"); empty for a network mount
    std::string root;   // mount point; empty when not mounted
    std::string fsType; // empty when unknown
    std::string label;
    dev_t rootDevice = 0; // st_dev of the files under root
};

// The machine's volumes: block volumes in device order (the disk's device
// number, then the partition number), then network mounts in mount order.
std::vector<HostVolume> readHostVolumes(const HostDriveTable::Sources &sources);

} // namespace platform
