// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/file_error.h"

namespace platform {

// What a removal of entry `name` of dirFd that failed with EPERM or EACCES
// comes down to, where a mark says (chattr +i or +a, on the entry or on the
// folder that holds it): the fault to tell, or FileFault::None when neither
// is marked and the failure is the permission it says.
FileFault markRefusing(int dirFd, const char *name);

} // namespace platform
