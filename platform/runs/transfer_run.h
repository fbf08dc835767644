// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/runs/run_parts.h"
#include "platform/runs/run_work.h"

#include <memory>

namespace platform {

// A copy, move or rename on the drive table's host paths, with its questions,
// progress window and Cancel; whether a person declined goes to the outcome.
std::unique_ptr<RunWork> transferWork(const RunParts &parts);

} // namespace platform
