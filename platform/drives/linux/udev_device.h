// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

struct udev;

namespace platform {

// What udev has found out about a block device.
struct UdevProperties
{
    std::string fsUsage; // "filesystem", "other", "crypto", "raid"; empty when unknown
    std::string fsType;
    std::string fsLabel; // decoded
    std::string fsUuid;
};

// Looks a block device up by its device number; no value where udev has no
// record of it (udev does not run, or has not finished with the device).
using UdevLookup = std::function<std::optional<UdevProperties>(dev_t)>;

// The machine's udev, through libudev.
class UdevDatabase
{
public:
    UdevDatabase();
    ~UdevDatabase();
    UdevDatabase(const UdevDatabase &) = delete;
    UdevDatabase &operator=(const UdevDatabase &) = delete;

    std::optional<UdevProperties> blockDevice(dev_t device) const;

private:
    struct Release
    {
        void operator()(udev *u) const;
    };
    std::unique_ptr<udev, Release> m_udev;
};

} // namespace platform
