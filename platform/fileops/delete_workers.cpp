// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/delete_workers.h"

#include <algorithm>
#include <sched.h>
#include <sys/vfs.h>
#include <thread>

namespace platform {
namespace {

// Beyond this the directory and journal locks of the kernel take the gain.
constexpr unsigned kMostWorkers = 8;

constexpr unsigned long kMsdosMagic = 0x4d44;
constexpr unsigned long kExfatMagic = 0x2011bab0;
constexpr unsigned long kNtfsMagic = 0x5346544e;  // the older kernel driver
constexpr unsigned long kNtfs3Magic = 0x7366746e; // the newer one
constexpr unsigned long kFuseMagic = 0x65735546;  // fuse and fuseblk alike

} // namespace

bool serialisesUnlinks(unsigned long magic)
{
    return magic == kMsdosMagic || magic == kExfatMagic || magic == kNtfsMagic ||
           magic == kNtfs3Magic || magic == kFuseMagic;
}

unsigned usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned deleteWorkersOn(unsigned long magic, unsigned cores)
{
    if (serialisesUnlinks(magic))
        return 1;
    return cores <= 2 ? 1 : std::min(cores, kMostWorkers);
}

unsigned deleteWorkersFor(int fd)
{
    struct statfs fs = {};
    if (::fstatfs(fd, &fs) != 0)
        return 1;
    return deleteWorkersOn(static_cast<unsigned long>(fs.f_type), usableCores());
}

} // namespace platform
