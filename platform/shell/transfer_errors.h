// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shell/win_types.h"

namespace platform {

// Results of a copy, move or rename besides those a delete gives.
constexpr int ERROR_NOT_SAME_DEVICE = 17;
constexpr int ERROR_DISK_FULL = 112;
constexpr int ERROR_ALREADY_EXISTS = 183;

// The shell result for a failed system call's errno.
int transferErrorFor(int error);

} // namespace platform
