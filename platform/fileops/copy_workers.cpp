// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/copy_workers.h"

#include "platform/fileops/delete_workers.h"

#include <algorithm>
#include <sys/vfs.h>

namespace platform {
namespace {

// bench_copy on 15 cores: eight workers did better than four or fifteen; on
// two cores, two did better than one.
constexpr unsigned kMostWorkers = 8;

bool magicOf(int fd, unsigned long &magic)
{
    struct statfs fs = {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    magic = static_cast<unsigned long>(fs.f_type);
    return true;
}

} // namespace

unsigned copyWorkersOn(unsigned long sourceMagic, unsigned long targetMagic, unsigned cores)
{
    if (serialisesUnlinks(sourceMagic) || serialisesUnlinks(targetMagic))
        return 1;
    return std::clamp(cores, 1u, kMostWorkers);
}

unsigned copyWorkersFor(int sourceFd, int targetFd)
{
    unsigned long source = 0, target = 0;
    if (!magicOf(sourceFd, source) || !magicOf(targetFd, target))
        return 1;
    return copyWorkersOn(source, target, usableCores());
}

} // namespace platform
