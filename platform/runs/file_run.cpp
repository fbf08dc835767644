// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runs/file_run.h"

#include "platform/base/run_progress.h"
#include "platform/runs/delete_run.h"
#include "platform/runs/transfer_run.h"

namespace platform {

RunOutcome runFiles(const RunRequest &request, const DriveTable &drives, RunPacing &pacing,
                    RunFace &face, const DriveMounter &mount)
{
    RunProgress run(pacing);
    RunMounts mounts(mount);
    RunOutcome outcome;
    const RunParts parts{request, drives, run, face, mounts, outcome};
    if (request.action == RunAction::Delete)
        runDelete(parts);
    else
        runTransfer(parts);
    outcome.failures = run.failures();
    outcome.failureCount = run.failureCount();
    outcome.cancelled = run.cancelRequested();
    outcome.leftByCancel = run.leftByCancel();
    outcome.mountRefusals = mounts.refusals();
    return outcome;
}

} // namespace platform
