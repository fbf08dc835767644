// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"
#include "platform/runs/run_request.h"

namespace platform {

class RunFace;
class RunProgress;
class TouchedDrives;

// What one run works with, from its request to what it tells its caller.
struct RunParts
{
    const RunRequest &request;
    const DriveTable &drives;
    RunProgress &progress;
    RunFace &face;
    TouchedDrives &touched; // synced by the run's frame once the work is over
    RunOutcome &outcome;
};

} // namespace platform
