// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runs/touched_drives.h"

#include "platform/fileops/filesystem_magic.h"
#include "platform/fileops/run_progress.h"
#include "platform/runs/open_drive.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform {
namespace {

// syncfs never reaches a FUSE filesystem's own program, which may still hold
// what it was told to write; a folder's fsync asks it to write it out (the
// kernel takes a program that has no such call as done). syncfs then
// flushes what that program wrote to its block device.
bool flushed(int root)
{
    struct statfs fs = {};
    if (::fstatfs(root, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == magic::kFuse &&
        ::fsync(root) != 0)
        return false;
    return ::syncfs(root) == 0;
}

} // namespace

void TouchedDrives::note(const OpenDrive &drive, char letter)
{
    const dev_t device = drive.identity.device;
    if (std::any_of(m_drives.begin(), m_drives.end(),
                    [device](const Touched &t) { return t.device == device; }))
        return;
    m_drives.push_back({device, letter, UniqueFd(::fcntl(drive.root.get(), F_DUPFD_CLOEXEC, 0))});
}

FileError TouchedDrives::sync(RunProgress &progress)
{
    FileError result;
    for (const Touched &drive : m_drives) {
        // A root that could not be held is no proof that its work arrived.
        if (drive.root && flushed(drive.root.get()))
            continue;
        FileError error = FileError::system(drive.root ? errno : EMFILE, FileStep::Flush);
        error.where = {drive.letter, ':'};
        progress.failed(error);
        if (!result)
            result = std::move(error);
    }
    m_drives.clear();
    return result;
}

} // namespace platform
