// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

struct udev;
struct udev_monitor;

namespace platform {

// Block device events through libudev's monitor: the kernel's own, as they
// happen, or udev's, once it has recorded what it found on the device.
class UdevMonitor
{
public:
    enum class Source { Kernel, Udev };

    explicit UdevMonitor(Source source);
    ~UdevMonitor();
    UdevMonitor(const UdevMonitor &) = delete;
    UdevMonitor &operator=(const UdevMonitor &) = delete;

    // Readable when events wait; -1 when the monitor could not be set up.
    int fd() const;
    // Takes every waiting event; true when one of them was a disk's or a
    // partition's.
    bool takeEvents();

private:
    struct Release
    {
        void operator()(udev *u) const;
        void operator()(udev_monitor *m) const;
    };
    std::unique_ptr<udev, Release> m_udev;
    std::unique_ptr<udev_monitor, Release> m_monitor;
};

} // namespace platform
