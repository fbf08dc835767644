// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"
#include "platform/runs/run_mounts.h"
#include "platform/runs/run_request.h"
#include "platform/runs/touched_drives.h"

namespace platform {

class RunFace;
class RunPacing;

// Runs `request` on the host paths that the drive table gives its names, on
// a worker thread while the calling UI thread waits in a local event loop
// (see runOnWorker). Around the work, in this order whatever its end: the
// drives the names reach and that have no mount are mounted, when `mount` is
// set; every drive the work touched is synced (through `sync`, when set, in
// place of the real one); the mounts made are undone.
RunOutcome runFiles(const RunRequest &request, const DriveTable &drives, RunPacing &pacing,
                    RunFace &face, const DriveMounter &mount = {}, const DriveSync &sync = {});

} // namespace platform
