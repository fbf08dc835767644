// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"
#include "platform/runs/run_mounts.h"
#include "platform/runs/run_request.h"
#include "platform/shell/win_types.h"

namespace platform {

class RunPacing;

// What a run leaves for its caller besides its result: the first entries
// that stay, with why, how many stay in all, and why drives had no mount.
using FileOperationReport = RunOutcome;

// SHFileOperationA on the host paths that the drive table gives the
// "X:\path\pattern" names, on a worker thread while this one keeps the
// windows alive. Returns 0 when everything asked for was done. mount: when
// set, the worker first mounts the drives the names reach, and unmounts them
// at the end.
int runFileOperation(SHFILEOPSTRUCTA &op, const DriveTable &drives, RunPacing &pacing,
                     FileOperationReport *report = nullptr, const DriveMounter &mount = {});
// The same, paced as the desktop is.
int runFileOperation(SHFILEOPSTRUCTA &op, const DriveTable &drives);

// Whether `op` is a Clean: a plain delete of everything at the root of each
// drive it names ("A:\*.*").
bool isClean(const SHFILEOPSTRUCTA &op);

} // namespace platform
