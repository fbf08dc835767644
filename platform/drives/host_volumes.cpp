// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/host_volumes.h"

#include "platform/base/folder_listing.h"
#include "platform/base/text_file.h"
#include "platform/drives/linux/mountinfo.h"
#include "platform/drives/linux/sysfs_block.h"
#include "platform/drives/linux/udev_escapes.h"
#include "platform/drives/linux/volume_superblock.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

bool compatible(const std::string &a, const std::string &b)
{
    return a.empty() || b.empty() || a == b;
}

DriveKind diskKind(const BlockDisk &disk, const std::vector<BlockDisk> &disks)
{
    const std::string &name = disk.name;
    if (name.starts_with("fd") || disk.usbFloppy)
        return DriveKind::Floppy;
    if (name.starts_with("sr"))
        return DriveKind::CdRom;
    if (name.starts_with("ram") || name.starts_with("zram"))
        return DriveKind::RamDisk;
    // The kernel calls memory cards fixed. An SD card is removable; so is an MMC
    // card, unless it is a soldered-in eMMC, which has boot areas of its own.
    if (disk.mmcType == "SD")
        return DriveKind::Removable;
    if (disk.mmcType == "MMC") {
        // "mmcblk1boot0" and "mmcblk1rpmb" are such areas of the card "mmcblk1".
        const std::string card = name.substr(0, name.find_first_not_of("0123456789", 6));
        const bool embedded =
            card != name || std::any_of(disks.begin(), disks.end(), [&](const BlockDisk &d) {
                return d.name == card + "boot0";
            });
        return embedded ? DriveKind::Fixed : DriveKind::Removable;
    }
    if (disk.removable)
        return *disk.removable ? DriveKind::Removable : DriveKind::Fixed;
    return DriveKind::Unknown;
}

