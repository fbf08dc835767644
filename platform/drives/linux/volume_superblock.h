// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// What the first bytes of a volume say about its filesystem.
struct SuperblockInfo
{
    std::string fsType; // "vfat", "ext4", "exfat", "ntfs"
    std::string label;  // empty when none, or where it is not kept in these bytes
};

// How many bytes from the start of a volume the probe looks at.
constexpr std::size_t superblockProbeSize = 2048;

// Recognises FAT, ext2/3/4, exFAT and NTFS; no value for anything else.
std::optional<SuperblockInfo> probeSuperblock(std::string_view bytes);

// Reads the probe bytes of a device node or image file without waiting for it
// to become ready; no value when it cannot be read or is not recognised.
std::optional<SuperblockInfo> readSuperblock(const std::string &path);

} // namespace platform
