// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/host_drive_table.h"

#include <QString>

namespace testing {

// Loop devices are not removable: a sysfs of the test's own, in `dir`, shows
// the loop device `node` as a removable disk, with its partitions, beside the
// machine's real mount table, device nodes and udev.
platform::HostDriveTable::Sources removableDisk(const QString &dir, const QString &node);

} // namespace testing
