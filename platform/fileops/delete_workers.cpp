// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/delete_workers.h"
#include "platform/fileops/filesystem_magic.h"

#include <algorithm>
#include <sched.h>
#include <sys/vfs.h>
#include <thread>

namespace platform {
namespace {

// Beyond about ten workers an ext4 delete waits on the filesystem's one
// orphan-list lock, and the waiting spins. bench_delete's tree of 100 000
// files in ten top folders on 15 cores, with free workers taking the folders
// busy ones hold: 10 workers took 0.95-1.00 of the time of xargs -P 15 rm -rf
// (one rm per top entry) with 0.96-1.02 of its CPU; 9 took 1.02-1.04 of its
// time, each folder but one whole on a worker, for 0.90-0.93; 11 took 1.02
// for 1.09, and 15 (before free workers took held folders) 1.01 for 1.4.
// Fewer cores than this are all used; a flat folder takes three at most.
constexpr unsigned kMostWorkers = 10;

} // namespace

// Not FUSE: its programs take requests side by side, or at least queued
// without a round trip between them. bench_delete's small tree (10 000 files
// in 100 folders) on 15 cores took 0.34 of one worker's time on exfat-fuse,
// 0.53 on fuse2fs, 0.32 on ntfs-3g and 0.87 on fusefat (0.62, 0.61, 0.90 on
// two cores), level with xargs -P rm -rf there.
bool serialisesUnlinks(unsigned long type)
{
    return type == magic::kMsdos || type == magic::kExfat || type == magic::kNtfs ||
           type == magic::kNtfs3;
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
    // A delete mostly waits in the kernel (the journal, the inode locks), so
    // on one or two cores a worker more than the cores keeps them busy: on
    // two cores, two or three workers took 0.8 of one worker's time.
    return cores <= 2 ? cores + 1 : std::min(cores, kMostWorkers);
}

unsigned deleteWorkersFor(int fd)
{
    struct statfs fs = {};
    if (::fstatfs(fd, &fs) != 0)
        return 1;
    return deleteWorkersOn(static_cast<unsigned long>(fs.f_type), usableCores());
}

} // namespace platform
