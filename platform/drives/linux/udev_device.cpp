// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/linux/udev_device.h"

#include "platform/drives/linux/udev_escapes.h"

#include <libudev.h>

namespace platform {

// Answers what udev knows of a block device, through libudev. One library context is made with the
// UdevDatabase, used by each blockDevice call, and given back here when its owner goes.
void UdevDatabase::Release::operator()(udev *u) const
{
    udev_unref(u);
}

// udev_new may return null; blockDevice then reports no value.
UdevDatabase::UdevDatabase() : m_udev(udev_new()) {}

UdevDatabase::~UdevDatabase() = default;

std::optional<UdevProperties> UdevDatabase::blockDevice(dev_t device) const
{
    if (!m_udev)
        return std::nullopt;
    const std::unique_ptr<udev_device, udev_device *(*)(udev_device *)> d(
        udev_device_new_from_devnum(m_udev.get(), 'b', device), udev_device_unref);
    // Without a record the device has only the kernel's own properties.
    if (!d || !udev_device_get_is_initialized(d.get()))
        return std::nullopt;
    // A missing property comes back as null, from which no std::string may be built.
    const auto property = [&](const char *key) {
        const char *value = udev_device_get_property_value(d.get(), key);
        return value ? std::string(value) : std::string();
    };
    UdevProperties p;
    p.fsUsage = property("ID_FS_USAGE");
    p.fsType = property("ID_FS_TYPE");
    p.fsUuid = property("ID_FS_UUID");
    const std::string encoded = property("ID_FS_LABEL_ENC");
    // The encoded label keeps characters that the plain one replaces, so the plain one is only the
    // fallback.
    p.fsLabel = encoded.empty() ? property("ID_FS_LABEL") : decodeUdevEscapes(encoded);
    return p;
}

} // namespace platform
