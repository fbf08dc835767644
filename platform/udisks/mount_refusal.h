// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/udisks/udisks_client.h"

#include <QString>

namespace platform {

// Why udisks2 did not mount a drive, in words a person can act on: what
// happened and what to do, with the kernel's own reason where udisks2 passed
// one on, and never a D-Bus error's name, an interface or an object path.
// present: the drive's device node still is its device after the answer.
// Empty when the answer is no refusal: the drive was mounted meanwhile, by
// someone else, and the run can use that mount.
QString mountRefusal(const UdisksClient::Answer &answer, bool present);

} // namespace platform
