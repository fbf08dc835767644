#include "platform/labels/volume_label.h"

#include <algorithm>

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

} // namespace

bool setVolumeLabel(const std::string &device, const std::string &fsType, const std::string &label)
{
    VolumeLabelRoute route;
    route.bus = QDBusConnection::systemBus();
    return setVolumeLabel(device, fsType, label, route);
}

bool setVolumeLabel(const std::string &device, const std::string &fsType, const std::string &label,
                    const VolumeLabelRoute &route)
{
    if (!isDevicePath(device))
        return false;
    const std::optional<LabelTool::Family> family = LabelTool::familyFor(fsType);
    if (!family)
        return false;

    if (route.bus) {
        switch (UdisksClient(*route.bus, route.udisksTimeouts).setLabel(device, label)) {
        case UdisksClient::Outcome::Done:
            return true;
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
    if (!tool.write(device, label))
        return false;
    const std::optional<std::string> now = tool.read(device);
    return now && tool.matches(*now, label);
}

} // namespace platform