// Labels by device name, from the links udev keeps under <dev>/disk/by-label.
std::map<std::string, std::string> labelLinks(const std::string &dev)
{
    std::map<std::string, std::string> labels;
    const std::string dir = dev + "/disk/by-label";
    FolderListing listing = FolderListing::open(AT_FDCWD, dir.c_str());
    while (const auto e = listing.next()) {
        if (e->name[0] == '.')
            continue;
        char target[4096];
        const ssize_t n = ::readlink((dir + '/' + e->name).c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        labels[fs::path(std::string(target, static_cast<std::size_t>(n))).filename()] =
            decodeUdevEscapes(e->name);
    }
    return labels;
}

// The device name a mount's source stands for: "/dev/mapper/root" is "dm-0".
std::string sourceNode(const std::string &source, const std::string &dev)
{
    if (!source.starts_with("/dev/"))
        return {};
    std::error_code ec;
    const fs::path resolved = fs::canonical(dev + source.substr(4), ec);
    return ec ? fs::path(source).filename().string() : resolved.filename().string();
}

class Scan
{
public:
    explicit Scan(const HostDriveTable::Sources &sources) : m_sources(sources)
    {
        if (sources.udev) {
            m_udev = sources.udev;
        } else {
            m_udevDatabase = std::make_unique<UdevDatabase>();
            m_udev = [db = m_udevDatabase.get()](dev_t device) { return db->blockDevice(device); };
        }
        const auto text = readTextFile(sources.mountinfo);
        m_mounts = parseMountInfo(text ? *text : std::string_view());
        m_disks = readBlockDisks(sources.sysfs);
        m_labelLinks = labelLinks(sources.dev);
        for (const MountEntry &m : m_mounts) {
            if (m.mountPoint == "/")
                m_rootMount = &m;
            // Only a filesystem that shows no device number of its own and that
            // only root mounts from a device is known by its source: anyone may
            // name any source for a FUSE mount, but only root makes a fuseblk
            // one (ntfs-3g), which opens the device it names.
            const bool bySource =
                major(m.device) == 0 && (m.fsType == "btrfs" || m.fsType == "fuseblk");
            m_sourceNodes.push_back(bySource ? sourceNode(m.source, sources.dev) : std::string());
        }
    }

    std::vector<HostVolume> volumes()
    {
        for (const BlockDisk &disk : m_disks)
            addDisk(disk);
        addSystemMount();
        addNetworkMounts();
        return std::move(m_volumes);
    }

private:
    struct Candidate
    {
        std::string name;
        dev_t device;
        std::uint64_t sectors;
        std::string path;
    };

    void addDisk(const BlockDisk &disk)
    {
        if (disk.held)
            return;
        // The disk the system runs from is never offered for emptying, none of
        // its volumes: a boot partition beside the root is as vital.
        const bool system = runsTheSystem(disk);
        DriveKind kind = diskKind(disk, m_disks);
        if (system && (kind == DriveKind::Removable || kind == DriveKind::Floppy))
            kind = DriveKind::Fixed;
        const Candidate whole{disk.name, disk.device, disk.sectors, disk.devicePath};
        const MountEntry *wholeMount = mountOf(whole);
        const bool partitionTable = !disk.partitions.empty();
        for (const BlockPartition &part : disk.partitions) {
            // An extended partition only holds others: the kernel shows it as two sectors.
            if (part.held || part.sectors <= 2)
                continue;
            const Candidate c{part.name, part.device, part.sectors,
                              disk.devicePath + '/' + part.name};
            addBlockVolume(disk, kind, c, mountOf(c), false);
        }
        // A removable disk without partitions is its media slot, and is a drive
        // with a disc or card in it or not.
        const bool slot =
            kind == DriveKind::Floppy || kind == DriveKind::CdRom || kind == DriveKind::Removable;
        if (wholeMount || (!partitionTable && (slot || disk.sectors > 0)))
            addBlockVolume(disk, kind, whole, wholeMount, !partitionTable && slot);
    }

    void addBlockVolume(const BlockDisk &disk, DriveKind kind, const Candidate &c,
                        const MountEntry *mount, bool alwaysListed)
    {
        const std::optional<UdevProperties> udev = m_udev(c.device);
        // Reading the volume itself is the last resort: only where udev knows
        // nothing of it, never a disc or a floppy, and only with media in.
        std::optional<SuperblockInfo> superblock;
        if (!udev && kind != DriveKind::CdRom && kind != DriveKind::Floppy && c.sectors > 0)
            superblock = readSuperblock(m_sources.dev + '/' + c.name);

        const std::string usage = udev ? udev->fsUsage : std::string();
        const bool filesystem = usage == "filesystem" || (usage.empty() && superblock);
        if (!mount && !alwaysListed) {
            // A partition is a volume unless it is known to hold something else
            // (swap, a RAID or an encrypted container); a whole disk only when it
            // is known to hold a filesystem.
            const bool partition = c.name != disk.name;
            if (partition ? !usage.empty() && usage != "filesystem" : !filesystem)
                return;
        }

        HostVolume v;
        v.id = {c.device, c.path, disk.serial, disk.diskSeq, udev ? udev->fsUuid : std::string()};
        v.kind = kind;
        v.node = c.name;
        v.rootDevice = c.device;
        if (mount) {
            v.root = mount->mountPoint;
            v.fsType = mount->fsType;
            v.rootDevice = mount->device;
            m_used.push_back(mount->device);
        } else if (udev && !udev->fsType.empty()) {
            v.fsType = udev->fsType;
        } else if (superblock) {
            v.fsType = superblock->fsType;
        }
        if (udev) {
            v.label = udev->fsLabel;
        } else if (const auto link = m_labelLinks.find(c.name); link != m_labelLinks.end()) {
            v.label = link->second;
        } else if (superblock) {
            v.label = superblock->label;
        }
        if (isSystem(mount, c.device)) {
            v.claim = LetterClaim::System;
        } else if (kind == DriveKind::Floppy) {
            v.claim = LetterClaim::Floppy;
        }
        m_volumes.push_back(std::move(v));
    }

    // Whether the root filesystem lives on the disk: on it, on one of its
    // partitions, on a btrfs of them, or on a device stacked on them
    // (encryption, LVM, RAID).
    bool runsTheSystem(const BlockDisk &disk) const
    {
        if (!m_rootMount)
            return false;
        const dev_t root = m_rootMount->device;
        const std::string &rootSource =
            m_sourceNodes[static_cast<std::size_t>(m_rootMount - m_mounts.data())];
        const auto holdsRoot = [&](const std::string &name, dev_t device) {
            return device == root || name == rootSource || stacksOn(name, root, 0);
        };
        if (holdsRoot(disk.name, disk.device))
            return true;
        return std::any_of(disk.partitions.begin(), disk.partitions.end(),
                           [&](const BlockPartition &p) { return holdsRoot(p.name, p.device); });
    }

    // Whether a device built on the block device `name` is `target`, through
    // the holders links sysfs keeps, a few layers deep.
    bool stacksOn(const std::string &name, dev_t target, int depth) const
    {
        if (depth > 4)
            return false;
        const std::string holders = m_sources.sysfs + "/class/block/" + name + "/holders";
        FolderListing listing = FolderListing::open(AT_FDCWD, holders.c_str());
        while (const auto e = listing.next()) {
            if (e->name[0] == '.')
                continue;
            const auto text = readTextFile(holders + '/' + e->name + "/dev");
            unsigned maj = 0, min = 0;
            if (text && std::sscanf(text->c_str(), "%u:%u", &maj, &min) == 2 &&
                makedev(maj, min) == target)
                return true;
            if (stacksOn(e->name, target, depth + 1))
                return true;
        }
        return false;
    }

    bool isSystem(const MountEntry *mount, dev_t device) const
    {
        if (!m_rootMount)
            return false;
        return m_rootMount->device == device || (mount && mount->device == m_rootMount->device);
    }

    // The volume's first mount of its whole filesystem, else its first mount of
    // a part of it. A filesystem whose mounts carry no device number of their
    // own (btrfs) is found by the mount's source.
    const MountEntry *mountOf(const Candidate &c)
    {
        const auto byDevice = [&](const MountEntry &m) { return m.device == c.device; };
        const auto bySource = [&](const MountEntry &m) {
            return m_sourceNodes[static_cast<std::size_t>(&m - m_mounts.data())] == c.name;
        };
        if (const MountEntry *m = preferred(byDevice))
            return m;
        return preferred(bySource);
    }

    template<typename Match> const MountEntry *preferred(Match match) const
    {
        const MountEntry *first = nullptr;
        for (const MountEntry &m : m_mounts) {
            if (!match(m))
                continue;
            if (m.root == "/")
                return &m;
            if (!first)
                first = &m;
        }
        return first;
    }

    bool used(dev_t device) const
    {
        return std::find(m_used.begin(), m_used.end(), device) != m_used.end();
    }

    // A system that runs from no block device of ours (a network root, a
    // container's overlay) still has its C: drive.
    void addSystemMount()
    {
        if (!m_rootMount || used(m_rootMount->device))
            return;
        const MountEntry &m = *m_rootMount;
        HostVolume v;
        v.id = {m.device, m.fsType + ' ' + m.source, {}, {}, {}};
        v.kind = isNetworkFilesystem(m.fsType)                  ? DriveKind::Remote
                 : (m.fsType == "tmpfs" || m.fsType == "ramfs") ? DriveKind::RamDisk
                                                                : DriveKind::Fixed;
        v.claim = LetterClaim::System;
        v.root = m.mountPoint;
        v.fsType = m.fsType;
        v.rootDevice = m.device;
        m_used.push_back(m.device);
        m_volumes.push_back(std::move(v));
    }

    void addNetworkMounts()
    {
        for (const MountEntry &first : m_mounts) {
            if (!isNetworkFilesystem(first.fsType) || used(first.device))
                continue;
            const MountEntry &m =
                *preferred([&](const MountEntry &e) { return e.device == first.device; });
            HostVolume v;
            v.id = {m.device, m.fsType + ' ' + m.source, {}, {}, {}};
            v.kind = DriveKind::Remote;
            v.root = m.mountPoint;
            v.fsType = m.fsType;
            v.rootDevice = m.device;
            m_used.push_back(m.device);
            m_volumes.push_back(std::move(v));
        }
    }

    const HostDriveTable::Sources &m_sources;
    std::unique_ptr<UdevDatabase> m_udevDatabase;
    UdevLookup m_udev;
    std::vector<MountEntry> m_mounts;
    std::vector<BlockDisk> m_disks;
    std::vector<std::string> m_sourceNodes; // by mount, for mounts without a device number
    std::map<std::string, std::string> m_labelLinks;
    const MountEntry *m_rootMount = nullptr;
    std::vector<dev_t> m_used; // mounts already given to a volume
    std::vector<HostVolume> m_volumes;
};

} // namespace

bool VolumeIdentity::sameAs(const VolumeIdentity &other) const
{
    return device == other.device && path == other.path && serial == other.serial &&
           diskSeq == other.diskSeq && compatible(uuid, other.uuid);
}

std::vector<HostVolume> readHostVolumes(const HostDriveTable::Sources &sources)
{
    return Scan(sources).volumes();
}

} // namespace platform
