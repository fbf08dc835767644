// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runs/touched_drives.h"

#include "platform/base/run_progress.h"
#include "platform/drives/linux/mount_of.h"
#include "platform/fileops/filesystem_magic.h"
#include "platform/runs/open_drive.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform {
namespace {

// A plain FUSE filesystem (fuseblk aside) has no block device that syncfs
// could flush: what its program wrote stays in the cache of the device or
// image it writes to. Where the mount's source names one, that is flushed;
// where it names none ("fusefat", a relative path) or one this user may not
// open, the program's own writing decides when the work is on the device.
int flushSource(int root)
{
    const std::optional<MountEntry> mount = mountOf(root);
    if (!mount || mount->fsType == "fuseblk" || !mount->source.starts_with('/'))
        return 0;
    struct stat st = {};
    const auto flushable = [&st] { return S_ISBLK(st.st_mode) || S_ISREG(st.st_mode); };
    if (::stat(mount->source.c_str(), &st) != 0 || !flushable())
        return 0;
    // Opened without waiting on a device, and looked at again: the name may
    // have been given to something else meanwhile.
    const UniqueFd fd(::open(mount->source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return errno == EACCES || errno == EPERM ? 0 : errno;
    if (::fstat(fd.get(), &st) != 0)
        return errno;
    if (!flushable())
        return 0;
    return ::fsync(fd.get()) == 0 ? 0 : errno;
}

// syncfs never reaches a FUSE filesystem's own program, which may still hold
// what it was told to write; a folder's fsync asks it to write it out (the
// kernel takes a program that has no such call as done). syncfs then sends
// on what the kernel holds for it, and what it wrote is flushed after.
// Returns the errno of the first step that failed, 0 for none.
int syncError(int root)
{
    struct statfs fs = {};
    const bool fuse =
        ::fstatfs(root, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == magic::kFuse;
    if (fuse && ::fsync(root) != 0)
        return errno;
    if (::syncfs(root) != 0)
        return errno;
    return fuse ? flushSource(root) : 0;
}

} // namespace

TouchedDrives::TouchedDrives(DriveSync sync) : m_sync(sync ? std::move(sync) : syncError) {}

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
        const int failed = drive.root ? m_sync(drive.root.get()) : EMFILE;
        if (failed == 0)
            continue;
        FileError error = FileError::system(failed, FileStep::Flush);
        error.where = {drive.letter, ':'};
        progress.failed(error);
        if (!result)
            result = std::move(error);
    }
    m_drives.clear();
    return result;
}

} // namespace platform
