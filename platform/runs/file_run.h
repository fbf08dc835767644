// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"
#include "platform/runs/run_mounts.h"
#include "platform/runs/run_request.h"

namespace platform {

class RunFace;
class RunPacing;

// Runs `request` on the host paths that the drive table gives its names, on
// a worker thread while the calling UI thread waits in a local event loop
// (see runOnWorker). mount: when set, the worker first mounts the drives the
// names reach and have none, and unmounts them at the end.
RunOutcome runFiles(const RunRequest &request, const DriveTable &drives, RunPacing &pacing,
                    RunFace &face, const DriveMounter &mount = {});

} // namespace platform
