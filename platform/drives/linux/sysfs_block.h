// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

struct BlockPartition
{
    std::string name; // "sdb1"
    dev_t device = 0;
    unsigned number = 0;
    std::uint64_t sectors = 0;
    bool held = false; // in use by another block device (LVM, RAID, encryption)
};

// One disk under <sysfs>/block, as the kernel describes it.
struct BlockDisk
{
    std::string name; // "sdb"
    dev_t device = 0;
    std::optional<bool> removable; // the media can be taken out; no value when not told
    std::uint64_t sectors = 0;
    bool held = false;
    std::string devicePath; // the disk's place in the device tree, new for each attach
    std::string diskSeq;    // the kernel's count of disks and media seen; new for each medium
    std::string serial;     // of the disk, or of the USB device or card that carries it
    std::string mmcType;    // "SD" or "MMC" for a memory card, else empty
    bool usbFloppy = false; // behind a USB floppy interface
    std::vector<BlockPartition> partitions; // in partition-number order
};

// The disks of a sysfs tree, in device-number order.
std::vector<BlockDisk> readBlockDisks(const std::string &sysfs);

} // namespace platform
