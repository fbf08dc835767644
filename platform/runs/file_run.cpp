// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runs/file_run.h"

#include "platform/base/run_progress.h"
#include "platform/runs/delete_run.h"
#include "platform/runs/run_face.h"
#include "platform/runs/run_parts.h"
#include "platform/runs/run_work.h"
#include "platform/runs/transfer_run.h"
#include "platform/runs/worker_run.h"

#include <memory>

namespace platform {

RunOutcome runFiles(const RunRequest &request, const DriveTable &drives, RunPacing &pacing,
                    RunFace &face, const DriveMounter &mount, const DriveSync &sync)
{
    RunProgress run(pacing);
    RunMounts mounts(mount);
    TouchedDrives touched(sync);
    RunOutcome outcome;
    const RunParts parts{request, drives, run, face, touched, outcome};
    const std::unique_ptr<RunWork> work =
        request.action == RunAction::Delete ? deleteWork(parts) : transferWork(parts);
    // A delete reads only its sources' drives.
    std::vector<std::string> names = request.sources;
    if (request.action != RunAction::Delete)
        names.insert(names.end(), request.targets.begin(), request.targets.end());

    work->begin();
    runOnWorker(
        [&] {
            mounts.make(names);
            FileError result = work->run();
            // What was done is synced after a Cancel or a failure too; a
            // failing sync is the result only where nothing failed before.
            FileError synced = touched.sync(run);
            work->finish();
            // Last: a drive unmounted before its sync would be flushed by the
            // unmount, whose failures no one hears of.
            mounts.undo();
            outcome.result = result ? std::move(result) : std::move(synced);
        },
        [&] { return face.progressUp(); });

    outcome.failures = run.failures();
    outcome.failureCount = run.failureCount();
    outcome.cancelled = run.cancelRequested();
    outcome.leftByCancel = run.leftByCancel();
    outcome.mountRefusals = mounts.refusals();
    return outcome;
}

} // namespace platform
