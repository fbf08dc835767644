// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/linux/mountinfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

// What surely identifies a mount this program made for a run, so that a
// later start can undo it after a crash and leave alone anything else: a
// mount's number is given again once it is gone, and a mount point or a
// device node can be anyone's.
struct MountRecord
{
    std::string device;     // the device node that was mounted ("/dev/sdb1")
    dev_t deviceNumber = 0; // the node's device number, the major:minor of the mount
    std::string mountPoint;
    int mountId = 0; // the mount's number, the first field of mountinfo
    // The number the kernel never gives twice in a boot (since Linux 6.8); 0
    // where it gives none.
    std::uint64_t uniqueId = 0;
    std::string bootId; // the boot the mount was made in: none outlives it

    bool operator==(const MountRecord &) const = default;
};

// The record as the few lines of its file, and back; no value for text that
// is not a whole record.
std::string recordText(const MountRecord &record);
std::optional<MountRecord> parseMountRecord(std::string_view text);

// What the system says now of the things a record holds.
struct MountsNow
{
    std::vector<MountEntry> table;
    std::string bootId;
    dev_t node = 0;             // the device number of the record's node; 0: no block device
    std::uint64_t uniqueId = 0; // of the mount on top at the record's point; 0: not known
};

// The record of the mount of `device` (node number `deviceNumber`) at
// `mountPoint`; none when the table shows no such mount.
std::optional<MountRecord> recordOfMount(const std::string &device, dev_t deviceNumber,
                                         const std::string &mountPoint, const MountsNow &now);

// Whether the recorded mount is still there exactly as recorded: this boot,
// the same mount of the same device at the same place, with the node still
// that device.
bool stillMounted(const MountRecord &record, const MountsNow &now);

// The system as a record is checked against: the mount table at `mountinfo`,
// the boot, the record's node and what is mounted at its point.
MountsNow mountsNow(const std::string &mountinfo, const std::string &node,
                    const std::string &mountPoint);

} // namespace platform
