// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/linux/volume_superblock.h"

#include "platform/base/unique_fd.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// Recognises a filesystem by signatures at fixed offsets in the first 2048 bytes of a volume.
// readSuperblock() fills that buffer from a device or image, and probeSuperblock() tries exFAT,
// NTFS, FAT and then ext, the first match deciding. The length is checked once there, and the
// helpers index without checks of their own.
std::uint32_t le32(std::string_view b, std::size_t at)
{
    std::uint32_t v = 0;
    // Starts at the highest byte: 78 56 34 12 gives 0x12345678. Without the unsigned cast, a byte
    // from 0x80 up could be sign-extended over the others.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

std::uint16_t le16(std::string_view b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

std::string trimmed(std::string_view field)
{
    // The length is given because the set holds a NUL, which would otherwise end it after the
    // blank.
    const std::size_t end = field.find_last_not_of(std::string_view(" \0", 2));
    return end == std::string_view::npos ? std::string() : std::string(field.substr(0, end + 1));
}

std::optional<SuperblockInfo> probeFat(std::string_view b)
{
    if (static_cast<unsigned char>(b[510]) != 0x55 || static_cast<unsigned char>(b[511]) != 0xAA)
        return std::nullopt;
    const std::uint16_t sectorSize = le16(b, 0x0B);
    // Only a power of two shares no bit with the number below it: 512 & 511 is 0, while 1536 &
    // 1535 is 1024 and is refused.
    if (sectorSize < 512 || sectorSize > 4096 || (sectorSize & (sectorSize - 1)) != 0)
        return std::nullopt;
    // FAT32 keeps its extended boot record further in than FAT12/16 does.
    std::size_t signature = 0;
    std::size_t label = 0;
    if (b.substr(0x52, 5) == "FAT32") {
        signature = 0x42;
        label = 0x47;
    } else if (b.substr(0x36, 3) == "FAT") {
        signature = 0x26;
        label = 0x2B;
    } else {
        return std::nullopt;
    }
    SuperblockInfo info{"vfat", {}};
    // Without this mark the label field is not there to read; the volume is still vfat, with an
    // empty label.
    if (static_cast<unsigned char>(b[signature]) == 0x29) {
        info.label = trimmed(b.substr(label, 11));
        // Formatting tools write this into the field of a volume that has no label.
        if (info.label == "NO NAME")
            info.label.clear();
    }
    return info;
}

std::optional<SuperblockInfo> probeExt(std::string_view b)
{
    constexpr std::size_t sb = 1024;
    if (le16(b, sb + 56) != 0xEF53)
        return std::nullopt;
    const std::uint32_t compat = le32(b, sb + 92);
    const std::uint32_t incompat = le32(b, sb + 96);
    constexpr std::uint32_t hasJournal = 0x4;
    constexpr std::uint32_t extents = 0x40, bit64 = 0x80, flexBg = 0x200;
    // The ext4 features are tested first because ext4 usually has a journal too: with extents it
    // is ext4 either way, and the journal only parts ext3 from ext2.
    const char *type = (incompat & (extents | bit64 | flexBg)) ? "ext4"
                       : (compat & hasJournal)                 ? "ext3"
                                                               : "ext2";
    return SuperblockInfo{type, trimmed(b.substr(sb + 120, 16))};
}

} // namespace

std::optional<SuperblockInfo> probeSuperblock(std::string_view bytes)
{
    // The furthest byte read is the end of the ext label, 1024 + 120 + 16 = 1160, well inside this
    // size.
    if (bytes.size() < superblockProbeSize)
        return std::nullopt;
    if (bytes.substr(3, 8) == "EXFAT   ")
        return SuperblockInfo{"exfat", {}};
    if (bytes.substr(3, 8) == "NTFS    ")
        return SuperblockInfo{"ntfs", {}};
    if (auto fat = probeFat(bytes))
        return fat;
    return probeExt(bytes);
}

std::optional<SuperblockInfo> readSuperblock(const std::string &path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    std::string bytes(superblockProbeSize, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pread(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file counts as failure too: an image shorter than the probe size is not
        // recognised, whatever it holds.
        if (n <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return probeSuperblock(bytes);
}

} // namespace platform
