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

// What this program made of a mount for a run, so that a later start can undo
// it after a crash and leave alone anything else: a mount's number is given
// again once it is gone, and a mount point or a device node can be anyone's.
//
// Written before udisks2 is asked for the mount (pending: the device and the
// boot only), given the mount's numbers the moment a new mount of the device
// is in the table (sighted: it may be someone else's, made at the same time),
// and called mounted only once udisks2 has answered with that mount's point.
enum class MountState { Pending, Sighted, Mounted };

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
    // Pending: the point and the numbers are not known.
    MountState state = MountState::Mounted;

    bool operator==(const MountRecord &) const = default;
};

// The record of a mount about to be asked for.
MountRecord pendingRecord(const std::string &device, dev_t deviceNumber, const std::string &bootId);

// The record as the few lines of its file, and back; no value for text that
// is not a whole record. A sighted or mounted record's text is its pending
// text with the state's word of the same length and the mount's lines after,
// so that a rewrite cut short from pending, or from sighted to mounted with
// the same numbers, reads as no record, as the old one, or as one naming no
// mount that is there (its unique ID cut short).
std::string recordText(const MountRecord &record);
std::optional<MountRecord> parseMountRecord(std::string_view text);

// How the system is looked at for the records.
struct MountLook
{
    std::string mountinfo = "/proc/self/mountinfo";
    // Off, statx is not asked for the unique mount ID: the machine looks as
    // one before Linux 6.8 does.
    bool uniqueIds = true;
};

// What the system says now of the things a record holds.
struct MountsNow
{
    std::vector<MountEntry> table;
    std::string bootId;
    dev_t node = 0;             // the device number of the record's node; 0: no block device
    std::uint64_t uniqueId = 0; // of the mount on top at the record's point; 0: not known
};

// The pending record with the numbers of a new mount of its device, sighted.
MountRecord sightedRecord(const MountRecord &pending, const MountEntry &mount,
                          std::uint64_t uniqueId);

// The mounted record of the mount of `device` (node number `deviceNumber`)
// at `mountPoint`; none when the table shows no such mount.
std::optional<MountRecord> recordOfMount(const std::string &device, dev_t deviceNumber,
                                         const std::string &mountPoint, const MountsNow &now);

// Whether the recorded mount is provably still there as recorded: this boot,
// the same device, still at its node, the same mount at the same place, and
// the same unique ID. A pending or sighted record, or one without a unique
// ID, proves nothing.
bool stillMounted(const MountRecord &record, const MountsNow &now);

// Whether the record's device has any mount in this boot.
bool deviceMounted(const MountRecord &record, const MountsNow &now);

// The unique ID of the mount on top at `mountPoint`; 0 where none is given.
std::uint64_t uniqueMountId(const MountLook &look, const std::string &mountPoint);

// The system as a record is checked against: the mount table, the boot, the
// record's node and what is mounted at its point (none asked for when empty).
MountsNow mountsNow(const MountLook &look, const std::string &node, const std::string &mountPoint);

} // namespace platform
