// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/linux/mountinfo.h"

#include <optional>
#include <string>

namespace platform {

// The line of `mountinfo` for the mount an open file lies on; no value where
// the kernel gives no mount number (before Linux 5.8) or the table has none.
std::optional<MountEntry> mountOf(int fd, const std::string &mountinfo = "/proc/self/mountinfo");

} // namespace platform
