// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/linux/sysfs_block.h"

#include "platform/base/folder_listing.h"
#include "platform/base/text_file.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <sys/sysmacros.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Builds a list of the machine's disks and their partitions from the small text files of a sysfs
// tree. readBlockDisks visits the folders under block, drops those without a readable device
// number, and fills one BlockDisk for each of the rest. The helpers add the sizes, the holders,
// the partitions, and what is known only further up the device tree, such as a USB serial number.
// Folder listings come in no promised order, so disks and partitions are sorted at the end.
template<typename T> bool parseNumber(std::string_view text, T &value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Takes "8:17" apart into major 8 and minor 17. Both halves must be numbers to their last
// character, so "8:" or "8:17x" gives no value.
std::optional<dev_t> parseDevice(std::string_view text)
{
    const std::size_t colon = text.find(':');
    unsigned major = 0;
    unsigned minor = 0;
    if (colon == std::string_view::npos || !parseNumber(text.substr(0, colon), major) ||
        !parseNumber(text.substr(colon + 1), minor))
        return std::nullopt;
    return makedev(major, minor);
}

// The count is in sysfs's 512-byte units, whatever the device's own block size. Text that does not
// start with a number leaves it at zero.
std::uint64_t sectorsOf(const std::string &dir)
{
    std::uint64_t sectors = 0;
    parseNumber(readFirstLine(dir + "/size"), sectors);
    return sectors;
}

std::vector<std::string> entryNames(const std::string &dir)
{
    std::vector<std::string> names;
    FolderListing listing = FolderListing::open(AT_FDCWD, dir.c_str());
    while (const auto e = listing.next()) {
        if (e->name[0] != '.')
            names.emplace_back(e->name);
    }
    return names;
}

bool hasHolders(const std::string &dir)
{
    return !entryNames(dir + "/holders").empty();
}

// Walks from the disk's device up the device tree, where a USB stick keeps its
// serial number and its interface class.
void readCarrier(const fs::path &sysfs, const std::string &dir, BlockDisk &disk)
{
    disk.serial = readFirstLine(dir + "/serial");
    std::error_code ec;
    fs::path p = fs::canonical(dir + "/device", ec);
    if (ec)
        return;
    bool sawInterface = false;
    // Climbs at most eight levels and never out of the sysfs tree. The prefix test compares plain
    // text, so sysfs must already be canonical, as p is. For a USB stick the climb may go from
    // 6:0:0:0 over its target and host to the interface 1-2:1.0, then to the device 1-2, which has
    // the serial.
    for (int level = 0; level < 8 && p != sysfs && p.native().starts_with(sysfs.native());
         ++level, p = p.parent_path()) {
        if (disk.serial.empty())
            disk.serial = readFirstLine(p / "serial");
        // The nearest level with an interface class decides; those above it are not asked.
        if (!sawInterface) {
            const std::string cls = readFirstLine(p / "bInterfaceClass");
            sawInterface = !cls.empty();
            // Mass storage (08) with the UFI command set (04) is a floppy drive.
            disk.usbFloppy = cls == "08" && readFirstLine(p / "bInterfaceSubClass") == "04";
        }
    }
}

std::vector<BlockPartition> readPartitions(const std::string &dir, const std::string &diskName)
{
    std::vector<BlockPartition> partitions;
    for (const std::string &name : entryNames(dir)) {
        // The disk's folder also holds entries such as "queue"; partitions carry the disk's name
        // in front, as "sda1" does in "sda".
        if (!name.starts_with(diskName))
            continue;
        const std::string partDir = dir + '/' + name;
        BlockPartition part;
        const auto device = parseDevice(readFirstLine(partDir + "/dev"));
        if (!device || !parseNumber(readFirstLine(partDir + "/partition"), part.number))
            continue;
        part.name = name;
        part.device = *device;
        part.sectors = sectorsOf(partDir);
        part.held = hasHolders(partDir);
        partitions.push_back(std::move(part));
    }
    // By number, not by name, which would put "sda10" before "sda2".
    std::sort(partitions.begin(), partitions.end(),
              [](const auto &a, const auto &b) { return a.number < b.number; });
    return partitions;
}

} // namespace

std::vector<BlockDisk> readBlockDisks(const std::string &sysfs)
{
    std::vector<BlockDisk> disks;
    std::error_code ec;
    // readCarrier compares resolved paths with this one, so a symbolic link in it has to be
    // resolved first.
    const fs::path sysfsPath = fs::canonical(sysfs, ec);
    if (ec)
        return disks;
    const std::string blockDir = sysfs + "/block";
    for (std::string &name : entryNames(blockDir)) {
        const std::string dir = blockDir + '/' + name;
        const auto device = parseDevice(readFirstLine(dir + "/dev"));
        if (!device)
            continue;
        BlockDisk disk;
        disk.sectors = sectorsOf(dir);
        // A loop device with nothing attached holds nothing; machines keep
        // dozens of them, so they are passed over before the costly reads.
        if (disk.sectors == 0 && name.starts_with("loop"))
            continue;
        disk.name = std::move(name);
        disk.device = *device;
        const std::string removable = readFirstLine(dir + "/removable");
        // Anything else leaves the value unset, which callers can tell apart from a plain "no".
        if (removable == "0" || removable == "1")
            disk.removable = removable == "1";
        disk.held = hasHolders(dir);
        std::error_code pathError;
        disk.devicePath = fs::canonical(dir, pathError);
        if (pathError)
            disk.devicePath = dir;
        disk.diskSeq = readFirstLine(dir + "/diskseq");
        if (disk.name.starts_with("mmcblk"))
            disk.mmcType = readFirstLine(dir + "/device/type");
        readCarrier(sysfsPath, dir, disk);
        disk.partitions = readPartitions(dir, disk.name);
        disks.push_back(std::move(disk));
    }
    // Compares the two parts because dev_t scatters their bits: with glibc, 8:256 is a larger raw
    // number than 259:0.
    std::sort(disks.begin(), disks.end(), [](const auto &a, const auto &b) {
        return std::pair(major(a.device), minor(a.device)) <
               std::pair(major(b.device), minor(b.device));
    });
    return disks;
}

} // namespace platform
