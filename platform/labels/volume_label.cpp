// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/labels/volume_label.h"

#include "platform/base/unique_fd.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Only an absolute path is taken as a device: it can never be read as an
// option, and a control character in it is no name a device has.
bool isDevicePath(const std::string &device)
{
    return device.starts_with('/') && std::none_of(device.begin(), device.end(), [](char c) {
               return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
           });
}

// What the tool or udisks2 wrote to an unmounted device reaches the medium
// before the label counts as changed, so a stick pulled right after keeps it:
// a label tool need not flush, and udisks2 says done once its tool is. A
// device this user may not open for reading is left to the kernel's own
// writeback.
bool flushDevice(const std::string &device)
{
    const UniqueFd fd(::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    return !fd || ::fsync(fd.get()) == 0;
}

// A mounted filesystem takes a new label through the kernel, into its journal
// or its own buffers, which a flush of the device does not reach: only a sync
// of the filesystem commits it to the medium.
bool commitMounted(int mounted)
{
    return mounted < 0 || ::syncfs(mounted) == 0;
}

} // namespace

bool setVolumeLabel(const std::string &device, const std::string &fsType, const std::string &label,
                    int mounted)
{
    VolumeLabelRoute route;
    route.bus = QDBusConnection::systemBus();
    return setVolumeLabel(device, fsType, label, route, mounted);
}

bool setVolumeLabel(const std::string &device, const std::string &fsType, const std::string &label,
                    const VolumeLabelRoute &route, int mounted)
{
    if (!isDevicePath(device))
        return false;
    const std::optional<LabelTool::Family> family = LabelTool::familyFor(fsType);
    if (!family)
        return false;

    if (route.bus) {
        switch (UdisksClient(*route.bus, route.udisksTimeouts).setLabel(device, label)) {
        case UdisksClient::Outcome::Done:
            return flushDevice(device) && commitMounted(mounted);
        case UdisksClient::Outcome::NoAnswer:
            // udisks2 may still be writing: a second writer on the device now
            // could leave either label, or a damaged one.
            return false;
        case UdisksClient::Outcome::Cancelled:
            // The user said no; the tool is not a way round that answer.
            return false;
        case UdisksClient::Outcome::NotOffered:
        case UdisksClient::Outcome::Refused:
            break;
        }
    }

    const LabelTool tool(*family, route.tool);
    if (!tool.write(device, label) || !flushDevice(device) || !commitMounted(mounted))
        return false;
    const std::optional<std::string> now = tool.read(device);
    return now && tool.matches(*now, label);
}

} // namespace platform
