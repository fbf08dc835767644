// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/file_error.h"
#include "platform/base/unique_fd.h"

#include <functional>
#include <sys/types.h>
#include <vector>

namespace platform {

class RunProgress;
struct OpenDrive;

// Brings what was written to the filesystem of a drive, whose root is open
// at `root`, to its device; an errno, 0 once it is there.
using DriveSync = std::function<int(int root)>;

// The drives a run may have written to, each synced once at its end: a run
// says done only once its work is on the device, and a stick pulled after a
// Cancel or a failure holds what was done in a consistent filesystem.
class TouchedDrives
{
public:
    // sync: none for the real one (syncfs and what a FUSE drive needs besides).
    explicit TouchedDrives(DriveSync sync = {});

    // Before the run writes to the drive; a device noted already is kept once.
    void note(const OpenDrive &drive, char letter);
    // One syncfs of each device noted (a FUSE drive's program asked first, the device or image it
    // writes to flushed after), each failure told to the run, named by its drive ("B:"); returns
    // the first. The drives are let go, so that the
    // run's mounts can be undone.
    FileError sync(RunProgress &progress);

private:
    struct Touched
    {
        dev_t device;
        char letter;
        UniqueFd root; // held, so the sync reaches the filesystem that was written
    };
    DriveSync m_sync;
    std::vector<Touched> m_drives;
};

} // namespace platform
