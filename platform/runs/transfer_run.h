// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/runs/run_parts.h"

namespace platform {

// A copy, move or rename on the drive table's host paths, with its questions,
// progress window and Cancel; the worker makes the run's mounts first and
// undoes them last. Its result and whether a person declined go to the outcome.
void runTransfer(const RunParts &parts);

} // namespace platform
