// SPDX-License-Identifier: GPL-3.0-or-later
// The first bytes of a volume come from whatever medium was put in.
#include "fuzz_check.h"
#include "platform/drives/linux/volume_superblock.h"

#include <cstdint>
#include <string>

namespace {

bool sameInfo(const std::optional<platform::SuperblockInfo> &a,
              const std::optional<platform::SuperblockInfo> &b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->fsType == b->fsType && a->label == b->label;
}

void checkProbe(std::string_view bytes)
{
    const auto info = platform::probeSuperblock(bytes);
    if (bytes.size() < platform::superblockProbeSize) {
        FUZZ_CHECK(!info);
        return;
    }
    // Only the probe bytes count: readSuperblock reads no more than those.
    FUZZ_CHECK(
        sameInfo(info, platform::probeSuperblock(bytes.substr(0, platform::superblockProbeSize))));
    if (!info)
        return;
    const std::string &t = info->fsType;
    FUZZ_CHECK(t == "vfat" || t == "ext2" || t == "ext3" || t == "ext4" || t == "exfat" ||
               t == "ntfs");
    const std::string &label = info->label;
    FUZZ_CHECK(label.size() <= (t == "vfat" ? 11u : 16u));
    FUZZ_CHECK(label.empty() || (label.back() != ' ' && label.back() != '\0'));
    // FAT writes "NO NAME" where there is no label; other filesystems may hold it as a label.
    if (t == "vfat")
        FUZZ_CHECK(label != "NO NAME");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);
    checkProbe(bytes);
    // Short inputs stand for the start of a volume that is zero after them.
    if (bytes.size() < platform::superblockProbeSize) {
        bytes.resize(platform::superblockProbeSize, '\0');
        checkProbe(bytes);
    }
    return 0;
}
