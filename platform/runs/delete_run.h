// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/runs/run_parts.h"
#include "platform/runs/run_work.h"

#include <memory>

namespace platform {

// A delete of every match of the request's sources; its figures and whether
// a person declined go to the outcome.
std::unique_ptr<RunWork> deleteWork(const RunParts &parts);

} // namespace platform
