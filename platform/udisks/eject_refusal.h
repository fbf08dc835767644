// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/udisks/udisks_client.h"

#include <QString>

namespace platform {

// Why udisks2 did not make a drive safe to remove (unmount its filesystems,
// power it off or eject its medium), in words a person can act on, as
// mountRefusal words a refused mount. present: the drive's device node
// still is its device after the answer. Empty when the answer is no refusal.
QString ejectRefusal(const UdisksClient::Answer &answer, bool present);

} // namespace platform
