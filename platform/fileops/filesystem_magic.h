// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace platform::magic {

// statfs f_type of the filesystems the engines treat apart.
constexpr unsigned long kExt4 = 0xef53;
constexpr unsigned long kTmpfs = 0x01021994;
constexpr unsigned long kMsdos = 0x4d44;
constexpr unsigned long kExfat = 0x2011bab0;
constexpr unsigned long kNtfs = 0x5346544e;  // the older kernel driver
constexpr unsigned long kNtfs3 = 0x7366746e; // the newer one
constexpr unsigned long kFuse = 0x65735546;  // fuse and fuseblk alike

} // namespace platform::magic
