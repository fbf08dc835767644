// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/delete_workers.h"
#include "platform/fileops/filesystem_magic.h"

#include <algorithm>
#include <sched.h>
#include <sys/vfs.h>
#include <thread>

namespace platform {
namespace {

// bench_delete on 15 cores: the tree of 100 000 files went fastest with as
// many workers as cores (8, 12, 15 and 24 tried), so the count follows the
// cores up to a cap; more than this was never measured to gain.
constexpr unsigned kMostWorkers = 16;

} // namespace

bool serialisesUnlinks(unsigned long type)
{
    return type == magic::kMsdos || type == magic::kExfat || type == magic::kNtfs ||
           type == magic::kNtfs3 || type == magic::kFuse;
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
