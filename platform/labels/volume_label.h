// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/labels/label_tool.h"
#include "platform/udisks/udisks_client.h"

#include <QDBusConnection>

#include <optional>
#include <string>

namespace platform {

// Sets (an empty label clears) the label of the filesystem on a block device:
// through udisks2 on the system bus where it offers the device, else with the
// filesystem's own label tool. True only when the label is now what was asked
// and is on the medium. mounted: an open folder of the device's filesystem
// where it is mounted, -1 where it is not; the change is committed with a
// sync of that filesystem.
bool setVolumeLabel(const std::string &device, const std::string &fsType, const std::string &label,
                    int mounted = -1);

// Where setVolumeLabel goes to change a label.
struct VolumeLabelRoute
{
    std::optional<QDBusConnection> bus; // udisks2 is asked here first; none: the tool only
    UdisksTimeouts udisksTimeouts;
    LabelToolOptions tool;
};

bool setVolumeLabel(const std::string &device, const std::string &fsType, const std::string &label,
                    const VolumeLabelRoute &route, int mounted = -1);

} // namespace platform
