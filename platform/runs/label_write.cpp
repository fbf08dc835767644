// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runs/label_write.h"

#include "platform/runs/worker_run.h"

namespace platform {

// Passes `done` to the worker by reference, which holds because runOnWorker returns only after the
// thread has ended.
bool writeLabel(DriveTable &drives, char letter, const std::string &label)
{
    bool done = false;
    runOnWorker([&] { done = drives.setLabel(letter, label); }, [] { return false; });
    return done;
}

} // namespace platform
