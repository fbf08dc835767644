// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/runs/run_parts.h"

namespace platform {

// A delete of every match of the request's sources, on a worker; its result
// and whether a person declined go to the outcome.
void runDelete(const RunParts &parts);

} // namespace platform
